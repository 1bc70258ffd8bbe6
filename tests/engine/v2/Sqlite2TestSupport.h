#pragma once
#include "support/FileBytes.h"
// Helpers of the SQLite 2.1 tests: the shared fixtures, their .dump.sql loaded into SQLite 3, and the
// rows of a table read back with their storage classes.
#include <memory>
#include <string>
#include <vector>

struct sqlite3;

namespace varnel::test {

std::string Sqlite2FixturePath(const std::string& file);

struct Sqlite3Closer
{
    void operator()(sqlite3* db) const;
};
using Sqlite3Ptr = std::unique_ptr<sqlite3, Sqlite3Closer>;

// The fixture's .dump.sql (what the SQLite 2 engine printed) run into a new in-memory SQLite 3 database.
Sqlite3Ptr LoadDump(const std::string& dumpPath);
Sqlite3Ptr OpenDatabase(const std::string& path);

// One stored value: its storage class and its text as SQLite 3 prints it (reals with full precision).
struct StoredValue
{
    int type = 0; // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL
    std::string text; // as SQLite 3 prints it (reals with 15 significant digits)
    double real = 0;  // the exact value of a real
    bool operator==(const StoredValue&) const = default;
};
using StoredRow = std::vector<StoredValue>;

std::vector<std::string> TableNames(sqlite3* db);
// Rows of table ordered by rowid.
std::vector<StoredRow> TableRows(sqlite3* db, const std::string& table);
int ColumnCount(sqlite3* db, const std::string& table);

struct SchemaObject
{
    std::string type, name, table;
};
// Objects with a statement (no automatic indexes), in the order they were created.
std::vector<SchemaObject> SchemaObjects(sqlite3* db);
std::string SchemaSql(sqlite3* db, const std::string& type, const std::string& name);

} // namespace varnel::test
