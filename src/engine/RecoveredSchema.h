#pragma once
// What a scan found in the schema, typed and in UTF-8 (texts of a UTF-16 file are converted once, when
// read). Both engines fill it; the writer, the row count, the process layer and the front ends read it.
// The UTF-16 lists and table descriptors the rest of the program names are made from it on demand.
#include "engine/PrimaryKeyMarker.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varnel {

// How a column's value comes to be (virtual generated columns are not stored in records).
enum class GeneratedKind : int { None = 0, Virtual = 1, Stored = 2 };

struct RecoveredColumn
{
    std::string name;         // as written, quotes or brackets included
    std::string declaredType; // the whole declared type, empty when none
    std::string mappedType;   // the output type the generated statement and the mapping dialog use
    std::string defaultTerm;  // the DEFAULT term as written, empty without DEFAULT
    GeneratedKind generated = GeneratedKind::None;
    bool rowidAlias = false;  // the INTEGER PRIMARY KEY column: it holds the row id
};

struct RecoveredTable
{
    // As the scan wrote it before the column list: blanks kept ("t " for "t (..."); a UTF-16 file's
    // name is trimmed and followed by one blank. The log lines and the row walk use it as it is.
    std::string name;
    std::uint32_t rootPage = 0; // 0 for a virtual table
    std::vector<RecoveredColumn> columns;
    std::string statement;       // from CREATE up to, not including, the column list's ")" (a virtual
                                 // table's: its whole statement)
    std::string fullStatement;   // from CREATE to the end of the schema text ("" where not kept)
    std::string generatedCreate; // "create Table [name] ( [col] TYPE, ... )"; the mapping dialog replaces it
    bool withoutRowid = false;
    std::string module; // a virtual table's module (without quotes), empty for a table with rows of its own

    bool IsVirtual() const { return !module.empty(); }
    // Index of the rowid alias column, -1 for none.
    int RowidAliasColumn() const;
    // The marker RecoverTableRecords takes for this table's INTEGER PRIMARY KEY column.
    int PkMarker() const;
    // The root page as the engines' walks take it (a number past their range gives 0).
    std::int32_t RootPageArgument() const;
    // The name without the blanks around it.
    std::string TrimmedName() const;
};

// One entry per word of an index's column list (the statement up to that word), as the scans list them.
struct RecoveredIndex
{
    std::string name;          // as written
    std::string statement;     // from CREATE up to this entry's column
    std::string fullStatement; // the whole CREATE INDEX statement ("" where not kept)
};

struct RecoveredView
{
    std::string statement; // from the keyword to the end of the schema text
};

struct RecoveredTrigger
{
    std::string statement; // from the keyword to the end of the schema text
};

struct RecoveredSchema
{
    std::vector<RecoveredTable> tables;
    std::vector<RecoveredIndex> indexes;
    std::vector<RecoveredView> views;
    std::vector<RecoveredTrigger> triggers;
    std::vector<std::string> recordTexts; // the schema texts read, in order
    bool textsFromUtf16 = false;          // read from a UTF-16 file (the UTF-16 lists hold them)

    void Clear() { *this = RecoveredSchema{}; }
};

// text without the blanks (space, tab, CR, LF) around it.
std::string TrimmedBlanks(std::string_view text);

// The descriptor of a table: name "+" column "~" ... "#" root page, the rowid alias column marked.
std::u16string TableDescriptorOf(const RecoveredTable& table);

} // namespace varnel
