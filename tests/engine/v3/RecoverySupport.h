#pragma once
#include "support/FileBytes.h"
// Helpers of the record recovery and save tests: a stand-in that fills the engine's lists and the tree
// from sqlite_master the way a scan would, byte patches of a database file, and a value-by-value
// comparison of two databases through libsqlite3.
#include "support/HeadlessHost.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace varnel::test {

// Opens path headless (detection and the scan worker run as usual), then — when the scan left no
// tables — fills the lists and the objects tree from the file's sqlite_master as the scan would.
void OpenScanned(HeadlessHost& host, const std::string& path);

// Page size and page count of a database file (read with libsqlite3).
std::uint32_t PageSizeOf(const std::string& path);
// Root page of table name.
std::uint32_t RootPageOf(const std::string& path, const std::string& name);

// Overwrites bytes at offset (the file keeps its size).
void PatchFile(const std::string& path, std::uint64_t offset, const std::string& bytes);
std::string BigEndian16(std::uint16_t v);
std::string BigEndian32(std::uint32_t v);

// One value as libsqlite3 reads it back: storage class and exact content.
struct StoredValue
{
    int type = 0; // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB, SQLITE_NULL
    std::int64_t integer = 0;
    std::uint64_t realBits = 0;
    std::string bytes; // text as UTF-8, blob raw
    bool operator==(const StoredValue&) const = default;
};
std::string Describe(const StoredValue& v);

// Rows of a table in rowid order.
std::vector<std::vector<StoredValue>> ReadTable(const std::string& path, const std::string& table);
// The same rows keyed by their rowid.
std::map<std::int64_t, std::vector<StoredValue>> ReadTableByRowid(const std::string& path, const std::string& table);
// "name" with embedded double quotes doubled.
std::string QuotedName(const std::string& name);
// Names of the tables of a database (sqlite_master order), without the library's own tables.
std::vector<std::string> TableNames(const std::string& path);
// Empty when every table of original is in repaired with the same rows, value by value and type by
// type; else a description of the first difference.
std::string CompareDatabases(const std::string& original, const std::string& repaired);

} // namespace varnel::test
