#pragma once
// Helpers of the export tests: an SQL script run into a new database, a small RFC 4180 reader that
// keeps NULL (an empty field) apart from the empty text (""), and the comparison of two databases'
// schemas and library tables.
#include <optional>
#include <string>
#include <vector>

namespace varnel::test {

// Runs script on a new database at path (sqlite3_exec of the whole text); throws with the library's
// message when a statement fails.
void RunSqlScript(const std::string& path, const std::string& script);

using CsvRecord = std::vector<std::optional<std::string>>; // nullopt: an unquoted empty field
// Records of a CSV text with CR LF line ends; throws on a malformed text.
std::vector<CsvRecord> ReadCsv(const std::string& text);

// Empty when both databases have the same objects (type, name, statement, in sqlite_master order), the
// same rows in every table (both ways) and the same sqlite_sequence; else the first difference.
std::string CompareWholeDatabases(const std::string& expected, const std::string& actual);

} // namespace varnel::test
