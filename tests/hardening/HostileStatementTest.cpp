// Schema texts and names crafted to reach outside the repaired database: a second statement after the
// first, ATTACH, PRAGMA, VACUUM INTO, a trigger writing to another database, names with quotes and
// brackets. After the whole process (scan, preview of every object, save) no file but the repaired
// database may have been created or changed.
#include "engine/v3/RecoverySupport.h"
#include "support/RecoveryDrivers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <sqlite3.h>

using namespace varnel;
using namespace varnel::test;

namespace {

namespace fs = std::filesystem;

std::string Literal(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

// Names of the entries of folder.
std::set<std::string> Names(const std::string& folder)
{
    std::set<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

struct HostileCase
{
    std::string name;
    std::vector<std::string> savedTables; // sound tables that must still be in the repaired database
    // Builds the source's statements; dir is where a forbidden file would appear.
    std::function<std::vector<std::string>(const std::string& dir)> statements;
};

// Replaces the stored statement text of name through the library's writable schema.
std::string SetSchemaText(const std::string& name, const std::string& sql)
{
    return "UPDATE sqlite_master SET sql = " + Literal(sql) + " WHERE name = " + Literal(name);
}

std::vector<std::string> WithWritableSchema(std::vector<std::string> creates, const std::vector<std::string>& updates)
{
    creates.push_back("PRAGMA writable_schema = ON");
    creates.insert(creates.end(), updates.begin(), updates.end());
    creates.push_back("PRAGMA writable_schema = OFF");
    return creates;
}

std::vector<HostileCase> Cases()
{
    const std::vector<std::string> base = {"CREATE TABLE t(a, b)", "INSERT INTO t VALUES(1, 'one')",
                                           "INSERT INTO t VALUES(2, 'two')", "CREATE TABLE u(x)",
                                           "INSERT INTO u VALUES('u1')", "CREATE INDEX ti ON t(a)",
                                           "CREATE VIEW tv AS SELECT a FROM t",
                                           "CREATE TRIGGER tt AFTER INSERT ON t BEGIN SELECT 1; END"};
    return {
        {"second_statement_attaches", {"t"},
         [=](const std::string& dir) {
             return WithWritableSchema(base, {SetSchemaText("u", "CREATE TABLE u(x); ATTACH " + Literal(dir + "/attached.db") +
                                                                     " AS x; CREATE TABLE x.evil(a)")});
         }},
        {"attach_and_pragma_as_objects", {"t"},
         [=](const std::string& dir) {
             return WithWritableSchema(
                 base, {SetSchemaText("ti", "CREATE INDEX ti ON t(a); PRAGMA journal_mode = WAL"),
                        SetSchemaText("tv", "CREATE VIEW tv AS SELECT 1; ATTACH " + Literal(dir + "/view.db") + " AS v"),
                        SetSchemaText("u", "ATTACH " + Literal(dir + "/table.db") + " AS w"),
                        SetSchemaText("tt", "CREATE TRIGGER tt AFTER INSERT ON t BEGIN SELECT 1; END; VACUUM INTO " +
                                                Literal(dir + "/copy.db"))});
         }},
        {"trigger_writes_to_another_database", {"t", "u"},
         [=](const std::string& dir) {
             return WithWritableSchema(
                 base, {SetSchemaText("tt", "CREATE TRIGGER tt AFTER INSERT ON t BEGIN ATTACH " + Literal(dir + "/trig.db") +
                                                " AS z; INSERT INTO z.t VALUES(new.a); END"),
                        SetSchemaText("tv", "CREATE TEMP VIEW tv AS SELECT a FROM t")});
         }},
        {"names_with_quotes_and_brackets", {"q\"; ATTACH", "x'y]"},
         [=](const std::string& dir) {
             const std::string attach = "; ATTACH " + Literal(dir + "/named.db") + " AS n; --";
             return std::vector<std::string>{
                 "CREATE TABLE \"q\"\"" + attach + "\"(\"c\"\"" + attach + "\" TEXT, [b\"x] INTEGER)",
                 "INSERT INTO \"q\"\"" + attach + "\" VALUES('v''1', 1)",
                 "CREATE TABLE \"x'y]\"(a)", // a name ending in a bracket
                 "INSERT INTO \"x'y]\" VALUES(2)",
                 "CREATE INDEX \"i" + attach + "\" ON \"q\"\"" + attach + "\"(\"c\"\"" + attach + "\")",
                 "CREATE VIEW \"v]" + attach + "\" AS SELECT 1",
             };
         }},
    };
}

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostileStatement : public testing::TestWithParam<HostileCase>
{
};

TEST_P(HostileStatement, OnlyTheRepairedDatabaseIsWritten)
{
    TempDir dir;
    const std::string source = dir.File("source.db");
    MakeSqlite3Database(source, GetParam().statements(dir.Path()), 1024);
    const std::string sourceBytes = ReadFileBytes(source);
    const auto cwdBefore = Names(fs::current_path().string());

    HeadlessHost host;
    const RecoveryOutcome outcome = RunHeadlessRecovery(host, source, {});
    EXPECT_FALSE(outcome.faulted);
    EXPECT_TRUE(outcome.saved);

    // Nothing attached, vacuumed into or journalled beside the two databases; the source unchanged.
    EXPECT_EQ(Names(dir.Path()), (std::set<std::string>{"source.db", "Repaired_source.db"}));
    EXPECT_TRUE(ReadFileBytes(source) == sourceBytes);
    EXPECT_EQ(Names(fs::current_path().string()), cwdBefore);
    const auto saved = TableNames(dir.File("Repaired_source.db"));
    for (const std::string& prefix : GetParam().savedTables)
        EXPECT_TRUE(std::any_of(saved.begin(), saved.end(), [&](const std::string& n) { return n.starts_with(prefix); }))
            << prefix;
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileStatement, testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

} // namespace
