// varnel-recover --csv and --sql, run as the built binary: the exports hold exactly what a save of the
// same file writes, stay inside their folder whatever the table names, and leave no repaired database.
#include "engine/RecoveredRow.h"
#include "engine/export/CsvWriter.h"
#include "engine/export/ExportSupport.h"
#include "engine/v3/RecoverySupport.h"
#include "support/HeadlessHost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sqlite3.h>
#include <sys/wait.h>

using namespace varnel;
using namespace varnel::test;

namespace {

namespace fs = std::filesystem;

// Exit status (-1 when the process did not exit normally) and the captured output of one run.
struct CliRun
{
    int exitCode = -1;
    std::string out, err;
};

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Single-quotes an argument for the shell, turning each embedded quote into '\'' so the argument
// stays one word.
std::string ShellQuote(const std::string& arg)
{
    std::string quoted = "'";
    for (char c : arg)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs the CLI with its log in logs/ and stdout and stderr kept outside dir.
CliRun RunCli(const TempDir& dir, std::vector<std::string> args)
{
    // The captured output lives in one folder, created once and kept across calls, outside dir.
    // Listings of dir in the tests therefore never contain the out and err files.
    static const TempDir captured;
    // Every run writes its log into dir/logs, so dir always gains a logs entry, as the
    // hostile-names test expects.
    fs::create_directories(dir.File("logs"));
    std::string command = ShellQuote(VARNEL_CLI_PATH) + " --log-dir " + ShellQuote(dir.File("logs"));
    for (const std::string& a : args)
        command += " " + ShellQuote(a);
    command += " </dev/null >" + ShellQuote(captured.File("out")) + " 2>" + ShellQuote(captured.File("err"));
    const int status = std::system(command.c_str());
    // The braces follow CliRun's field order: exit code, then stdout, then stderr.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadAll(captured.File("out")), ReadAll(captured.File("err"))};
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::vector<std::string> ColumnNamesOf(const std::string& path, const std::string& table)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    std::vector<std::string> names;
    // The SELECT is only prepared, never stepped, just to read the column names. If the open or
    // the prepare fails, the list comes back empty.
    if (sqlite3_prepare_v2(db, ("SELECT * FROM " + QuotedName(table)).c_str(), -1, &stmt, nullptr) == SQLITE_OK)
        for (int i = 0; i < sqlite3_column_count(stmt); ++i)
            names.push_back(sqlite3_column_name(stmt, i));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return names;
}

// The CSV records a table of the repaired database must give: the header, then one record a row.
std::vector<CsvRecord> ExpectedCsv(const std::string& repaired, const std::string& table)
{
    std::vector<CsvRecord> records;
    CsvRecord header;
    for (const std::string& name : ColumnNamesOf(repaired, table))
        header.emplace_back(name);
    records.push_back(header);
    for (const auto& row : ReadTable(repaired, table))
    {
        CsvRecord record;
        for (const ColumnValue& v : row)
        {
            double real = 0;
            // realBits holds the raw bits of the double; memcpy turns them back into a value
            // without breaking aliasing rules.
            std::memcpy(&real, &v.realBits, sizeof real);
            switch (v.type)
            {
            // Each storage class maps to the text the export must hold: integers in decimal, reals
            // through FormatReal (1e300 becomes 1e+300 below), text unchanged, and blobs as hex
            // digits, so X'00FF10' gives 00FF10. NULL becomes a missing field, distinct from the
            // empty text.
            case SQLITE_INTEGER: record.emplace_back(std::to_string(v.integer)); break;
            case SQLITE_FLOAT: record.emplace_back(FormatReal(real)); break;
            case SQLITE_TEXT: record.emplace_back(v.bytes); break;
            case SQLITE_BLOB: record.emplace_back(HexDigits(v.bytes)); break; // empty: "" as well
            default: record.emplace_back(std::nullopt);
            }
        }
        records.push_back(record);
    }
    return records;
}

std::set<std::string> EntriesOf(const std::string& folder)
{
    // A set of bare file names, so comparisons ignore the order in which the directory is
    // iterated.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Values that CSV must quote, NULL beside the empty text, a blob, reals; a row the repaired table
// refuses (its statement gained a UNIQUE constraint) goes into k_refused; an index, a view, a trigger.
void MakeSource(const std::string& path)
{
    // t gets three rows. k gets ids 1 to 3 holding a, b and a, then loses id 2, leaving two rows
    // that are both 'a'. The rewritten UNIQUE makes the save keep one row in k and put one in
    // k_refused: 3 tables and 5 rows in all, as the SQL test expects.
    MakeSqlite3Database(
        path, {"CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, note, data BLOB, r REAL)",
               "INSERT INTO t VALUES(1, 'a,b', 'say \"hi\"', X'00FF10', 0.1)",
               "INSERT INTO t VALUES(2, 'two\nlines', '', NULL, -2.5)",
               "INSERT INTO t VALUES(3, NULL, 'cr\rhere', X'', 1e300)",
               "CREATE TABLE k(id INTEGER PRIMARY KEY AUTOINCREMENT, u TEXT)",
               "INSERT INTO k(u) VALUES('a'), ('b'), ('a')", "DELETE FROM k WHERE id = 2",
               "CREATE INDEX tn ON t(name)", "CREATE VIEW tv AS SELECT name FROM t",
               "CREATE TRIGGER kt AFTER INSERT ON k BEGIN UPDATE t SET note = new.u; END",
               "PRAGMA writable_schema=ON",
               "UPDATE sqlite_master SET sql = 'CREATE TABLE k(id INTEGER PRIMARY KEY AUTOINCREMENT, u TEXT UNIQUE)' "
               "WHERE name = 'k'"},
        1024);
}

} // namespace

TEST(CliExport, CsvFilesHoldTheRowsOfTheSave)
{
    TempDir dir;
    const std::string source = dir.File("s.db");
    MakeSource(source);
    const std::string out = dir.File("csv");
    const CliRun run = RunCli(dir, {"--csv", out, source});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(Contains(run.out, "  k_refused: 1 row -> k_refused.csv\n")) << run.out;
    EXPECT_FALSE(fs::exists(dir.File("Repaired_s.db"))) << "an export writes no repaired database";
    // Only tables become files; the index, the view and the trigger add none.
    EXPECT_EQ(EntriesOf(out), (std::set<std::string>{"t.csv", "k.csv", "k_refused.csv"})) << "no temporary left";

    // The save runs afterwards only to produce the repaired database each CSV is compared with, so
    // the export and the save must agree row for row.
    ASSERT_EQ(RunCli(dir, {"--yes", source}).exitCode, 0);
    const std::string repaired = dir.File("Repaired_s.db");
    for (const std::string table : {"t", "k", "k_refused"})
    {
        SCOPED_TRACE(table);
        std::vector<CsvRecord> records;
        ASSERT_NO_THROW(records = ReadCsv(ReadAll(out + "/" + table + ".csv")));
        EXPECT_EQ(records, ExpectedCsv(repaired, table));
    }
    // The texts arrived as they are: quotes, commas, line breaks, the empty text apart from NULL.
    const std::vector<CsvRecord> t = ReadCsv(ReadAll(out + "/t.csv"));
    // One header record plus the three rows of t.
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[1], (CsvRecord{"1", "a,b", "say \"hi\"", "00FF10", "0.1"}));
    EXPECT_EQ(t[2], (CsvRecord{"2", "two\nlines", "", std::nullopt, "-2.5"}));
    EXPECT_EQ(t[3], (CsvRecord{"3", std::nullopt, "cr\rhere", "", "1e+300"}));

    // Only the listed tables (and their side tables).
    const CliRun only = RunCli(dir, {"--tables", "t", "--csv", dir.File("only"), source});
    EXPECT_EQ(only.exitCode, 0) << only.err;
    EXPECT_EQ(EntriesOf(dir.File("only")), std::set<std::string>{"t.csv"});
}

TEST(CliExport, HostileTableNamesStayInsideTheFolder)
{
    TempDir dir;
    const std::string source = dir.File("h.db");
    const std::string longName(300, 'n');
    const std::vector<std::string> tables = {"../x", "a/b", "", longName, "A\\b", "..", "/etc/passwd"};
    std::vector<std::string> sql;
    for (const std::string& name : tables)
    {
        sql.push_back("CREATE TABLE " + QuotedName(name) + "(v)");
        sql.push_back("INSERT INTO " + QuotedName(name) + " VALUES('" + name + "')");
    }
    MakeSqlite3Database(source, sql);
    const std::string out = dir.File("out");
    const CliRun run = RunCli(dir, {"--csv", out, source});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    // Expected names are listed in the same order as tables. The slashes and backslash become
    // underscores, and the dots in ../x and .. do too. The empty name becomes _, the 300-character
    // name is cut to 100, and the backslash name, which also turns into A_b, gets a _2 suffix.
    const std::vector<std::string> files = {"___x.csv", "a_b.csv", "_.csv", std::string(100, 'n') + ".csv",
                                            "A_b_2.csv", "__.csv", "_etc_passwd.csv"};
    EXPECT_EQ(EntriesOf(out), std::set<std::string>(files.begin(), files.end()));
    // The parent folder holds only the source, the logs and the export folder, so no name escaped
    // through ../ or an absolute path.
    EXPECT_EQ(EntriesOf(dir.Path()), (std::set<std::string>{"h.db", "logs", "out"})) << "nothing beside the folder";
    for (std::size_t i = 0; i < tables.size(); ++i)
        EXPECT_EQ(ReadAll(out + "/" + files[i]), "v\r\n" + CsvTextField(tables[i]) + "\r\n") << files[i];
}

TEST(CliExport, SqlScriptBuildsTheDatabaseOfTheSave)
{
    TempDir dir;
    const std::string source = dir.File("s.db");
    MakeSource(source);
    // Saving first and renaming keeps saved.db as the reference while showing that the --sql run
    // leaves no Repaired_s.db.
    ASSERT_EQ(RunCli(dir, {"--yes", source}).exitCode, 0);
    const std::string repaired = dir.File("Repaired_s.db");
    fs::rename(repaired, dir.File("saved.db"));

    const std::string script = dir.File("s.sql");
    const CliRun run = RunCli(dir, {"--sql", script, source});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(Contains(run.out, "SQL script: " + script + " (3 tables, 5 rows)\n")) << run.out;
    EXPECT_FALSE(fs::exists(repaired));
    const std::string text = ReadAll(script);
    // The script starts with foreign keys off and an explicit transaction and ends with COMMIT, so
    // it applies as a single transaction.
    EXPECT_TRUE(text.starts_with("PRAGMA foreign_keys=OFF;\nBEGIN TRANSACTION;\n")) << text;
    EXPECT_TRUE(text.ends_with("COMMIT;\n")) << text;
    const std::string rebuilt = dir.File("rebuilt.db");
    ASSERT_NO_THROW(RunSqlScript(rebuilt, text)) << text;
    // An empty string from CompareWholeDatabases is taken as no difference between the save and
    // the rebuilt database.
    EXPECT_EQ(CompareWholeDatabases(dir.File("saved.db"), rebuilt), "");
    // Row 0, column 2 is the note of t's id 1. Trigger kt would overwrite it on any insert into k,
    // so the unchanged value shows the k rows went in without firing it.
    EXPECT_EQ(ReadTable(rebuilt, "t")[0][2], (ColumnValue{SQLITE_TEXT, 0, 0, "say \"hi\""})) << "no trigger fired";

    // The same script on standard output, and nothing else there.
    const CliRun piped = RunCli(dir, {"--sql", "-", source});
    EXPECT_EQ(piped.exitCode, 0) << piped.err;
    // stdout must equal the file byte for byte, so status lines such as the log path have to go to
    // stderr.
    EXPECT_EQ(piped.out, text);
    EXPECT_TRUE(Contains(piped.err, "Log file: ")) << piped.err;
}

TEST(CliExport, UsageErrorsAndUnwritableDestinations)
{
    TempDir dir;
    const std::string source = dir.File("s.db");
    MakeSource(source);
    // These combinations are refused: an export with --list or --show, an empty CSV folder path,
    // and an unknown table name; each exits 2.
    const std::vector<std::vector<std::string>> usages = {{"--list", "--csv", dir.File("c"), source},
                                                          {"--show", "t", "--sql", "-", source},
                                                          {"--csv", "", source},
                                                          {"--tables", "nope", "--sql", dir.File("x.sql"), source}};
    for (const auto& args : usages)
        EXPECT_EQ(RunCli(dir, args).exitCode, 2) << args[0];
    // The unknown table was refused before the script file was created.
    EXPECT_FALSE(fs::exists(dir.File("x.sql")));

    std::ofstream(dir.File("file")) << "not a folder";
    // A script path whose parent folder does not exist, and a regular file given as the CSV
    // folder, both exit 1 with the same message.
    for (const auto& args : std::vector<std::vector<std::string>>{{"--sql", dir.File("missing/x.sql"), source},
                                                                  {"--csv", dir.File("file"), source}})
    {
        const CliRun run = RunCli(dir, args);
        EXPECT_EQ(run.exitCode, 1) << args[1];
        EXPECT_TRUE(Contains(run.err, "nothing could be written")) << run.err;
    }
}
