// Save of a scanned SQLite 3 database: its log lines, the overwrite prompt, the guard of the running
// process, Stop, the output stage, the repaired path, and the safety of running recovered statements.
#include "engine/v3/RecoverySupport.h"

#include "engine/GuardedConnection.h"
#include "engine/RepairedDatabaseWriter.h"
#include "platform/TextConvert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <sqlite3.h>
#include <thread>

using namespace varnel;
using namespace varnel::test;

namespace {

// The box text both refusal paths show; the refusal test counts it to prove that each refused call
// showed it exactly once.
const std::u16string kPleaseWait = u"Please wait for the running process.";

// One object of each kind: table t with three rows, an empty table u, an index and a view on t,
// and a trigger that copies each new v of t into u.
std::vector<std::string> Sample()
{
    // The first test expects u to stay empty in the repaired file, so t's three rows must go in
    // before the trigger exists; the expected log shows triggers created last.
    return {"CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT)", "INSERT INTO t VALUES(1, 'a'), (2, 'b'), (3, 'c')",
            "CREATE TABLE u(a)",
            "CREATE INDEX iv ON t(v)",
            "CREATE VIEW w AS SELECT v FROM t",
            "CREATE TRIGGER tr AFTER INSERT ON t BEGIN INSERT INTO u VALUES(new.v); END"};
}

// The log lines from the last "Creating Database" on, without the damage report at their end.
std::vector<std::u16string> SaveLines(const HeadlessHost& host)
{
    // Every log line of the host, oldest first.
    const auto lines = host.LogLines();
    // Searching from the end finds the latest "Creating Database", so after several saves only the
    // last save's lines are returned.
    const auto start = std::find(lines.rbegin(), lines.rend(), u"Creating Database");
    // No save logged yet gives an empty result, which the refusal test checks for.
    if (start == lines.rend())
        return {};
    std::vector<std::u16string> save;
    // For a reverse iterator r, r.base() points one past the element it names, so
    // prev(start.base()) is the "Creating Database" line itself, which is kept. The filter drops
    // any "Report: " line, not only those at the end.
    std::copy_if(std::prev(start.base()), lines.end(), std::back_inserter(save),
                 [](const std::u16string& line) { return !line.starts_with(u"Report: "); });
    return save;
}

// The exact overwrite prompt for a repaired path, used both to assert on the box and to spot,
// inside a responder, the moment the save waits for an answer.
std::u16string OverwriteQuestion(const std::string& repaired)
{
    return u"The Database File " + Utf8ToUtf16(repaired) +
           u" Already exist.\n Exisitng file will be Deleted. Do you want to Continue ?";
}

// One repaired file goes through three saves: the first into a fresh path, then No and Yes answers
// once the file exists, with a preview in between.
TEST(Save, LogLinesOverwritePromptAndOutputStage)
{
    TempDir dir;
    // The repaired name puts "Repaired_" before the file name in the same folder, as the path test
    // below shows.
    const std::string source = dir.File("s.db"), repaired = dir.File("Repaired_s.db");
    // The last argument is the page size; later calls also pass the text encoding.
    MakeSqlite3Database(source, Sample(), 1024);
    HeadlessHost host;
    host.OpenAndScan(source);
    CMainFrame& f = *host.frame;

    ASSERT_TRUE(host.SaveAll());
    // The save logs its steps in a fixed order: the count of entries, each table with its inserted
    // rows, then tables, indexes, views and triggers.
    EXPECT_EQ(SaveLines(host), (std::vector<std::u16string>{
                                   u"Creating Database", u"Database have total 3 Entries", u"Table t contain 0 rows",
                                   u"Total 3 Rows inserted in table successfully", u"Table u contain 0 rows",
                                   u"Total 0 Rows inserted in table successfully", u"Database Table created successfully",
                                   u"Database Index schema created successfully", u"Database views created successfully",
                                   u"Database Triggers created successfully"}));
    // An empty string from CompareDatabases is the expected result for two databases that match.
    EXPECT_EQ(CompareDatabases(source, repaired), "");
    // Same number of schema rows, so no object was dropped or added.
    EXPECT_EQ(MasterRows(repaired).size(), MasterRows(source).size());
    // The damage report of a sound file says so plainly.
    const auto all = host.LogLines();
    EXPECT_EQ(all.back(), u"Report: the file is sound: every page was read without damage and every row was saved");
    // The report has one line per table, its fields split by " | ".
    EXPECT_NE(std::find(all.begin(), all.end(), u"Report: t | 3 | 3 | 0 | 0 | 1 | 0"), all.end());
    EXPECT_NE(std::find(all.begin(), all.end(), u"Report: integrity check of the repaired database: ok"), all.end());
    // One digest per table. Its before value is 64 characters long and matches its after value for
    // a file the save only reads.
    ASSERT_EQ(f.m_lastReport.digests.size(), 1u);
    EXPECT_EQ(f.m_lastReport.digests[0].before.size(), 64u);
    EXPECT_EQ(f.m_lastReport.digests[0].before, f.m_lastReport.digests[0].after);
    // The progress range is the three counted entries; the bar is hidden and the list view emptied
    // once the save ends.
    EXPECT_EQ(f.m_wndProgress.Upper(), 3u);
    EXPECT_FALSE(f.m_wndProgress.Visible());
    EXPECT_EQ(f.m_pView->GetItemCount(), 0u);
    // The output stage returns to Browsing and the process flag is cleared, so later commands are
    // not refused.
    EXPECT_EQ(host.app.m_nOutputStage.load(), OutputStage::Browsing);
    EXPECT_FALSE(f.IsProcessRunning());

    // A preview after the save lists the rows and writes nothing into the repaired file.
    ASSERT_TRUE(host.Preview(host.FindItem(kItemTables, u" t")));
    EXPECT_EQ(f.m_pView->GetItemCount(), 3u);
    // The repaired file still has its counts from the save: a preview only reads.
    EXPECT_EQ(ReadTable(repaired, "t").size(), 3u);
    EXPECT_EQ(ReadTable(repaired, "u").size(), 0u);

    // The repaired file exists now: No keeps it as it is and ends the save with false.
    {
        // A marker row written into u directly. A No answer must leave it, shown by the byte
        // compare, and a Yes answer must remove it, shown by u being empty again.
        sqlite3* db = nullptr;
        sqlite3_open(repaired.c_str(), &db);
        sqlite3_exec(db, "INSERT INTO u VALUES('marker')", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    // Byte snapshot taken before the No answer, compared after it.
    const std::string before = ReadFileBytes(repaired);
    host.dialogs.ClearMessages();
    // The scripted answer is used by the next message box, which here is the overwrite question.
    host.dialogs.ScriptAnswer(MsgResult::No);
    EXPECT_FALSE(host.SaveAll());
    // One box only: the question. No success or error box follows a No.
    ASSERT_EQ(host.dialogs.Messages().size(), 1u);
    EXPECT_EQ(host.dialogs.Messages()[0].text, OverwriteQuestion(repaired));
    EXPECT_EQ(host.dialogs.Messages()[0].buttons, MsgButtons::YesNo);
    EXPECT_EQ(ReadFileBytes(repaired), before);
    // The rows are counted before the question.
    EXPECT_EQ(SaveLines(host), (std::vector<std::u16string>{u"Creating Database", u"Database have total 3 Entries"}));
    // Answering No still returns the stage to Browsing.
    EXPECT_EQ(host.app.m_nOutputStage.load(), OutputStage::Browsing);

    // Yes replaces it with a fresh copy.
    host.dialogs.ScriptAnswer(MsgResult::Yes);
    // Yes writes a fresh copy rather than adding to the old file: the marker row is gone and the
    // files compare equal.
    EXPECT_TRUE(host.SaveAll());
    EXPECT_EQ(CompareDatabases(source, repaired), "");
    EXPECT_EQ(ReadTable(repaired, "u").size(), 0u);
}

// The selection check runs before any question and before any log line.
TEST(Save, NothingTickedIsRefusedBeforeAnyQuestion)
{
    TempDir dir;
    const std::string source = dir.File("s.db"), repaired = dir.File("Repaired_s.db");
    MakeSqlite3Database(source, Sample(), 1024);
    // An existing repaired file means a save that got past the selection check would ask the
    // overwrite question.
    WriteFileBytes(repaired, "an earlier repaired database");
    HeadlessHost host;
    host.OpenAndScan(source);
    host.dialogs.ClearMessages();
    // Every yes/no box is answered Yes, so only the selection check can stop this save.
    host.dialogs.SetYesNoPolicy(MsgResult::Yes);
    EXPECT_FALSE(host.Save());
    // The refusal is the only box shown, so the overwrite question was never asked.
    ASSERT_EQ(host.dialogs.Messages().size(), 1u);
    EXPECT_EQ(host.dialogs.Messages()[0].text, u"Nothing is ticked. Tick the tables, indexes, views or triggers to save.");
    // The existing file is left byte for byte.
    EXPECT_EQ(ReadFileBytes(repaired), "an earlier repaired database");
    // Nothing was logged, not even "Creating Database".
    EXPECT_TRUE(SaveLines(host).empty());
}

// One refused row costs only that row. The rest of its table and the tables after it are still
// written.
TEST(Save, ARowTheRepairedTableRefusesCostsThatRowOnly)
{
    TempDir dir;
    const std::string source = dir.File("s.db"), repaired = dir.File("Repaired_s.db");
    MakeSqlite3Database(source,
                        {"CREATE TABLE un(id INTEGER PRIMARY KEY, a TEXT UNIQUE)",
                         "INSERT INTO un VALUES(1, 'key-A'), (2, 'key-B'), (3, 'key-C')", "CREATE TABLE later(x)",
                         "INSERT INTO later VALUES(1)"},
                        1024);
    // Damage makes row 2's key equal to row 1's: the repaired table's UNIQUE constraint refuses it.
    const std::size_t at = ReadFileBytes(source).find("key-B");
    ASSERT_NE(at, std::string::npos);
    PatchFile(source, at + 4, "A");

    HeadlessHost host;
    host.OpenAndScan(source);
    ASSERT_TRUE(host.SaveAll());
    const auto rows = ReadTable(repaired, "un");
    // Rows 1 and 3 remain in rowid order; row 2 is the one the UNIQUE index refused.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0].integer, 1);
    EXPECT_EQ(rows[1][0].integer, 3);
    // The table after the failing one is still written, so the error did not end the save.
    EXPECT_EQ(ReadTable(repaired, "later").size(), 1u);
    const auto lines = SaveLines(host);
    // The library's own error text is logged as it is.
    EXPECT_NE(std::find(lines.begin(), lines.end(), u"UNIQUE constraint failed: un.a"), lines.end());
    // The inserted count leaves out the refused row: 2, not 3.
    EXPECT_NE(std::find(lines.begin(), lines.end(), u"Total 2 Rows inserted in table successfully"), lines.end());
}

// Runs once in a UTF-8 file and once in a UTF-16le file, since the damaged text is stored
// differently in each.
TEST(Save, ATableWhoseStatementIsDamagedKeepsItsRows)
{
    for (const char* encoding : {"UTF-8", "UTF-16le"})
    {
        SCOPED_TRACE(encoding);
        TempDir dir;
        const std::string clean = dir.File("clean.db"), source = dir.File("s.db"), repaired = dir.File("Repaired_s.db");
        // The column named "b b" needs quoting, so the fallback column list must keep its quotes.
        MakeSqlite3Database(clean,
                            {"CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT, \"b b\" BLOB)",
                             "INSERT INTO t VALUES(5, 'five', x'00ff'), (-1, '0012', NULL), (9, NULL, x'')"},
                            1024, encoding);
        // One byte of the statement's type name is damaged: the library cannot run the text any more.
        std::string bytes = ReadFileBytes(clean);
        // In UTF-16le each ASCII letter is followed by a zero byte, so the search text has 12
        // bytes. The explicit length keeps the embedded zeros, which a plain literal would stop
        // at.
        const std::string text = std::string(encoding) == "UTF-8" ? "v TEXT" : std::string("v\0 \0T\0E\0X\0T\0", 12);
        // This finds the first place these bytes occur in the file, which is in the stored
        // statement.
        const std::size_t at = bytes.find(text);
        ASSERT_NE(at, std::string::npos);
        // Offset 3 of "v TEXT" is its E. In the 12-byte form E is character 3, at byte 6, its low
        // byte coming first.
        bytes[at + (text.size() == 6 ? 3 : 6)] = '\x01'; // the E (its low byte in UTF-16)
        WriteFileBytes(source, bytes);

        HeadlessHost host;
        host.OpenAndScan(source);
        ASSERT_TRUE(host.SaveAll());
        // Equal to the clean file with every value as stored. This covers a negative key, the text
        // '0012', an empty blob and NULLs, so the column list without types keeps the values
        // unchanged.
        EXPECT_EQ(CompareDatabases(clean, repaired), ""); // every row, every value as stored
        const auto lines = SaveLines(host);
        // Exactly one "Error: " line: the failed statement. The fallback has its own line, checked
        // next.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::u16string& l) { return l.rfind(u"Error: ", 0) == 0; }),
                  1);
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            u"Table t was created from its column list without types: its recovered statement could not "
                            u"be run"),
                  lines.end());
        EXPECT_NE(std::find(lines.begin(), lines.end(), u"Total 3 Rows inserted in table successfully"), lines.end());
    }
}

