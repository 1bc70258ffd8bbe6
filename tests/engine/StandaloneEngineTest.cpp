// The engine driven without the process layer: a plain events object, a layout and values are all it
// needs to scan, browse and save.
#include "engine/v3/sqlite_ver3.h"
#include "engine/v3/RecoverySupport.h"
#include "platform/TextConvert.h"
#include "support/FileBytes.h"
#include "support/HeadlessHost.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace varnel;
using namespace varnel::test;

namespace {

// Records what the engine reports instead of showing it: every message box answers Yes, a stop is
// never requested, pausing never waits, and the progress upper bound starts at 100.
class RecordingEvents : public EngineEvents
{
public:
    void AppendLogLine(const std::u16string& text) override { lines.push_back(text); }
    void DamageFound(std::uint64_t page, const std::u16string& line) override { damage.push_back({page, line}); }
    MsgResult ShowMessage(const std::u16string& text, const std::u16string&, MsgButtons, MsgIcon) override
    {
        boxes.push_back(text);
        return MsgResult::Yes;
    }
    void ShowMessageOnce(const std::u16string& text, const std::u16string&, MsgIcon) override { boxes.push_back(text); }
    void SendProgressRange(std::uint64_t upper) override { progressUpper = upper; }
    void SendProgressPos(std::uint64_t) override {}
    std::uint64_t ProgressUpper() const override { return progressUpper; }
    bool StopRequested() const override { return false; }
    void WaitWhilePaused() const override {}
    OutputStage CurrentOutputStage() const override { return stage; }
    // Each stage set is kept in order, so a test can see that a save passed through a stage it has
    // since left.
    void SetOutputStage(OutputStage value) override
    {
        stage = value;
        stagesSeen.push_back(value);
    }
    void ShowRecoveredRow(const RecoveredRow& row, const std::vector<int>&) override { shown.push_back(row); }
    EngineOptions Options() const override { return options; }
    SaveSelection SelectionToSave() const override { return selection; }
    SaveCounters& Counters() override { return counters; }

    std::vector<std::u16string> lines;
    std::vector<std::pair<std::uint64_t, std::u16string>> damage;
    std::vector<std::u16string> boxes;
    std::vector<RecoveredRow> shown;
    std::vector<OutputStage> stagesSeen;
    std::uint64_t progressUpper = 100;
    OutputStage stage = OutputStage::Browsing;
    EngineOptions options;
    SaveSelection selection;
    SaveCounters counters;
};

// A SQLite 3 engine over source (1024-byte pages) whose events save to out.db beside it.
struct EngineOver
{
    // Options point the save at out.db beside the test files, and the host is attached to the
    // source's reader with the 1024-byte layout and a page count of FileSize / 1024.
    EngineOver(const TempDir& dir, const std::string& source) : reader(CreateSourceReader(source))
    {
        events.options.m_strSourcePathUtf8 = source;
        events.options.m_strRepairedPathUtf8 = dir.File("out.db");
        events.options.m_bFullReport = false;
        engine.m_bUtf8 = true;
        // Nothing is attached when the reader cannot be created; every test asserts run.reader
        // before going on.
        if (reader)
            engine.m_host.Attach(&events, {reader.get(), 0, 1024, reader->FileSize() / 1024});
    }
    std::unique_ptr<Reader> reader;
    RecordingEvents events;
    sqlite_ver3 engine;
};

} // namespace

