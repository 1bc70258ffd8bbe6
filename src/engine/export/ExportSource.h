#pragma once
// The database an export is made from (the repaired database of a save), read through libsqlite3:
// its schema in sqlite_master order, the kind of each table, the columns of a table and its rows as
// typed values. The file is opened read-only; its schema came from a damaged file, so the connection
// runs in defensive mode and trusts no function or virtual table named in it.
#include "engine/RecoveredRow.h"

#include <functional>
#include <string>
#include <vector>

struct sqlite3;

namespace varnel {

enum class ExportTableKind
{
    Plain,    // a table of its own: its rows are exported
    Virtual,  // CREATE VIRTUAL TABLE: its rows live in its shadow tables
    Shadow,   // a table a virtual table made for its rows: made again by that table's CREATE
    Internal, // sqlite_sequence and the library's other own tables
};

struct ExportObject
{
    std::string type; // "table", "index", "view", "trigger"
    std::string name;
    std::string sql;  // empty for automatic indexes and the library's own tables
    ExportTableKind kind = ExportTableKind::Plain; // tables only
};

struct ExportColumn
{
    std::string name;
    bool generated = false; // a generated column: read, but never inserted
};

class ExportSource
{
public:
    ExportSource() = default;
    ~ExportSource();
    ExportSource(const ExportSource&) = delete;
    ExportSource& operator=(const ExportSource&) = delete;

    bool Open(const std::string& pathUtf8, std::string& error);
    // sqlite_master in rowid order (the order of the save).
    const std::vector<ExportObject>& Objects() const { return m_vObjects; }
    // "UTF-8", "UTF-16le" or "UTF-16be".
    const std::string& Encoding() const { return m_strEncoding; }
    // Columns of table as SELECT * gives them.
    std::vector<ExportColumn> Columns(const std::string& table, std::string& error);
    // Calls onRow for every row of table with the values of columns, in storage order.
    bool ForEachRow(const std::string& table, const std::vector<ExportColumn>& columns,
                    const std::function<void(const RecoveredRow&)>& onRow, std::string& error);

private:
    bool ReadSchema(std::string& error);
    void MarkShadowTables();

    sqlite3* m_pDb = nullptr;
    std::vector<ExportObject> m_vObjects;
    std::string m_strEncoding = "UTF-8";
};

} // namespace varnel