// Two refusals: with no scanned database, and while another process runs.
TEST(Save, RefusedWithoutAScanAndWhileAProcessRuns)
{
    {
        HeadlessHost host;
        // A fresh host has scanned nothing, so OnSave returns false and shows its message.
        EXPECT_FALSE(host.frame->OnSave());
        EXPECT_TRUE(host.dialogs.Saw(u"There is no scanned database to save. Open a database file first."));
    }
    TempDir dir;
    const std::string source = dir.File("s.db"), repaired = dir.File("Repaired_s.db");
    MakeSqlite3Database(source, Sample(), 1024);
    HeadlessHost host;
    host.OpenAndScan(source);
    CMainFrame& f = *host.frame;
    CXHtmlTree& tree = *f.m_pObjectsTree;
    // Ticks the root item so the save has something to write.
    tree.SetCheck(tree.GetRootItem(), true);
    // An existing repaired file makes the save stop at the overwrite question, which gives the
    // responder a point where the save is still running.
    WriteFileBytes(repaired, "old");

    // While the save waits for the overwrite answer, Save and a preview are refused.
    bool saveRefused = false, previewRefused = false;
    // The responder answers every box. While the overwrite question is open, it calls Save and a
    // preview again. Each must be refused with the please-wait box, which this responder also
    // answers Yes.
    host.dialogs.SetResponder([&](const MessageBoxRequest& request) {
        if (request.text == OverwriteQuestion(repaired))
        {
            saveRefused = !f.OnSave();
            previewRefused = !f.OnTreeItemPreview(host.FindItem(kItemTables, u" t"));
        }
        return MsgResult::Yes;
    });
    // OnSave returns true when the save starts. The result is read only after WaitForWorker has
    // returned.
    ASSERT_TRUE(f.OnSave());
    f.WaitForWorker();
    EXPECT_TRUE(f.LastSaveResult());
    EXPECT_TRUE(saveRefused);
    EXPECT_TRUE(previewRefused);
    const auto messages = host.dialogs.Messages();
    // Two please-wait boxes: one from the refused Save and one from the refused preview.
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(), [](const auto& m) { return m.text == kPleaseWait; }), 2);
    EXPECT_EQ(CompareDatabases(source, repaired), "");

    // Save is refused while a preview runs, too.
    host.app.m_nProcessRunning = ProcessState::Running;
    host.dialogs.ClearMessages();
    EXPECT_FALSE(f.OnSave());
    EXPECT_TRUE(host.dialogs.Saw(kPleaseWait));
    host.app.m_nProcessRunning = ProcessState::Idle;
}