TEST(StandaloneEngine, ScansBrowsesAndSavesThroughItsEventsOnly)
{
    TempDir dir;
    const std::string source = dir.File("s.db");
    MakeSqlite3Database(source, {"CREATE TABLE t(a INTEGER PRIMARY KEY, b TEXT)", "INSERT INTO t VALUES(1,'one')",
                                 "INSERT INTO t VALUES(2,'two')", "CREATE INDEX ib ON t(b)"},
                        1024);
    EngineOver run(dir, source);
    ASSERT_TRUE(run.reader);
    RecordingEvents& events = run.events;
    sqlite_ver3& engine = run.engine;

    // The path argument is left empty; the file reaches the engine only through the attached
    // reader.
    engine.ScanFile(u"");
    ASSERT_TRUE(engine.m_bObjectsListed);
    EXPECT_FALSE(engine.m_schema.textsFromUtf16);
    // Two DDL entries: the table and its index.
    EXPECT_EQ(engine.m_nDdlCount, 2);
    // Encoding 1 is UTF-8 in the SQLite 3 header's numbering.
    EXPECT_EQ(engine.m_host.m_layout.m_nTextEncoding, 1);
    EXPECT_EQ(engine.m_host.m_layout.m_nUsableSize, 1024u);
    ASSERT_EQ(engine.m_schema.tables.size(), 1u);
    EXPECT_TRUE(events.boxes.empty());

    // Browsing: the rows go to the events, none to a writer.
    engine.RecoverTableRecords(u"", static_cast<std::int32_t>(RootPageOf(source, "t")), 2, u"t", 10);
    ASSERT_EQ(events.shown.size(), 2u);
    EXPECT_EQ(events.shown[1][1].bytes, "two");

    // Saving what the selection names, where the options say.
    events.shown.clear();
    // The selection names the first table and the first index by position.
    events.selection.m_vTables = {0};
    events.selection.m_vIndexes = {0};
    ASSERT_TRUE(engine.CreateRepairedDatabase(u""));
    EXPECT_TRUE(events.shown.empty()) << "a save hands no row to the list";
    // After the save the stage is back to Browsing, while stagesSeen shows that WritingRepaired
    // was entered on the way.
    EXPECT_EQ(events.stage, OutputStage::Browsing);
    EXPECT_NE(std::find(events.stagesSeen.begin(), events.stagesSeen.end(), OutputStage::WritingRepaired), events.stagesSeen.end());
    EXPECT_TRUE(engine.m_host.m_saveResult.m_bWriteRan);
    ASSERT_EQ(engine.m_host.m_saveResult.m_vSummary.size(), 1u);
    // Both source rows went into the saved table.
    EXPECT_EQ(engine.m_host.m_saveResult.m_vSummary[0].inserted, 2u);
    EXPECT_EQ(CompareDatabases(source, dir.File("out.db")), "");
    EXPECT_EQ(ListedNames(dir.File("out.db"), "index"), (std::vector<std::string>{"ib"}));
}

// Damage met while a table is saved comes as events naming the page, each with the line that is logged
// for it; the table's summary counts the pages of those events, not what other lines happen to say.
TEST(StandaloneEngine, DamageReachesTheReportAsEventsWithTheirPages)
{
    TempDir dir;
    const std::string source = dir.File("s.db");
    std::vector<std::string> statements{"CREATE TABLE t(a INTEGER PRIMARY KEY, b TEXT)"};
    for (int i = 1; i <= 120; ++i)
        statements.push_back("INSERT INTO t VALUES(" + std::to_string(i) + ", '" + std::string(40, 'x') + "')");
    MakeSqlite3Database(source, statements, 1024);
    // The table's root is page 2, an interior page; its first leaf becomes a page of another kind.
    constexpr std::uint32_t kLeaf = 3;
    std::string bytes = ReadFileBytes(source);
    // 0x0A is the type byte of an index leaf; page n starts at (n - 1) * 1024, so this is page 3's
    // first byte.
    bytes[(kLeaf - 1) * 1024] = 0x0A;
    WriteFileBytes(source, bytes);

    EngineOver run(dir, source);
    ASSERT_TRUE(run.reader);
    RecordingEvents& events = run.events;
    sqlite_ver3& engine = run.engine;
    engine.ScanFile(u"");
    ASSERT_EQ(engine.m_schema.tables.size(), 1u);
    // Events from the scan are cleared, so only the save's damage and log lines are checked.
    events.damage.clear();
    events.lines.clear();
    events.selection.m_vTables = {0};
    ASSERT_TRUE(engine.CreateRepairedDatabase(u""));

    ASSERT_FALSE(events.damage.empty());
    EXPECT_EQ(events.damage[0].first, kLeaf);
    for (const auto& [page, line] : events.damage)
        EXPECT_NE(std::find(events.lines.begin(), events.lines.end(), line), events.lines.end()) << "each damage is logged";
    ASSERT_EQ(engine.m_host.m_saveResult.m_vSummary.size(), 1u);
    const SavedTableSummary& summary = engine.m_host.m_saveResult.m_vSummary[0];
    EXPECT_EQ(summary.pagesDamaged, 1u);
    ASSERT_FALSE(summary.damage.empty());
    // The summary keeps the event's line converted to UTF-8.
    EXPECT_EQ(summary.damage[0], Utf16ToUtf8(events.damage[0].second));

    // A line that only mentions a page is no damage.
    engine.m_host.m_damageTally.Begin();
    engine.m_host.AppendLogLine(u"Page 5 is mentioned");
    engine.m_host.ReportDamage(0, u"Damage on no page");
    engine.m_host.ReportDamage(7, u"Page 7 is damaged");
    engine.m_host.ReportDamage(7, u"Page 7 again");
    const TallyResult tally = engine.m_host.m_damageTally.End();
    EXPECT_EQ(tally.pagesDamaged, 1u);
    EXPECT_EQ(tally.reasons, (std::vector<std::string>{"Page 7 is damaged", "Page 7 again"}));
}
