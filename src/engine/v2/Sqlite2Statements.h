#pragma once
// Schema statements of a SQLite 2.1 master table: which statement a text holds, what a CREATE TABLE or
// CREATE INDEX says. Pure functions on bytes. The tree labels are the shared ObjectLabel's.
#include "engine/sql/StatementKind.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::v2 {

// The first schema keyword at or after from (the shared keyword table, ASCII case ignored). SQLite 2.1
// has no virtual tables: a CREATE VIRTUAL TABLE text is passed over like an automatic index (Skipped).
StatementMatch RecognizeStatement(std::string_view text, std::size_t from = 0);

// The decimal number whose last digit stands at position - 2 (in a master record the root page text and
// its NUL directly precede the statement); 0 when there is no digit there.
std::uint32_t RootPageBefore(std::string_view text, std::size_t position);

struct ColumnDefinition
{
    std::string entry;        // the name as written (quotes kept), and one blank after an unquoted name
                              // that a definition follows
    std::string declaredType; // first word of the type with its size in parentheses; empty when less
                              // than four bytes follow the name
    bool integerPrimaryKey = false; // the column holds the row number (stored as NULL in the record)
};

struct TableDefinition
{
    std::string name;                       // as written
    std::vector<ColumnDefinition> columns;  // up to the first table constraint
    std::string statement;                  // from the keyword up to, not including, the closing
                                            // parenthesis of the column list
};

// Analyses a CREATE TABLE statement (text starts at the keyword and may run to the end of the record).
// Elements are split at commas outside parentheses and quotes; the first table constraint (CONSTRAINT,
// UNIQUE, CHECK, PRIMARY KEY, FOREIGN KEY) ends the columns. A column is the row number's alias when its
// type is exactly INTEGER and it is the table's only primary key column. Nothing when the statement has
// no name, no column list or no column.
std::optional<TableDefinition> AnalyzeCreateTable(std::string_view statement);

struct IndexDefinition
{
    std::string name;               // as written; empty when the statement has none
    std::vector<std::string> texts; // per indexed column: the statement up to the end of that column
};

// Analyses a CREATE [UNIQUE] INDEX statement (text starts at the keyword).
IndexDefinition AnalyzeCreateIndex(std::string_view statement);

} // namespace varnel::v2