// Stop during row writing ends the save with false, keeps the earlier repaired file and leaves no
// temporary file.
TEST(Save, AStoppedSaveKeepsTheEarlierFileAndSaysStopped)
{
    TempDir dir;
    const std::string source = dir.File("s.db"), repaired = dir.File("Repaired_s.db");
    // 20000 rows in big, so the progress position passes 1000 while rows are still being written
    // and a stop lands part way through.
    MakeSqlite3Database(source,
                        {"CREATE TABLE big(id INTEGER PRIMARY KEY, v TEXT)",
                         "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<20000) "
                         "INSERT INTO big SELECT x, 'v' || x FROM c",
                         "CREATE TABLE small(a)", "INSERT INTO small VALUES(1)", "CREATE VIEW vw AS SELECT a FROM small"},
                        1024);
    WriteFileBytes(repaired, "an earlier repaired database");
    HeadlessHost host;
    host.OpenAndScan(source);
    CMainFrame& f = *host.frame;
    // Both the overwrite question and the stop confirmation are answered Yes.
    host.dialogs.SetYesNoPolicy(MsgResult::Yes); // replace it; "Are you sure to stop ...?"
    bool stopped = false;
    std::thread stopper;
    std::uint64_t writtenWhenAsked = 0, writtenWhenAnswered = 0;
    // While the confirmation is open, the row count is read after 20 ms, which lets a statement
    // already under way finish, and again 100 ms later. Equal counts show writing is held while
    // the question is open.
    host.dialogs.SetResponder([&](const MessageBoxRequest& request) {
        if (request.text == u"Are you sure to stop the running process?")
        {
            // Nothing more is written while the question is open (a statement under way may end).
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // The count is read from the responder's thread while the save runs elsewhere.
            writtenWhenAsked = f.m_nRowsWritten;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            writtenWhenAnswered = f.m_nRowsWritten;
        }
        return MsgResult::Yes;
    });
    // The observer runs on each progress change. The stopped flag makes it fire once, and only
    // when the position is at least 1000 and the stage is WritingRepaired, so the stop hits
    // writing rather than counting.
    const int id = f.m_wndProgress.AddObserver([&] {
        if (!stopped && f.m_wndProgress.Pos() >= 1000 && f.IsProcessRunning() && host.app.m_nOutputStage == OutputStage::WritingRepaired)
        {
            stopped = true;
            // OnStop runs on its own thread, as a click would. The thread captures f by reference
            // and is joined below.
            stopper = std::thread([&f] { f.OnStop(); }); // the user's click, on another thread
        }
    });
    f.m_pObjectsTree->SetCheck(f.m_pObjectsTree->GetRootItem(), true);
    ASSERT_TRUE(f.OnSave());
    f.WaitForWorker();
    // Joined before any ASSERT. An early return with a joinable std::thread would end the program
    // in the thread's destructor, and the observer may never have fired.
    if (stopper.joinable())
        stopper.join();
    f.m_wndProgress.RemoveObserver(id);
    ASSERT_TRUE(stopped);
    EXPECT_FALSE(f.LastSaveResult());
    EXPECT_TRUE(f.m_bSaveStopped.load());
    // Unsigned difference: 0 means no row was written between the two reads.
    EXPECT_EQ(writtenWhenAnswered - writtenWhenAsked, 0u);
    // The earlier bytes survive, so a stopped save never replaced the file.
    EXPECT_EQ(ReadFileBytes(repaired), "an earlier repaired database");
    const auto lines = SaveLines(host);
    EXPECT_EQ(lines.back(), u"The save was stopped: the repaired database was not written");
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::u16string& l) { return l.find(u"successfully") != std::u16string::npos; }), 0);
    // No name containing ".tmp-" is left in the folder, so the partial output was removed.
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
    // The stop request is cleared when the save ends, so the next process is not stopped at once.
    EXPECT_FALSE(f.m_bStopRequested.load());
    EXPECT_EQ(host.app.m_nOutputStage.load(), OutputStage::Browsing);
}

