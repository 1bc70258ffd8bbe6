// Runs the built varnel-recover binary on generated files and checks its output and exit codes.
#include "engine/v3/RecoverySupport.h"
#include "support/HeadlessHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sqlite3.h>
#include <sstream>
#include <sqlite3.h>
#include <sys/wait.h>

using namespace varnel::test;

namespace {

// Holds one run of the binary: its exit status and everything it wrote to standard output and
// standard error.
struct CliRun
{
    // Stays -1 when the process did not end through exit, for example when a signal stopped it, so
    // a test expecting 0, 1 or 2 cannot pass by accident.
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::string ReadAll(const std::string& path)
{
    // Binary mode returns the bytes unchanged. A file that cannot be opened gives an empty string
    // rather than an error, so the tests see it as empty output.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Wraps an argument in single quotes for the shell that std::system starts. Each quote inside
// becomes the four characters '\'' (close, escaped quote, reopen), so spaces or shell
// metacharacters in a path still reach the binary as one word.
std::string Quote(const std::string& arg)
{
    std::string quoted = "'";
    for (char c : arg)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs the CLI with stdin from /dev/null (no terminal: questions are answered No).
CliRun RunCli(const TempDir& dir, const std::vector<std::string>& args)
{
    // The binary path is quoted like each argument, since temporary folders may contain spaces.
    std::string command = Quote(VARNEL_CLI_PATH);
    for (const std::string& a : args)
        command += " " + Quote(a);
    // Output goes to files inside dir, so a test that lists dir also meets stdout.txt and
    // stderr.txt. They are read back only after std::system has returned and the process has
    // finished writing.
    const std::string out = dir.File("stdout.txt"), err = dir.File("stderr.txt");
    command += " <" + Quote("/dev/null") + " >" + Quote(out) + " 2>" + Quote(err);
    const int status = std::system(command.c_str());
    CliRun run;
    // WIFEXITED tells a normal exit from a death by signal; only a normal exit has a meaningful
    // WEXITSTATUS.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadAll(out);
    run.err = ReadAll(err);
    return run;
}

// An empty part always counts as contained, since find of an empty string returns 0.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Prefix of the status lines the binary prints; the tests append the message text to it.
const std::string kTitle = "VarnelTools SQLite Database Recovery v2.0: ";

// Builds a small database (a table, one row, an index and a view) at page size 1024. It then
// writes that database after foreignBytes bytes of '~', so the header no longer sits at offset 0.
// With the default 0 the copy is just the plain database.
std::string MakeSqlite3File(const TempDir& dir, const std::string& name, std::size_t foreignBytes = 0)
{
    const std::string clean = dir.File("clean_" + name);
    MakeSqlite3Database(clean, {"CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT)", "INSERT INTO t VALUES(1,'a')",
                                "CREATE INDEX iv ON t(v)", "CREATE VIEW w AS SELECT v FROM t"},
                        1024);
    const std::string path = dir.File(name);
    // The temporary ofstream is flushed and closed at the end of this statement, before the clean
    // file is removed.
    std::ofstream(path, std::ios::binary) << std::string(foreignBytes, '~') << ReadAll(clean);
    std::filesystem::remove(clean);
    return path;
}

} // namespace

// Each argument list is malformed in a different way: nothing at all, an unknown option, --list
// with --show, --show with --tables, and two input files. Every one must exit 2 and explain itself
// on stderr, while --help alone exits 0.
TEST(CliEndToEnd, UsageErrorsExitWith2)
{
    TempDir dir;
    const std::string db = MakeSqlite3File(dir, "a.db");
    const std::vector<std::vector<std::string>> usages = {
        {}, {"--no-such-option", db}, {"--list", "--show", "t", db}, {"--show", "t", "--tables", "t", db}, {db, db}};
    for (const auto& args : usages)
    {
        const CliRun run = RunCli(dir, args);
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_FALSE(run.err.empty());
    }
    EXPECT_EQ(RunCli(dir, {"--help"}).exitCode, 0);
}

TEST(CliEndToEnd, UndetectableFilesExitWith1)
{
    TempDir dir;
    const std::string small = dir.File("small.bin");
    // 100 bytes of 'x' carry no database signature, so the run stops with exit 1 and prints
    // nothing to stdout.
    std::ofstream(small, std::ios::binary) << std::string(100, 'x');
    const CliRun run = RunCli(dir, {"--log-dir", dir.Path(), small});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(Contains(run.err, kTitle + "File Format not supported, please select file again\n")) << run.err;
    EXPECT_TRUE(run.out.empty());

    // A path that does not exist also exits 1, with its own message.
    const CliRun missing = RunCli(dir, {"--log-dir", dir.Path(), dir.File("missing.db")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(Contains(missing.err, "Please select valid database file.")) << missing.err;

    // Detected, but the header's page size is 0 and no page tells another: the scan cannot read it.
    std::string bytes = ReadAll(MakeSqlite3File(dir, "zero.db"));
    // Bytes 16 and 17 of a SQLite 3 header hold the big-endian page size. Zeroing them keeps the
    // signature in the first 100 bytes, and overwriting everything after those bytes with 'x'
    // leaves no page from which a size could be worked out.
    bytes[16] = bytes[17] = 0;
    bytes.replace(100, bytes.size() - 100, std::string(bytes.size() - 100, 'x'));
    std::ofstream(dir.File("zero.db"), std::ios::binary) << bytes;
    const CliRun zero = RunCli(dir, {"--log-dir", dir.Path(), "--list", dir.File("zero.db")});
    EXPECT_EQ(zero.exitCode, 1);
    EXPECT_TRUE(Contains(zero.err, "Can't be parsed: There is an error to open Database file")) << zero.err;
}

TEST(CliEndToEnd, ListPrintsTheTreeOfSqlite3AndSqlite2Files)
{
    TempDir dir;
    // The 300 foreign bytes make this a carved file whose database starts past offset 0.
    const std::string sqlite3File = MakeSqlite3File(dir, "carved.db", 300);
    const std::string sqlite2File = std::string(VARNEL_FIXTURES_DIR) + "/sqlite2/banner_offset_10.db";
    for (const std::string& file : {sqlite3File, sqlite2File})
    {
        SCOPED_TRACE(file);
        const CliRun run = RunCli(dir, {"--list", "--log-dir", dir.Path(), file});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // rfind at position 0 only matches at the start, so the output must begin with the file
        // path followed by the TABLES heading. The ASSERT stops this file's remaining checks if it
        // does not.
        ASSERT_TRUE(run.out.rfind(file + "\n  TABLES\n", 0) == 0) << run.out;
        const std::size_t indexes = run.out.find("\n  INDEXES\n");
        const std::size_t views = run.out.find("\n  VIEWS\n");
        const std::size_t triggers = run.out.find("\n  TRIGGERS\n");
        // The INDEXES heading must be present, with INDEXES placed before VIEWS and VIEWS placed
        // before TRIGGERS.
        EXPECT_TRUE(indexes != std::string::npos && indexes < views && views < triggers) << run.out;
        EXPECT_TRUE(Contains(run.err, kTitle + "Scanning process for selected file has been completed successfully."));
        // The log is written inside the --log-dir folder under the VarnelSQLite_log_ prefix.
        EXPECT_TRUE(Contains(run.err, "Log file: " + dir.Path() + "/VarnelSQLite_log_")) << run.err;
    }
}

TEST(CliEndToEnd, QuietKeepsStderrToErrors)
{
    TempDir dir;
    const CliRun run = RunCli(dir, {"-q", "--list", "--log-dir", dir.Path(), MakeSqlite3File(dir, "a.db")});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(Contains(run.out, "  TABLES\n"));
    // The log went to the folder given.
    std::size_t logs = 0;
    // Only names starting with VarnelSQLite_log_ are counted, so a.db and RunCli's stdout.txt and
    // stderr.txt in the same folder do not disturb the count of exactly one log.
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        logs += entry.path().filename().string().rfind("VarnelSQLite_log_", 0) == 0;
    EXPECT_EQ(logs, 1u);
}

TEST(CliEndToEnd, UnknownObjectNamesAreUsageErrors)
{
    TempDir dir;
    const std::string db = MakeSqlite3File(dir, "a.db");
    const CliRun show = RunCli(dir, {"--show", "no_such_object", "--log-dir", dir.Path(), db});
    EXPECT_EQ(show.exitCode, 2);
    EXPECT_TRUE(Contains(show.err, "no_such_object")) << show.err;
    const CliRun tables = RunCli(dir, {"--tables", "no_such_table", "--log-dir", dir.Path(), db});
    EXPECT_EQ(tables.exitCode, 2);
    // An unknown table name in a run that would otherwise save is rejected before any repaired
    // database is written.
    EXPECT_FALSE(std::filesystem::exists(dir.File("Repaired_a.db"))) << "nothing saved";
}

// The whole recovery; the second run meets the repaired file of the first.
TEST(CliEndToEnd, RecoveryReportsTheRepairedFileAndTheLog)
{
    TempDir dir;
    // The 100 foreign bytes make this a carved input. The repaired file is named Repaired_ plus
    // the input's file name and placed beside the input.
    const std::string db = MakeSqlite3File(dir, "a.db", 100);
    const CliRun first = RunCli(dir, {"--yes", "--log-dir", dir.Path(), db});
    EXPECT_EQ(first.exitCode, 0) << first.err;
    EXPECT_TRUE(Contains(first.out, "Log file: " + dir.Path() + "/VarnelSQLite_log_")) << first.out;
    const std::string repaired = dir.File("Repaired_a.db");
    EXPECT_TRUE(Contains(first.out, "Repaired database: " + repaired + "\n")) << first.out;
    ASSERT_TRUE(std::filesystem::exists(repaired));

    // Without --yes and without a terminal the question to replace it is answered No.
    const CliRun declined = RunCli(dir, {"--log-dir", dir.Path(), db});
    // Declining exits 1 and leaves the earlier repaired file in place.
    EXPECT_EQ(declined.exitCode, 1);
    EXPECT_TRUE(Contains(declined.err, "Already exist.")) << declined.err;
    EXPECT_TRUE(Contains(declined.err, "-> No")) << declined.err;
    EXPECT_TRUE(std::filesystem::exists(repaired));

    // --yes answers the replace question, so a second save, limited to table t, succeeds over the
    // existing file.
    const CliRun replaced = RunCli(dir, {"--yes", "--tables", "t", "--log-dir", dir.Path(), db});
    EXPECT_EQ(replaced.exitCode, 0) << replaced.err;
}

// Per table, the summary tells the rows saved and the rows kept aside; the result is a sound database.
TEST(CliEndToEnd, RecoveryPrintsWhatEachTableKept)
{
    TempDir dir;
    const std::string db = dir.File("k.db");
    // k gets ids 1, 2 and 3 with u values a, b and a. writable_schema then lets only the stored
    // statement change, adding UNIQUE on u while the data stays as it is. Rebuilding k from that
    // statement fits a and b but not the second a. That gives the expected 2 saved and 1 kept
    // aside in k_refused; other has no rows.
    MakeSqlite3Database(db,
                        {"CREATE TABLE k(id INTEGER PRIMARY KEY AUTOINCREMENT, u TEXT)",
                         "INSERT INTO k(u) VALUES('a'), ('b'), ('a')", "CREATE TABLE other(x)",
                         "PRAGMA writable_schema=ON",
                         "UPDATE sqlite_master SET sql = 'CREATE TABLE k(id INTEGER PRIMARY KEY AUTOINCREMENT, "
                         "u TEXT UNIQUE)' WHERE name = 'k'"},
                        1024);
    const CliRun run = RunCli(dir, {"--log-dir", dir.Path(), db});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(Contains(run.out, "  k: 2 rows saved, 1 kept aside in k_refused\n")) << run.out;
    EXPECT_TRUE(Contains(run.out, "  other: 0 rows saved\n")) << run.out;
    sqlite3* repaired = nullptr;
    ASSERT_EQ(sqlite3_open(dir.File("Repaired_k.db").c_str(), &repaired), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    // integrity_check returns a single row "ok" only when it finds no problem, so the repaired
    // file must be well formed, not merely openable.
    ASSERT_EQ(sqlite3_prepare_v2(repaired, "PRAGMA integrity_check", -1, &stmt, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "ok");
    sqlite3_finalize(stmt);
    sqlite3_close(repaired);
}

TEST(CliEndToEnd, EverySqlite2FixtureIsRecovered)
{
    for (const char* name : {"basic", "overflow", "many_rows", "long_schema", "deleted_rows", "banner_offset_10",
                             "banner_offset_700"})
    {
        SCOPED_TRACE(name);
        // Each fixture gets a fresh folder and is copied into it. The Repaired_ file then lands
        // beside the copy rather than in the fixtures folder, and no run meets another's output.
        TempDir dir;
        const std::string db = dir.File(std::string(name) + ".db");
        std::filesystem::copy_file(std::string(VARNEL_FIXTURES_DIR) + "/sqlite2/" + name + ".db", db);
        const CliRun run = RunCli(dir, {"--yes", "--log-dir", dir.Path(), db});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(Contains(run.out, "Repaired database: " + dir.File(std::string("Repaired_") + name + ".db") + "\n"))
            << run.out;
    }
}

// Object names under each category heading of a --list output.
static std::map<std::string, std::vector<std::string>> ListedByCategory(const std::string& out)
{
    // Heading lines must match exactly: two spaces and the uppercase word. Each heading maps to
    // the type name sqlite_master uses for that kind of object.
    static const std::map<std::string, std::string> kTypes = {
        {"  TABLES", "table"}, {"  INDEXES", "index"}, {"  VIEWS", "view"}, {"  TRIGGERS", "trigger"}};
    std::map<std::string, std::vector<std::string>> listed;
    std::istringstream lines(out);
    std::string line, type;
    while (std::getline(lines, line))
    {
        // A heading sets the current type. Before the first heading the type is empty, so the
        // leading file-path line is skipped. After that, a line indented by four spaces counts as
        // an entry. For example, "    t" under "  TABLES" adds LabelName's result to
        // listed["table"].
        if (const auto heading = kTypes.find(line); heading != kTypes.end())
            type = heading->second;
        else if (!type.empty() && line.rfind("    ", 0) == 0)
            listed[type].push_back(LabelName(line));
    }
    return listed;
}

TEST(CliEndToEnd, ListNamesEveryObjectTheSchemaTableReports)
{
    TempDir dir;
    const std::vector<std::string> schema = {
        "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT UNIQUE, w)",
        "create table \"my table\"(a integer primary key, b)",
        "CREATE INDEX iv ON t(v, w)", "create unique index \"my index\" on \"my table\"(b)",
        "CREATE VIEW w1 AS SELECT v FROM t", "CREATE VIEW w2(x)\nAS SELECT b FROM \"my table\"",
        "CREATE TRIGGER tr1 AFTER INSERT ON t BEGIN SELECT 1; END",
        "CREATE VIRTUAL TABLE docs USING fts5(body)", // its shadow tables are real tables
        "CREATE TABLE last_t(x)"};
    // 320 tables plus an index make the schema table far larger than one 512-byte page, so listing
    // them means following its b-tree across many pages.
    std::vector<std::string> many;
    for (int i = 0; i < 320; ++i)
        many.push_back("CREATE TABLE many_" + std::to_string(i) + "(a, b)");
    many.push_back("CREATE INDEX many_index ON many_0(a)");
    struct Case
    {
        const char* name;
        const std::vector<std::string>* statements;
        int pageSize;
        const char* encoding;
    };
    // Page sizes 512 and 65536 are the smallest and largest SQLite allows, and the three text
    // encodings change how names are stored. many.db runs the large schema at the small page size.
    for (const Case& c : {Case{"utf8.db", &schema, 4096, "UTF-8"}, Case{"utf16le.db", &schema, 512, "UTF-16le"},
                          Case{"utf16be.db", &schema, 65536, "UTF-16be"}, Case{"many.db", &many, 512, "UTF-8"}})
    {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name);
        MakeSqlite3Database(path, *c.statements, c.pageSize, c.encoding);
        const CliRun run = RunCli(dir, {"--list", "--log-dir", dir.Path(), path});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const auto listed = ListedByCategory(run.out);
        for (const char* type : {"table", "index", "view", "trigger"})
        {
            const auto found = listed.find(type);
            // A category with no entries in the output compares as an empty list, so the lookup
            // cannot fail just because a category is absent.
            EXPECT_EQ(found == listed.end() ? std::vector<std::string>() : found->second, ListedNames(path, type))
                << type << "\n" << run.out;
        }
    }
}

// A log beside the file is read by default, found under another name with --wal, left out with
// --no-wal; one summary line says what was used. --no-wal and --wal together are a usage error.
TEST(CliEndToEnd, WriteAheadLogOptions)
{
    TempDir dir;
    const std::string live = dir.File("live.db");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(live.c_str(), &db), SQLITE_OK);
    // Autocheckpoint 0 keeps commits in the log. The explicit checkpoint moves row 1 into the main
    // file, so rows 2 and 3 exist only as two committed transactions in the -wal file.
    for (const char* sql : {"PRAGMA journal_mode=WAL", "PRAGMA wal_autocheckpoint=0",
                            "CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT)", "INSERT INTO t VALUES(1, 'main')",
                            "PRAGMA wal_checkpoint", "INSERT INTO t VALUES(2, 'log')", "INSERT INTO t VALUES(3, 'log')"})
        ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    const std::string file = dir.File("a.db");
    // Both copies are taken while the connection is still open, since closing the last connection
    // checkpoints the log and deletes it.
    std::filesystem::copy_file(live, file);
    std::filesystem::copy_file(live + "-wal", dir.File("elsewhere.log"));
    sqlite3_close(db);

    // Counts output lines minus one, treating the first line of the --show output as a heading. A
    // count of 1 means only the checkpointed row was shown; 3 means the log's two rows were shown
    // too.
    const auto rows = [](const CliRun& run) { return std::count(run.out.begin(), run.out.end(), '\n') - 1; };
    // No a.db-wal exists yet, so the default run reads no log and prints no log summary.
    const CliRun alone = RunCli(dir, {"--log-dir", dir.Path(), "--show", "t", file});
    EXPECT_EQ(rows(alone), 1) << alone.err;
    EXPECT_FALSE(Contains(alone.err, "Write-ahead log")) << alone.err;

    const CliRun named = RunCli(dir, {"--log-dir", dir.Path(), "--wal", dir.File("elsewhere.log"), "--show", "t", file});
    EXPECT_EQ(named.exitCode, 0);
    EXPECT_EQ(rows(named), 3) << named.err;
    EXPECT_TRUE(Contains(named.err, "Write-ahead log: 2 committed transactions read, ")) << named.err;

    // Now the log sits beside the file under the -wal name: the default run finds it, and --no-wal
    // ignores it while still reporting it.
    std::filesystem::copy_file(dir.File("elsewhere.log"), file + "-wal");
    EXPECT_EQ(rows(RunCli(dir, {"--log-dir", dir.Path(), "--show", "t", file})), 3);
    const CliRun without = RunCli(dir, {"--log-dir", dir.Path(), "--no-wal", "--show", "t", file});
    EXPECT_EQ(rows(without), 1);
    EXPECT_TRUE(Contains(without.err, "Write-ahead log: 2 committed transactions, not used")) << without.err;
    EXPECT_EQ(RunCli(dir, {"--no-wal", "--wal", file + "-wal", "--list", file}).exitCode, 2);
}
