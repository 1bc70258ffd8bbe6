// Every recovered row ends in its own table or, when the table refuses it, in a side table: never in
// another table, never silently gone; the log counts what really happened.
#include "engine/v3/RecoverySupport.h"

#include "engine/v2/Sqlite2TestSupport.h"
#include "platform/TextConvert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sqlite3.h>

using namespace varnel;
using namespace varnel::test;

namespace {

// Exact, whole-line match.
bool HasLine(const std::vector<std::u16string>& lines, const std::u16string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Counts the log lines that begin with "Error".
std::size_t ErrorLines(const std::vector<std::u16string>& lines)
{
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [](const std::u16string& l) { return l.starts_with(u"Error"); }));
}

// Runs statements on an existing database file; returns the first row's first column as text.
std::string Query(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt* stmt = nullptr;
    std::string result;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW &&
        sqlite3_column_text(stmt, 0))
        result = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    else if (!stmt)
        result = std::string("error: ") + sqlite3_errmsg(db);
    // sqlite3_finalize accepts a null statement, so this is also reached after a failed prepare.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return result;
}

// An ASSERT here returns only from this helper, not from the calling test. The error text is
// copied before it is freed, so it can be printed after the close.
void Exec(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;
}

TEST(RowsInTheirOwnTable, AutoincrementTablesKeepTheirRowsAndSequence)
{
    TempDir dir;
    const std::string source = dir.File("s.db"), repaired = dir.File("Repaired_s.db");
    // 15 rows get ids 1 to 15. Deleting ids 14 and 15 leaves 13 rows while sqlite_sequence keeps
    // 15 for a. Table b's one row makes its sequence 1.
    MakeSqlite3Database(source,
                        {"CREATE TABLE a(id INTEGER PRIMARY KEY AUTOINCREMENT, v TEXT)",
                         "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<15) "
                         "INSERT INTO a(v) SELECT 'row ' || x FROM c",
                         "DELETE FROM a WHERE id > 13", // the sequence stays at 15
                         "CREATE TABLE plain(x)", "INSERT INTO plain VALUES(1)",
                         "CREATE TABLE b(id INTEGER PRIMARY KEY AUTOINCREMENT, w)", "INSERT INTO b(w) VALUES('one')"},
                        1024);
    HeadlessHost host;
    host.OpenAndScan(source);
    ASSERT_TRUE(host.SaveAll());
    EXPECT_EQ(CompareDatabases(source, repaired), "");
    EXPECT_EQ(ReadTable(repaired, "a").size(), 13u);
    const auto lines = host.LogLines();
    EXPECT_EQ(ErrorLines(lines), 0u);
    EXPECT_TRUE(HasLine(lines, u"Total 13 Rows inserted in table successfully"));
    // The ordered subquery fixes the order of the concatenation, so the result is exactly
    // "a=15,b=1".
    EXPECT_EQ(Query(repaired, "SELECT group_concat(name || '=' || seq, ',') FROM (SELECT * FROM sqlite_sequence ORDER BY name)"),
              "a=15,b=1");
    // A later insert goes on after the old highest id, not after the highest one left.
    Exec(repaired, "INSERT INTO a(v) VALUES('new')");
    // 16 shows the sequence, not the highest remaining id (13), decided the new id.
    EXPECT_EQ(Query(repaired, "SELECT max(id) FROM a"), "16");
    EXPECT_EQ(Query(repaired, "PRAGMA integrity_check"), "ok");
}

TEST(RowsInTheirOwnTable, EveryNameTheSchemaAllowsGetsItsRows)
{
    // The names include empty, blank, quoted, bracketed, backticked and non-ASCII ones, one
    // resembling a library table name, and one of 1000 characters. Each table's second column is
    // named after its table plus "c", so the empty name gives column "c".
    const std::vector<std::string> names = {"", " ", "  two  ", "q\"uote", "it's", "[br]", "`tick`", "semi;colon",
                                            "Zoë 表", "sqlite sequence", std::string(1000, 'n')};
    TempDir dir;
    const std::string source = dir.File("s.db"), repaired = dir.File("Repaired_s.db");
    std::vector<std::string> statements;
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        const std::string table = QuotedName(names[i]);
        statements.push_back("CREATE TABLE " + table + "(id INTEGER PRIMARY KEY, " + QuotedName(names[i] + "c") + ")");
        statements.push_back("INSERT INTO " + table + " VALUES(1, 'x" + std::to_string(i) + "'), (7, NULL)");
    }
    MakeSqlite3Database(source, statements, 4096);
    HeadlessHost host;
    host.OpenAndScan(source);
    ASSERT_TRUE(host.SaveAll());
    EXPECT_EQ(CompareDatabases(source, repaired), "");
    for (const std::string& name : names)
        EXPECT_EQ(ReadTable(repaired, name).size(), 2u) << "[" << name << "]";
    const auto lines = host.LogLines();
    EXPECT_EQ(ErrorLines(lines), 0u);
    // Each of the 11 tables has 2 rows, so the success line appears 11 times. std::count returns a
    // signed difference type, hence the cast.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), u"Total 2 Rows inserted in table successfully"),
              static_cast<long>(names.size()));
}

