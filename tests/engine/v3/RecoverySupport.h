#pragma once
#include "engine/v3/carve/CarvedRow.h"
#include "support/FileBytes.h"
// Helpers of the SQLite 3 scan, record recovery and save tests: what the library itself reports about a
// database (sqlite_master, page size), byte patches of a database file, and a value-by-value comparison
// of two databases through libsqlite3.
#include "support/HeadlessHost.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace varnel::test {

struct MasterRow
{
    std::string type, name, sql;
    std::uint32_t root = 0;
};
// Rows of sqlite_master in rowid order (the order a scan meets them), as the library reports them.
std::vector<MasterRow> MasterRows(const std::string& path);
// The objects of one type ("table", "index", "view", "trigger") a scan must list: all but automatic
// indexes (virtual tables are listed with the tables).
std::vector<MasterRow> ListedObjects(const std::string& path, const std::string& type);
std::vector<std::string> ListedNames(const std::string& path, const std::string& type);
// The object name at the start of a tree label (" t ", " ib ON t", " \"my table\"" give t, ib, my table).
std::string LabelName(const std::string& label);

// Page size and page count of a database file (read with libsqlite3).
std::uint32_t PageSizeOf(const std::string& path);
// Root page of table name.
std::uint32_t RootPageOf(const std::string& path, const std::string& name);
// Table name of the file as the deleted-record carver sees it, from its columns' declared types in
// record order: a table with row ids (the first column its INTEGER PRIMARY KEY when rowidAlias), or one
// without, whose records hold its columns in declared order.
v3::carve::CarveTable CarveTableOf(const std::string& path, const std::string& name, std::vector<std::u16string> types,
                                   bool rowidAlias = false, bool withoutRowid = false);

// Position of the first occurrence of text in the file (a schema row's SQL, a value); throws when none.
std::size_t FindInFile(const std::string& path, const std::string& text);
// Overwrites bytes at offset (the file keeps its size).
void PatchFile(const std::string& path, std::uint64_t offset, const std::string& bytes);
std::string BigEndian16(std::uint16_t v);
std::string BigEndian32(std::uint32_t v);

// One value as libsqlite3 reads it back: storage class and exact content.
struct ColumnValue
{
    int type = 0; // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB, SQLITE_NULL
    std::int64_t integer = 0;
    std::uint64_t realBits = 0;
    std::string bytes; // text as UTF-8, blob raw
    bool operator==(const ColumnValue&) const = default;
};
std::string Describe(const ColumnValue& v);

// Rows of a table in rowid order.
std::vector<std::vector<ColumnValue>> ReadTable(const std::string& path, const std::string& table);
// The same rows keyed by their rowid.
std::map<std::int64_t, std::vector<ColumnValue>> ReadTableByRowid(const std::string& path, const std::string& table);
// "name" with embedded double quotes doubled.
std::string QuotedName(const std::string& name);
// Names of the tables of a database (sqlite_master order), without the library's own tables.
std::vector<std::string> TableNames(const std::string& path);
// Empty when every table of original is in repaired with the same rows, value by value and type by
// type; else a description of the first difference.
std::string CompareDatabases(const std::string& original, const std::string& repaired);

} // namespace varnel::test