TEST(Save, RepairedPathSplitsAtTheLastSeparator)
{
    // "Repaired_" goes in after the last '/' or '\\', whichever comes later. For "dir\\sub/app.db"
    // the split is at '/', giving "dir\\sub/Repaired_app.db". Without a separator the whole name
    // gets the prefix. A trailing separator leaves an empty name, giving "/trailing/Repaired_".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"C:\\data\\app.db", "C:\\data\\Repaired_app.db"},
        {"app.db", "Repaired_app.db"},
        {"/home/user/db/app.sqlite", "/home/user/db/Repaired_app.sqlite"},
        {"/mixed\\dir/name\\app.db", "/mixed\\dir/name\\Repaired_app.db"},
        {"dir\\sub/app.db", "dir\\sub/Repaired_app.db"},
        {"/trailing/", "/trailing/Repaired_"},
    };
    for (const auto& [source, repaired] : cases)
    {
        EXPECT_EQ(MakeRepairedPath(source), repaired);
        // The UTF-16 form gives the same split.
        EXPECT_EQ(MakeRepairedPath(Utf8ToUtf16(source)), Utf8ToUtf16(repaired));
    }
}

// One statement for ExecRecovered, with the kind it is passed as and whether it must run.
struct GuardCase
{
    // A null sql stands for the ATTACH built at run time from the temporary folder.
    const char* sql;
    RecoveredStatementKind kind;
    bool runs;
};

