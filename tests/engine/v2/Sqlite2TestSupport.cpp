/*
 * Test helpers that reach SQLite through its C API: they build fixture paths, open database files
 * read-only, and run a text dump into a fresh in-memory database. They also read back table names,
 * schema entries and typed rows. Each handle is held by Sqlite3Ptr, whose deleter closes it. Each
 * reader prepares one statement, steps through every row, then finalizes it before returning.
 */
#include "engine/v2/Sqlite2TestSupport.h"

#include <fstream>
#include <iterator>
#include <sqlite3.h>
#include <stdexcept>

namespace varnel::test {

std::string Sqlite2FixturePath(const std::string& file) { return std::string(VARNEL_FIXTURES_DIR) + "/sqlite2/" + file; }

void Sqlite3Closer::operator()(sqlite3* db) const { sqlite3_close(db); }

Sqlite3Ptr OpenDatabase(const std::string& path)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
    {
        // sqlite3_open_v2 can return a handle even when it fails, so the handle is closed before
        // throwing.
        sqlite3_close(db);
        throw std::runtime_error("cannot open " + path);
    }
    return Sqlite3Ptr(db);
}

Sqlite3Ptr LoadDump(const std::string& dumpPath)
{
    sqlite3* raw = nullptr;
    sqlite3_open(":memory:", &raw);
    // Taking ownership right away means the handle is closed if the exec below throws.
    Sqlite3Ptr db(raw);
    // A SQLite 2 dump reads as SQLite 3 SQL: BEGIN TRANSACTION ... COMMIT, plain CREATE and INSERT.
    char* error = nullptr;
    if (sqlite3_exec(raw, ReadFileBytes(dumpPath).c_str(), nullptr, nullptr, &error) != SQLITE_OK)
    {
        // sqlite3_exec may leave error null, and then "?" is used as the message.
        const std::string message = error ? error : "?";
        sqlite3_free(error);
        throw std::runtime_error(dumpPath + ": " + message);
    }
    return db;
}

namespace {

std::vector<std::string> Column0(sqlite3* db, const std::string& sql)
{
    std::vector<std::string> out;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
        throw std::runtime_error(sql + ": " + sqlite3_errmsg(db));
    while (sqlite3_step(stmt) == SQLITE_ROW)
    {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        // A NULL value gives a null pointer, which is kept as an empty string.
        out.emplace_back(text ? text : "");
    }
    sqlite3_finalize(stmt);
    return out;
}

} // namespace

std::vector<std::string> TableNames(sqlite3* db)
{
    return Column0(db, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name");
}

int ColumnCount(sqlite3* db, const std::string& table)
{
    sqlite3_stmt* stmt = nullptr;
    // The table name is put in double quotes so it is read as an identifier.
    const std::string sql = "SELECT * FROM \"" + table + "\"";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
        return -1;
    const int count = sqlite3_column_count(stmt);
    sqlite3_finalize(stmt);
    return count;
}

std::vector<SchemaObject> SchemaObjects(sqlite3* db)
{
    std::vector<SchemaObject> out;
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT type, name, tbl_name FROM sqlite_master WHERE sql NOT NULL ORDER BY rowid", -1,
                       &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW)
    {
        const auto text = [&](int i) { return std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i))); };
        out.push_back({text(0), text(1), text(2)});
    }
    sqlite3_finalize(stmt);
    return out;
}

std::string SchemaSql(sqlite3* db, const std::string& type, const std::string& name)
{
    const auto rows = Column0(db, "SELECT sql FROM sqlite_master WHERE type='" + type + "' AND name='" + name + "'");
    // This returns an empty string when nothing matches, and only the first row when several
    // match.
    return rows.empty() ? std::string() : rows.front();
}

std::vector<StoredRow> TableRows(sqlite3* db, const std::string& table)
{
    std::vector<StoredRow> rows;
    sqlite3_stmt* stmt = nullptr;
    const std::string sql = "SELECT * FROM \"" + table + "\" ORDER BY rowid";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
        throw std::runtime_error(sql + ": " + sqlite3_errmsg(db));
    while (sqlite3_step(stmt) == SQLITE_ROW)
    {
        StoredRow row;
        // The column count is the same for every row of one statement, so every StoredRow has the
        // table's width.
        for (int i = 0; i < sqlite3_column_count(stmt); ++i)
        {
            StoredValue v;
            v.type = sqlite3_column_type(stmt, i);
            if (v.type == SQLITE_FLOAT)
                v.real = sqlite3_column_double(stmt, i);
            // A real keeps both its exact double and SQLite's printed text; an integer keeps only
            // its text.
            if (v.type == SQLITE_FLOAT || v.type == SQLITE_INTEGER)
                v.text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
            else if (v.type != SQLITE_NULL)
            {
                // Text and blobs are copied by byte count, so embedded zero bytes survive.
                const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt, i));
                v.text.assign(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)));
            }
            row.push_back(std::move(v));
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    return rows;
}

} // namespace varnel::test