TEST(RowsInTheirOwnTable, RowsATableRefusesAreKeptAside)
{
    TempDir dir;
    const std::string source = dir.File("s.db"), repaired = dir.File("Repaired_s.db");
    // The rows were stored under a looser schema; damage made the schema stricter than its rows.
    MakeSqlite3Database(source,
                        {"CREATE TABLE c(id INTEGER PRIMARY KEY, a TEXT, n INT, u TEXT)",
                         "INSERT INTO c VALUES(1, 'ok', 1, 'u1'), (2, NULL, 2, 'u2'), (3, 'neg', -5, 'u3'), "
                         "(4, 'dup', 4, 'u1'), (5, 'ok2', 5, 'u5')",
                         // A file recovered before already holds the side table's name.
                         "CREATE TABLE c_refused(\"_src_reason\", x)", "INSERT INTO c_refused VALUES('old', 1)",
                         "PRAGMA writable_schema=ON",
                         "UPDATE sqlite_master SET sql = 'CREATE TABLE c(id INTEGER PRIMARY KEY, a TEXT NOT NULL, "
                         "n INT CHECK(n >= 0), u TEXT UNIQUE)' WHERE name = 'c'"},
                        1024);
    HeadlessHost host;
    host.OpenAndScan(source);
    ASSERT_TRUE(host.SaveAll());
    EXPECT_EQ(Query(repaired, "SELECT group_concat(id) FROM c"), "1,5");
    EXPECT_EQ(ReadTable(repaired, "c_refused").size(), 1u); // the source's own table, untouched
    // Because the source already has a table named c_refused, the side table takes the suffix _2.
    const auto kept = ReadTable(repaired, "c_refused_2");
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(Query(repaired, "SELECT group_concat(id || ':' || _src_reason, '|') FROM c_refused_2"),
              "2:NOT NULL constraint failed: c.a|3:CHECK constraint failed: n >= 0|4:UNIQUE constraint failed: c.u");
    // The refused row keeps its values and their types as stored: the quoted text 'neg', the
    // integer -5 and 'u3'.
    EXPECT_EQ(Query(repaired, "SELECT quote(a) || quote(n) || quote(u) FROM c_refused_2 WHERE id = 3"), "'neg'-5'u3'");
    const auto lines = host.LogLines();
    EXPECT_TRUE(HasLine(lines, u"Total 2 Rows inserted in table successfully"));
    EXPECT_TRUE(HasLine(lines, u"3 Rows of table c refused by it and kept aside in table c_refused_2"));
    // The expected summary has two entries. The first, for c, accounts for all 5 rows: 2 inserted,
    // 3 kept aside and none lost.
    ASSERT_EQ(host.frame->m_vSaveSummary.size(), 2u);
    const SavedTableSummary& c = host.frame->m_vSaveSummary[0];
    EXPECT_EQ(c.inserted, 2u);
    EXPECT_EQ(c.keptAside, 3u);
    EXPECT_EQ(c.lost, 0u);
    EXPECT_EQ(Query(repaired, "PRAGMA integrity_check"), "ok");
}

TEST(RowsInTheirOwnTable, ASqlite2RowWhoseKeyCollidesIsKeptAside)
{
    TempDir dir;
    const std::string source = dir.File("people.db"), repaired = dir.File("Repaired_people.db");
    std::string bytes = ReadFileBytes(Sqlite2FixturePath("basic.db"));
    // Row 4's key (row number with its top bit inverted, big-endian) is flipped to row 3's.
    const std::size_t value = bytes.find("Li Wei");
    ASSERT_NE(value, std::string::npos);
    // Row 4's key with its top bit inverted: 0x80000004, big-endian.
    const std::size_t key = bytes.rfind(std::string("\x80\x00\x00\x04", 4), value);
    ASSERT_TRUE(key != std::string::npos && value - key < 32);
    // Setting the last byte to 3 makes the key 0x80000003, which is row 3's, so saving this row
    // collides with id 3.
    bytes[key + 3] = '\x03';
    WriteFileBytes(source, bytes);

    HeadlessHost host;
    host.OpenAndScan(source);
    ASSERT_TRUE(host.SaveAll());
    const Sqlite3Ptr truth = LoadDump(Sqlite2FixturePath("basic.dump.sql"));
    const std::size_t rows = TableRows(truth.get(), "people").size();
    // Every row of the dump but the colliding one reaches the table.
    EXPECT_EQ(ReadTable(repaired, "people").size(), rows - 1);
    EXPECT_EQ(Query(repaired, "SELECT id || ' ' || name || ' ' || _src_reason FROM people_refused"),
              "3 Li Wei UNIQUE constraint failed: people.id");
    EXPECT_TRUE(HasLine(host.LogLines(), u"1 Rows of table people refused by it and kept aside in table people_refused"));
}

TEST(RowsInTheirOwnTable, ASaveThatWritesNothingIsNotASuccess)
{
    TempDir dir;
    const std::string source = dir.File("s.db");
    // The only object ticked cannot be made: its index is on a table the file does not have.
    MakeSqlite3Database(source,
                        {"CREATE TABLE t(a)", "CREATE INDEX i ON t(a)", "PRAGMA writable_schema=ON",
                         "UPDATE sqlite_master SET sql = 'CREATE INDEX i ON gone(a)' WHERE name = 'i'"},
                        1024);
    HeadlessHost host;
    host.OpenAndScan(source);
    ASSERT_EQ(host.Labels(kItemIndexes).size(), 1u);
    // Ticks the single index item found under the indexes item, by its label.
    host.frame->m_pObjectsTree->SetCheck(host.FindItem(kItemIndexes, host.Labels(kItemIndexes)[0]), true);
    // Save returns false because nothing was written, even though the save ran.
    EXPECT_FALSE(host.Save());
    const auto lines = host.LogLines();
    EXPECT_FALSE(HasLine(lines, u"Database Triggers created successfully"));
    EXPECT_TRUE(HasLine(lines, u"Error: nothing could be written to the repaired database"));
}

} // namespace