TEST(Save, GuardRunsOnlyTheStatementExpected)
{
    TempDir dir;
    const std::string evil = dir.File("evil.db");
    // If this ATTACH ran, the library would open a file at this path in the temporary folder; the
    // test checks that none appears there.
    const std::string attach = "ATTACH '" + evil + "' AS e";
    // Statements are refused when a second statement follows, when the kind passed does not match,
    // for a temp schema, for CREATE TABLE AS and for writes to sqlite_master. A trailing comment
    // and a trigger body that writes another table are accepted.
    const std::vector<GuardCase> cases = {
        {"CREATE TABLE a(x, y)", RecoveredStatementKind::CreateTable, true},
        {"CREATE TABLE b(x); DROP TABLE a", RecoveredStatementKind::CreateTable, false},
        {"CREATE TABLE b(x); ATTACH 'x' AS e", RecoveredStatementKind::CreateTable, false},
        {"CREATE TABLE b2(x); -- a comment after it is fine", RecoveredStatementKind::CreateTable, true},
        // UNIQUE and PRIMARY KEY constraints bring the library's own indexes.
        {"CREATE TABLE uq(x UNIQUE, y, z, PRIMARY KEY(y, z))", RecoveredStatementKind::CreateTable, true},
        {nullptr, RecoveredStatementKind::CreateTable, false}, // the ATTACH
        {"PRAGMA writable_schema=ON", RecoveredStatementKind::CreateTable, false},
        {"CREATE TABLE temp.c(x)", RecoveredStatementKind::CreateTable, false},
        {"CREATE TABLE d AS SELECT * FROM a", RecoveredStatementKind::CreateTable, false},
        {"DROP TABLE a", RecoveredStatementKind::CreateTable, false},
        {"CREATE INDEX ia ON a(x)", RecoveredStatementKind::CreateTable, false},
        {"CREATE INDEX ia ON a(x)", RecoveredStatementKind::CreateIndex, true},
        {"CREATE VIEW v AS SELECT x FROM a", RecoveredStatementKind::CreateView, true},
        {"CREATE TEMP TRIGGER tt AFTER INSERT ON a BEGIN SELECT 1; END", RecoveredStatementKind::CreateTrigger, false},
        {"INSERT INTO a VALUES(1, 2)", RecoveredStatementKind::Insert, true},
        {"INSERT INTO sqlite_master VALUES('table','z','z',0,'')", RecoveredStatementKind::Insert, false},
        {"DELETE FROM a", RecoveredStatementKind::Insert, false},
        {"UPDATE a SET x = 2", RecoveredStatementKind::Insert, false},
        {"SELECT load_extension('x')", RecoveredStatementKind::Expression, false},
        // A trigger whose body writes another table is a sound object of the schema.
        {"CREATE TRIGGER tm AFTER DELETE ON a BEGIN DELETE FROM b2; END", RecoveredStatementKind::CreateTrigger, true},
    };
    // One connection runs every case in turn, so whatever is refused must leave nothing behind for
    // the final name check.
    GuardedConnection db;
    std::string error;
    ASSERT_TRUE(db.Open(dir.File("guarded.db"), error)) << error;
    for (const GuardCase& c : cases)
    {
        const std::string sql = c.sql ? c.sql : attach;
        SCOPED_TRACE(sql);
        error.clear();
        // On a mismatch the error text is printed with the failure.
        EXPECT_EQ(db.ExecRecovered(sql, c.kind, error), c.runs) << error;
    }
    db.Close();
    EXPECT_FALSE(std::filesystem::exists(evil));
    // What ran is there; nothing refused left a trace.
    std::vector<std::string> names;
    // Schema rows of the guarded file, in the order they were created.
    for (const MasterRow& o : MasterRows(dir.File("guarded.db")))
        names.push_back(o.name);
    // Only the accepted statements left objects, plus the two indexes the library makes for uq's
    // UNIQUE column and its two-column primary key. b is absent, so neither half of a refused
    // statement pair ran, and ia appears once.
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b2", "uq", "sqlite_autoindex_uq_1", "sqlite_autoindex_uq_2", "ia",
                                               "v", "tm"}));
}

// Statements from a hand-edited (hostile) schema: only the sound objects reach the repaired file and
// no other file is written.
TEST(Save, HostileSchemaTextsWriteNoOtherFile)
{
    TempDir dir;
    const std::string source = dir.File("h.db"), repaired = dir.File("Repaired_h.db");
    const std::string evil = dir.File("evil");
    // The doubled single quotes are needed because this text is placed inside the sql='...'
    // literal of an UPDATE. The stored schema text then holds plain quotes, e.g. ATTACH
    // '<dir>/evil2.db' AS e2.
    const auto attach = [&](int n) { return "ATTACH ''" + evil + std::to_string(n) + ".db'' AS e" + std::to_string(n); };
    MakeSqlite3Database(source,
                        {"CREATE TABLE t(a)", "INSERT INTO t VALUES(1), (2)",
                         // A quoted table name that looks like a second statement is only a name.
                         "CREATE TABLE \"x); ATTACH 'evil.db' AS e; --\"(c)",
                         "INSERT INTO \"x); ATTACH 'evil.db' AS e; --\" VALUES('kept')",
                         "CREATE VIEW v AS SELECT a FROM t", "CREATE VIEW v2 AS SELECT a FROM t",
                         "CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT 1; END",
                         "CREATE TABLE ctas(a)"},
                        1024);
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(source.c_str(), &db), SQLITE_OK);
        const std::string edits =
            "PRAGMA writable_schema=ON;"
            "UPDATE sqlite_master SET sql='CREATE VIEW v AS SELECT a FROM t; " + attach(2) + "; CREATE TABLE e2.z(a)' "
            "WHERE name='v';"
            "UPDATE sqlite_master SET sql='CREATE VIEW v2 AS SELECT a FROM t; PRAGMA writable_schema=ON' WHERE name='v2';"
            "UPDATE sqlite_master SET sql='CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT 1; END; " + attach(3) +
            "' WHERE name='tr';"
            "UPDATE sqlite_master SET sql='CREATE TABLE ctas AS SELECT 1 AS a FROM (SELECT 1)' WHERE name='ctas';";
        char* err = nullptr;
        ASSERT_EQ(sqlite3_exec(db, edits.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
        sqlite3_close(db);
    }

    HeadlessHost host;
    host.OpenAndScan(source);
    // The scan still lists both views although their texts were rewritten.
    ASSERT_EQ(host.Labels(kItemViews).size(), 2u);
    ASSERT_TRUE(host.SaveAll());
    // No attach target exists, neither in the temporary folder nor under the relative name
    // "evil.db" in the working directory.
    for (int n = 1; n <= 3; ++n)
        EXPECT_FALSE(std::filesystem::exists(evil + std::to_string(n) + ".db"));
    EXPECT_FALSE(std::filesystem::exists(dir.File("evil.db")));
    EXPECT_FALSE(std::filesystem::exists("evil.db"));

    std::vector<std::string> created;
    // Type and name of each schema row in the repaired file.
    for (const MasterRow& o : MasterRows(repaired))
        created.push_back(o.type + " " + o.name);
    // The table made from a query is refused as such and made from its column list instead.
    EXPECT_EQ(created, (std::vector<std::string>{"table t", "table x); ATTACH 'evil.db' AS e; --",
                                                 "table ctas AS SELECT 1 AS a FROM"}));
    EXPECT_EQ(ReadTable(repaired, "t").size(), 2u);
    // The row of the table with the quoted name is saved.
    EXPECT_EQ(ReadTable(repaired, "x); ATTACH 'evil.db' AS e; --").size(), 1u);
    const auto lines = host.LogLines();
    // Three texts hold a second statement: v, v2 and tr. ctas is a single statement, so it is not
    // among them.
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         u"Error: the recovered text holds more than one statement; it was not run"),
              3);
}

} // namespace
