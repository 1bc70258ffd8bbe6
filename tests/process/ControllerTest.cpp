/*
 * Tests the main frame's controller through a headless host: opening and scanning files, counting
 * pages, reporting bad or missing sources, stopping a running process, previewing tree items and
 * saving. Helpers build small SQLite files in a temporary directory and can run the scan worker
 * directly on the test thread. They can also swap in recording or throwing engines, so the calls
 * the controller makes and its handling of their results can be checked. HeldScan parks the worker
 * inside a log observer once parsing starts, so a test can act while a process runs. Such a test
 * must call WaitUntilScanning before acting and Release before WaitForWorker, or the worker stays
 * blocked.
 */
#include "support/SchemaFixtures.h"
#include "support/HeadlessHost.h"

#include "engine/RepairedDatabase.h"
#include "platform/TextConvert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace varnel;
using namespace varnel::test;

namespace {

// Tests compare this against both the last dialog message and the last log line once a scan has
// finished.
const std::u16string kCompleted = u"Scanning process for selected file has been completed successfully.";
// Each refused Open, preview or save shows this text, so the stop test can count three of them.
const std::u16string kPleaseWait = u"Please wait for the running process.";

// Reads the whole file as raw bytes; a path that cannot be opened gives an empty string, because
// the begin iterator then equals the end iterator at once.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const std::string& path, const std::string& bytes)
{
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete when WriteAll returns.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Decodes little-endian UTF-16 by pairing bytes low then high, so bytes 0x41 0x00 give u'A'; the
// log file is read back through this.
std::u16string FromUtf16Le(const std::string& bytes)
{
    std::u16string out;
    // The i + 1 bound drops a lone trailing byte: five bytes give two code units.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                            (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    return out;
}

// One table with one row and one index; the tests divide such a file's size by 1024 to get its
// page count.
std::string SampleDatabase(const TempDir& dir, const std::string& name = "a.db")
{
    const std::string path = dir.File(name);
    MakeSqlite3Database(path, {"CREATE TABLE t(a INTEGER PRIMARY KEY, b TEXT)", "INSERT INTO t VALUES(1,'x')",
                               "CREATE INDEX ib ON t(b)"},
                        1024);
    return path;
}

// Matches whole log lines only, so a line that merely contains the text does not count.
bool HasLine(const HeadlessHost& host, const std::u16string& line)
{
    const auto lines = host.LogLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Drives one scan step by step without the dialog: the worker runs on the test thread.
int RunScanWorker(HeadlessHost& host, const std::string& path, SourceFormat version, std::uint64_t headerOffset,
                  std::uint64_t pageSize)
{
    // Fills in what an Open would have chosen, both path forms included, so ScanWorker can be
    // called without the file dialog or a thread.
    CMainFrame& f = *host.frame;
    f.m_strSourcePathUtf8 = path;
    f.m_strSourcePath = Utf8ToUtf16(path);
    f.m_nVersion = version;
    f.m_nHeaderOffset = headerOffset;
    f.m_nPageSize = pageSize;
    // Marked running by hand as if a process had been started; the tests then check that the
    // worker leaves it not running.
    host.app.m_nProcessRunning = ProcessState::Running;
    // Returns the worker's result; both a finished scan and an unreadable source give 0 in these
    // tests.
    return f.ScanWorker();
}

// An engine that records what the controller hands it and plays back a fixed number of rows.
class RecordingEngine : public sqlite_base
{
public:
    // Records the arguments, then emits rowsToEmit rows of (i, "r" + i), so row 4 reads {"4",
    // "r4"} in the view.
    void RecoverTableRecords(std::u16string path, std::int32_t root, int columns, const char16_t* name,
                             int marker) override
    {
        // The name pointer is copied into a u16string here, so the recorded call does not depend
        // on the caller's buffer outliving it.
        calls.push_back({path, root, columns, name, marker});
        for (int i = 0; i < rowsToEmit; ++i)
            EmitRow({RecoveredValue::Integer(i), RecoveredValue::Text("r" + std::to_string(i))});
    }
    // Counts each save and reports saveResult, so a test can check both that a save happened and
    // how a failure is passed on.
    bool CreateRepairedDatabase(std::u16string) override
    {
        ++saves;
        return saveResult;
    }
    struct Call
    {
        std::u16string path;
        std::int32_t root;
        int columns;
        std::u16string name;
        int marker;
    };
    std::vector<Call> calls;
    // Rows each RecoverTableRecords call plays back; 0 gives an empty table.
    int rowsToEmit = 0;
    int saves = 0;
    // Set false to check that a failed save comes back as false from Save.
    bool saveResult = true;
};

// Adds an object item under a category, as an engine's scan does.
HTREEITEM AddObject(CMainFrame& f, HTREEITEM category, const std::u16string& label, std::intptr_t index)
{
    // The item data is the object's position in the engine's schema lists; the preview picks the
    // descriptor by it, so an index past the end selects nothing.
    const HTREEITEM item = f.m_pObjectsTree->InsertItem(label, category, InsertPos::Last);
    f.m_pObjectsTree->SetItemData(item, index);
    return item;
}

} // namespace

// A full Open of a sound file: messages, log list, log file, tree skeleton and the end state of
// the worker.
TEST(Controller, OpenOfARealSqlite3FileEndsWithTheCompletionMessage)
{
    TempDir dir;
    const std::string db = SampleDatabase(dir);
    HeadlessHost host;
    host.OpenAndScan(db);
    CMainFrame& f = *host.frame;

    const auto messages = host.dialogs.Messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().text, kCompleted);
    EXPECT_EQ(messages.back().caption, kAppTitle);
    EXPECT_EQ(messages.back().icon, MsgIcon::Information);

    const std::u16string path16 = Utf8ToUtf16(db);
    const auto lines = host.LogLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), path16 + u" File is selected for recovery....");
    EXPECT_EQ(lines[1], u" File is Parsing ");
    EXPECT_EQ(lines.back(), kCompleted);
    // The log file holds the same lines after its banner.
    const std::u16string file = FromUtf16Le(ReadAll(f.LogPath()));
    EXPECT_NE(file.find(path16 + u" File is selected for recovery....\r\n"), std::u16string::npos);
    EXPECT_NE(file.find(kCompleted + u"\r\n"), std::u16string::npos);

    // Tree skeleton and the end state of the worker.
    const CXHtmlTree& tree = *f.m_pObjectsTree;
    const HTREEITEM root = tree.GetRootItem();
    EXPECT_EQ(tree.GetItemText(root), path16);
    EXPECT_EQ(tree.GetItemData(root), kItemRoot);
    EXPECT_TRUE(tree.IsExpanded(root));
    const std::vector<HTREEITEM> categories = tree.GetChildren(root);
    // The category labels keep their two trailing spaces; the texts are compared exactly.
    const std::vector<std::pair<std::u16string, std::intptr_t>> expected = {
        {u"TABLES  ", kItemTables}, {u"INDEXES  ", kItemIndexes}, {u"VIEWS  ", kItemViews}, {u"TRIGGERS  ", kItemTriggers}};
    ASSERT_EQ(categories.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(tree.GetItemText(categories[i]), expected[i].first);
        EXPECT_EQ(tree.GetItemData(categories[i]), expected[i].second);
    }
    EXPECT_EQ(categories[0], f.m_hTablesItem);
    EXPECT_EQ(categories[3], f.m_hTriggersItem);
    EXPECT_NE(f.m_pEngine, nullptr);
    EXPECT_NE(f.m_pReader, nullptr);
    // The worker resets the chosen format to Unknown once it has finished.
    EXPECT_EQ(f.m_nVersion, SourceFormat::Unknown);
    EXPECT_FALSE(f.IsProcessRunning());
    EXPECT_FALSE(f.IsWorkerRunning());
    // The progress bar is hidden and the caption shows the source path after the scan.
    EXPECT_FALSE(f.m_wndProgress.Visible());
    EXPECT_EQ(f.m_wndCaptionBar.Text(), path16);
}

// Pages are counted from the header position on: offsets 0 and 1 both keep all 10,000 bytes (9
// pages); offset 1001 skips 1000 bytes, leaving 9000, and 9000 / 1024 = 8; offset 11 leaves 9990,
// still 9.
TEST(Controller, PageCountFollowsTheHeaderPosition)
{
    TempDir dir;
    const std::string path = dir.File("pages.bin");
    WriteAll(path, std::string(10'000, 'p'));
    const struct
    {
        std::uint64_t headerOffset;
        std::uint64_t pages;
    } cases[] = {{0, 10'000 / 1024}, {1, 10'000 / 1024}, {1001, 9'000 / 1024}, {11, 9'990 / 1024}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.headerOffset);
        HeadlessHost host;
        // Version 0: the worker still counts the pages and builds the skeleton, but makes no engine.
        EXPECT_EQ(RunScanWorker(host, path, SourceFormat::Unknown, c.headerOffset, 1024), 0);
        EXPECT_EQ(host.frame->m_nPageCount, c.pages);
        // Five items: the root plus its four categories, built even though no engine is made.
        EXPECT_EQ(host.frame->m_pObjectsTree->GetCount(), 5u);
        EXPECT_EQ(host.frame->m_pEngine, nullptr);
        EXPECT_FALSE(host.frame->IsProcessRunning());
        EXPECT_FALSE(host.dialogs.Saw(kCompleted));
    }
}

// A database carved out of a larger file: the 1000 leading bytes are not counted, so the pages are
// those of the database alone.
TEST(Controller, PageCountOfAHeaderBehind1000ForeignBytes)
{
    TempDir dir;
    const std::string plain = SampleDatabase(dir);
    const std::string db = ReadAll(plain);
    const std::string carved = dir.File("carved.db");
    WriteAll(carved, std::string(1000, '#') + db);
    HeadlessHost host;
    host.OpenAndScan(carved);
    EXPECT_EQ(host.frame->m_nPageCount, db.size() / 1024);
    EXPECT_TRUE(host.dialogs.Saw(kCompleted));
}

TEST(Controller, PageSizeZeroCannotBeParsed)
{
    TempDir dir;
    std::string bytes = ReadAll(SampleDatabase(dir));
    // Zeroes the two-byte page size field at offset 16 of the SQLite header.
    bytes[16] = bytes[17] = 0;
    // No page tells another size (with sound pages the size is taken from them).
    bytes.replace(100, bytes.size() - 100, std::string(bytes.size() - 100, 'x'));
    const std::string path = dir.File("zero.db");
    WriteAll(path, bytes);
    HeadlessHost host;
    host.OpenAndScan(path);
    const auto messages = host.dialogs.Messages();
    // A single error message, with no tree, no engine and no progress bar left behind.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, u"There is an error to open Database file");
    EXPECT_EQ(messages[0].caption, u"Can't be parsed");
    EXPECT_EQ(messages[0].icon, MsgIcon::None);
    EXPECT_EQ(host.frame->m_pObjectsTree->GetCount(), 0u);
    EXPECT_EQ(host.frame->m_pEngine, nullptr);
    EXPECT_FALSE(host.frame->IsProcessRunning());
    EXPECT_FALSE(host.frame->m_wndProgress.Visible());
}

// A missing source file is reported with the locked-file message, and the process still ends.
TEST(Controller, UnreadableSourceIsReportedAsLocked)
{
    TempDir dir;
    HeadlessHost host;
    EXPECT_EQ(RunScanWorker(host, dir.File("gone.db"), SourceFormat::Sqlite3, 1, 1024), 0);
    const auto messages = host.dialogs.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, u"The Database file used in another prog");
    EXPECT_EQ(messages[0].caption, u"File_LOCKED");
    EXPECT_FALSE(host.frame->IsProcessRunning());
}

// A cancelled file dialog leaves the tree, the log and the engine of the earlier scan as they
// were.
TEST(Controller, CancelledDialogChangesNothing)
{
    TempDir dir;
    HeadlessHost host;
    host.OpenAndScan(SampleDatabase(dir));
    const std::size_t items = host.frame->m_pObjectsTree->GetCount();
    const std::size_t lines = host.frame->m_pLogList->Count();
    host.dialogs.SetFileDialogAccepts(false);
    host.OpenAndScan(SampleDatabase(dir, "b.db"));
    EXPECT_EQ(host.frame->m_pObjectsTree->GetCount(), items);
    EXPECT_EQ(host.frame->m_pLogList->Count(), lines);
    EXPECT_NE(host.frame->m_pEngine, nullptr);
}

// A second Open clears every trace of a preview of the first file before the new scan fills the
// view again.
TEST(Controller, SecondOpenStartsFromAnEmptyState)
{
    TempDir dir;
    const std::string first = SampleDatabase(dir, "first.db");
    const std::string second = SampleDatabase(dir, "second.db");
    HeadlessHost host;
    CMainFrame& f = *host.frame;
    host.OpenAndScan(first);
    const std::size_t firstLines = f.m_pLogList->Count();
    const std::size_t firstItems = f.m_pObjectsTree->GetCount();

    // What a preview of the first file would have left behind.
    f.m_pView->InsertColumn(0, u"old column");
    host.app.m_nListColumns = 1;
    f.m_pView->AppendRow({u"old value"});
    f.m_pView->SetStatementText(u"CREATE INDEX old");
    f.m_mapTables[u"old"] = {0};
    f.m_mapTriggers[u"old"] = {0};
    f.m_vMappingColumns = {u"old"};

    host.OpenAndScan(second);
    EXPECT_EQ(f.m_pView->ColumnCount(), 0u);
    EXPECT_EQ(host.app.m_nListColumns, 0);
    EXPECT_EQ(f.m_pView->GetItemCount(), 0u);
    EXPECT_EQ(f.m_pView->StatementText(), u"");
    EXPECT_EQ(f.m_mapTables.count(u"old"), 0u);
    EXPECT_EQ(f.m_mapTriggers.count(u"old"), 0u);
    EXPECT_TRUE(f.m_vMappingColumns.empty());
    EXPECT_EQ(f.m_pObjectsTree->GetItemText(f.m_pObjectsTree->GetRootItem()), Utf8ToUtf16(second));
    EXPECT_EQ(f.m_pObjectsTree->GetCount(), firstItems); // same content, nothing left of the first tree

    // The new process writes its lines from row 0, above those of the first one.
    const auto lines = f.m_pLogList->Lines();
    EXPECT_EQ(lines[0], Utf8ToUtf16(second) + u" File is selected for recovery....");
    // Both files give the same set of lines, so the total doubles, and the first file's lines
    // start at index firstLines.
    EXPECT_EQ(lines.size(), 2 * firstLines);
    EXPECT_EQ(lines[firstLines], Utf8ToUtf16(first) + u" File is selected for recovery....");
}

// A scan held inside the engine's turn: the test decides when it may go on.
class HeldScan
{
public:
    // Notifications raised on the test thread are ignored, so the test's own log writes never
    // block.
    explicit HeldScan(HeadlessHost& host) : m_host(host), m_testThread(std::this_thread::get_id())
    {
        // Once the worker's log holds " File is Parsing ", the first such notification blocks
        // inside the observer until Release; any later one returns at once.
        m_nObserver = host.frame->m_pLogList->AddObserver([this, &host] {
            if (std::this_thread::get_id() == m_testThread)
                return;
            const auto lines = host.frame->m_pLogList->Lines();
            if (std::find(lines.begin(), lines.end(), u" File is Parsing ") == lines.end())
                return;
            std::unique_lock lock(m_mutex);
            if (m_bEntered)
                return;
            m_bEntered = true;
            m_cv.notify_all();
            // The wait gives up the mutex while blocked, so Release can take it and wake the
            // worker.
            m_cv.wait(lock, [this] { return m_bReleased; });
        });
    }
    // Removes the observer so no later log write calls back into a destroyed HeldScan.
    ~HeldScan() { m_host.frame->m_pLogList->RemoveObserver(m_nObserver); }
    void WaitUntilScanning()
    {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [this] { return m_bEntered; });
    }
    void Release()
    {
        std::lock_guard lock(m_mutex);
        m_bReleased = true;
        m_cv.notify_all();
    }

private:
    HeadlessHost& m_host;
    // Id returned by AddObserver, needed to remove the same observer again.
    int m_nObserver = 0;
    std::thread::id m_testThread;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bEntered = false;
    bool m_bReleased = false;
};

// Stop while the worker is parked: the process flag drops at once, but the worker still holds
// engine and reader until it is released.
TEST(Controller, StopDuringAScanStillEndsWithTheCompletionMessage)
{
    TempDir dir;
    HeadlessHost host;
    CMainFrame& f = *host.frame;
    HeldScan held(host);
    host.dialogs.ScriptOpenFile(SampleDatabase(dir));
    f.OnOpen();
    held.WaitUntilScanning();
    // Checked only after WaitUntilScanning, so the worker is known to be inside the scan.
    ASSERT_TRUE(f.IsProcessRunning());

    host.dialogs.ScriptAnswer(MsgResult::Yes);
    f.OnStop();
    EXPECT_TRUE(host.dialogs.Saw(u"Are you sure to stop the running process?"));
    EXPECT_FALSE(f.IsProcessRunning());
    EXPECT_TRUE(f.m_bStopRequested);

    // The stopped worker still holds the engine and the reader: Open, preview and save are refused.
    host.dialogs.ScriptOpenFile(SampleDatabase(dir, "other.db"));
    f.OnOpen();
    EXPECT_FALSE(f.OnTreeItemPreview(f.m_hTablesItem));
    EXPECT_FALSE(f.OnSave());
    const auto messages = host.dialogs.Messages();
    // Open, preview and save each refuse once, giving three wait messages.
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(), [](const auto& m) { return m.text == kPleaseWait; }), 3);
    // The refused Open left the first source's tree in place.
    EXPECT_EQ(f.m_pObjectsTree->GetItemText(f.m_pObjectsTree->GetRootItem()), f.m_strSourcePath);

    held.Release();
    f.WaitForWorker();
    // Even a stopped scan ends with the completion message once the worker runs on.
    EXPECT_EQ(host.dialogs.Messages().back().text, kCompleted);
    EXPECT_EQ(host.LogLines().back(), kCompleted);
    EXPECT_TRUE(f.m_bStopRequested) << "stays set until the next Open";
    EXPECT_FALSE(f.IsWorkerRunning());
}

// Stop while idle asks nothing; answering No while running keeps the process going and sets no
// stop request.
TEST(Controller, StopAnsweredNoOrWhileIdleChangesNothing)
{
    TempDir dir;
    HeadlessHost host;
    CMainFrame& f = *host.frame;
    f.OnStop();
    EXPECT_TRUE(host.dialogs.Messages().empty()) << "Stop asks nothing while idle";

    HeldScan held(host);
    host.dialogs.ScriptOpenFile(SampleDatabase(dir));
    f.OnOpen();
    held.WaitUntilScanning();
    host.dialogs.ScriptAnswer(MsgResult::No);
    f.OnStop();
    EXPECT_TRUE(f.IsProcessRunning());
    EXPECT_FALSE(f.m_bStopRequested);
    held.Release();
    f.WaitForWorker();
    EXPECT_FALSE(f.IsProcessRunning());
}

// A preview refused while a process runs puts the selection back on the item previewed last.
TEST(Controller, PreviewRefusedWhileRunningRestoresTheSelection)
{
    TempDir dir;
    HeadlessHost host;
    CMainFrame& f = *host.frame;
    host.OpenAndScan(SampleDatabase(dir));
    ASSERT_TRUE(host.Preview(f.m_hTablesItem));
    ASSERT_EQ(f.m_hPreviewItem, f.m_hTablesItem);

    host.app.m_nProcessRunning = ProcessState::Running;
    f.m_pObjectsTree->SelectItem(f.m_hViewsItem); // the click moved the selection
    host.dialogs.ClearMessages();
    EXPECT_FALSE(f.OnTreeItemPreview(f.m_hViewsItem));
    EXPECT_EQ(f.m_pObjectsTree->GetSelectedItem(), f.m_hTablesItem);
    EXPECT_EQ(f.m_hPreviewItem, f.m_hTablesItem);
    ASSERT_EQ(host.dialogs.Messages().size(), 1u);
    EXPECT_EQ(host.dialogs.Messages()[0].text, kPleaseWait);
    EXPECT_EQ(host.dialogs.Messages()[0].caption, kAppTitle);
    // Set back to Idle, since Running was set by hand and no worker will clear it.
    host.app.m_nProcessRunning = ProcessState::Idle;
}

// The root and a category show no rows and no statement; a category still logs its wait line but
// no completion line.
TEST(Controller, PreviewOfTheRootOrACategoryShowsNothing)
{
    TempDir dir;
    HeadlessHost host;
    CMainFrame& f = *host.frame;
    host.OpenAndScan(SampleDatabase(dir));
    for (HTREEITEM item : {f.m_pObjectsTree->GetRootItem(), f.m_hIndexesItem})
    {
        ASSERT_TRUE(host.Preview(item));
        EXPECT_FALSE(f.IsProcessRunning());
        EXPECT_FALSE(f.m_wndProgress.Visible());
        EXPECT_EQ(f.m_pView->GetItemCount(), 0u);
        EXPECT_EQ(f.m_pView->StatementText(), u"");
    }
    // The label's two trailing spaces plus the separating space give three spaces before "folder".
    EXPECT_TRUE(HasLine(host, u"Please wait while INDEXES   folder is scanning."));
    EXPECT_FALSE(HasLine(host, u"Scanning process completed for folder: INDEXES  "));
}

TEST(Controller, TablePreviewHandsTheDescriptorToTheEngine)
{
    TempDir dir;
    HeadlessHost host;
    CMainFrame& f = *host.frame;
    host.OpenAndScan(SampleDatabase(dir));
    auto engine = std::make_unique<RecordingEngine>();
    RecordingEngine& e = *engine;
    f.AttachEngine(e);
    // The expectations below show how these descriptors are read: the table name before '+',
    // columns split by '~', and the root page after '#'.
    e.m_schema.tables = {TableFromDescriptor(u"t0+a~#3"), TableFromDescriptor(u"t1+id~name< P.K >~#2"),
                         TableFromDescriptor(u"bare+#9")};
    f.m_pEngine = std::move(engine);
    const HTREEITEM t1 = AddObject(f, f.m_hTablesItem, u"t1", 1);
    const HTREEITEM bare = AddObject(f, f.m_hTablesItem, u"bare", 2);
    const HTREEITEM outOfRange = AddObject(f, f.m_hTablesItem, u"ghost", 7);

    e.rowsToEmit = 5;
    // Set beforehand to check that a table preview clears a pending stop.
    f.m_bStopRequested = true;
    ASSERT_TRUE(host.Preview(t1));
    ASSERT_EQ(e.calls.size(), 1u);
    EXPECT_EQ(e.calls[0].path, f.m_strSourcePath);
    EXPECT_EQ(e.calls[0].root, 2);
    EXPECT_EQ(e.calls[0].columns, 2);
    EXPECT_EQ(e.calls[0].name, u"t1");
    // The controller's marker for this descriptor; for "bare" it is 0.
    EXPECT_EQ(e.calls[0].marker, 11);
    EXPECT_FALSE(f.m_bStopRequested) << "a table preview clears a stop";
    EXPECT_EQ(f.m_pView->Columns(), (std::vector<std::u16string>{u"id", u"name< P.K >"}));
    EXPECT_EQ(host.app.m_nListColumns, 2);
    EXPECT_EQ(f.m_pView->GetItemCount(), 5u);
    EXPECT_EQ(f.m_pView->Row(4), (std::vector<std::u16string>{u"4", u"r4"}));
    EXPECT_TRUE(f.m_pView->IsListVisible());
    EXPECT_FALSE(f.m_pView->IsTextVisible());
    // The caption shows the table name with its row count in brackets; with no rows it is the name
    // alone.
    EXPECT_EQ(f.m_wndCaptionBar.Text(), u"t1[5]");
    const auto lines = host.LogLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], u"Please wait while t1 folder is scanning.");
    EXPECT_EQ(lines.back(), u"Scanning process completed for folder: t1");

    e.rowsToEmit = 0;
    ASSERT_TRUE(host.Preview(bare));
    EXPECT_EQ(e.calls.back().columns, 0);
    EXPECT_EQ(e.calls.back().marker, 0);
    EXPECT_EQ(e.calls.back().root, 9);
    EXPECT_EQ(f.m_pView->ColumnCount(), 0u) << "the previous table's columns are gone";
    EXPECT_EQ(f.m_wndCaptionBar.Text(), u"bare");

    // Index 7 lies past the three descriptors, so no engine call is made and the process does not
    // stay running.
    ASSERT_TRUE(host.Preview(outOfRange));
    EXPECT_EQ(e.calls.size(), 2u) << "an index outside the descriptors calls nothing";
    EXPECT_FALSE(f.IsProcessRunning());
}

TEST(Controller, StatementPreviewFollowsTheEncodingFlags)
{
    TempDir dir;
    HeadlessHost host;
    CMainFrame& f = *host.frame;
    host.OpenAndScan(SampleDatabase(dir));
    // The texts of a UTF-8 file; a UTF-16 file's texts stand in for the cases that read those.
    RecoveredSchema narrow;
    // The second index's name and text are UTF-8 bytes for é.
    narrow.indexes = {{"i0", "CREATE INDEX i0 ON t(a", {}}, {"\xC3\xA9", "CREATE INDEX \xC3\xA9 ON t(b", {}}};
    narrow.views = {{"CREATE VIEW v AS SELECT 1"}};
    RecoveredSchema wide;
    wide.indexes = {{"i0", "WIDE 0", {}}, {"\xC3\xA9", "WIDE 1", {}}};
    wide.textsFromUtf16 = true;
    const HTREEITEM index1 = AddObject(f, f.m_hIndexesItem, u"\u00e9", 1);
    const HTREEITEM view0 = AddObject(f, f.m_hViewsItem, u"v", 0);
    const HTREEITEM view5 = AddObject(f, f.m_hViewsItem, u"v5", 5);

    const struct
    {
        bool utf8, utf16;
        HTREEITEM item;
        std::u16string shown;
    } cases[] = {
        {true, false, index1, u"CREATE INDEX \u00e9 ON t(b"},
        {false, true, index1, u"WIDE 1"},
        {true, true, index1, u"CREATE INDEX \u00e9 ON t(b"},
        {false, false, index1, u""}, // UTF-16 big-endian: nothing is shown
        {true, false, view0, u"CREATE VIEW v AS SELECT 1"},
        {true, false, view5, u""},
    };
    for (const auto& c : cases)
    {
        host.app.m_bUtf8 = c.utf8;
        host.app.m_bUtf16 = c.utf16;
        // Each case loads the schema whose texts it expects: wide ones for "WIDE" results, narrow
        // ones otherwise.
        f.m_pEngine->m_schema = c.shown.starts_with(u"WIDE") ? wide : narrow;
        ASSERT_TRUE(host.Preview(c.item));
        EXPECT_EQ(f.m_pView->StatementText(), c.shown);
        EXPECT_TRUE(f.m_pView->IsTextVisible());
        EXPECT_FALSE(f.m_pView->IsListVisible());
    }
}

// Without a scan there is nothing to save; after one, SaveAll and Save each call the engine once
// and return its result.
TEST(Controller, SaveRunsTheEngineOnceNoWorkerRuns)
{
    TempDir dir;
    HeadlessHost host;
    CMainFrame& f = *host.frame;
    EXPECT_FALSE(f.OnSave()) << "no scan, nothing to save";
    host.OpenAndScan(SampleDatabase(dir));
    auto engine = std::make_unique<RecordingEngine>();
    RecordingEngine& e = *engine;
    f.AttachEngine(e);
    f.m_pEngine = std::move(engine);

    EXPECT_TRUE(host.SaveAll());
    EXPECT_EQ(e.saves, 1);
    e.saveResult = false;
    EXPECT_FALSE(host.Save());
    EXPECT_EQ(e.saves, 2);
    EXPECT_FALSE(f.IsProcessRunning());
    // After a save the output stage is back to Browsing and no process runs.
    EXPECT_EQ(host.app.m_nOutputStage, OutputStage::Browsing);
}

// An exception from the engine becomes an error message that names its text, and both the process
// and the worker end.
TEST(Controller, AFaultInsideAnEngineEndsTheProcessNotTheProgram)
{
    class ThrowingEngine : public sqlite_base
    {
    public:
        bool CreateRepairedDatabase(std::u16string) override { throw std::runtime_error("disk full"); }
    };
    TempDir dir;
    HeadlessHost host;
    CMainFrame& f = *host.frame;
    host.OpenAndScan(SampleDatabase(dir));
    f.m_pEngine = std::make_unique<ThrowingEngine>();
    EXPECT_FALSE(host.SaveAll());
    EXPECT_TRUE(host.dialogs.Saw(u"The running process stopped after an unexpected error: disk full"));
    EXPECT_FALSE(f.IsProcessRunning());
    EXPECT_FALSE(f.IsWorkerRunning());
}

// OnOpen with no scripted path: the browse is cancelled, the selected path stays empty, and OK
// then asks for a valid file.
TEST(Controller, OkAfterACancelledBrowseNeverRescansTheEarlierFile)
{
    TempDir dir;
    HeadlessHost host;
    host.OpenAndScan(SampleDatabase(dir));
    host.dialogs.ClearMessages();
    host.frame->OnOpen(); // the file-open dialog is cancelled (no path scripted), then OK
    host.frame->WaitForWorker();
    EXPECT_EQ(host.app.m_strSelectedPath, "");
    EXPECT_TRUE(host.dialogs.Saw(u"Please select valid database file."));
    // The earlier file is neither reopened nor rescanned.
    EXPECT_FALSE(host.dialogs.Saw(u"The Database file used in another prog"));
    EXPECT_FALSE(host.dialogs.Saw(kCompleted));
}

namespace {

// Save As asks where; the place chosen holds for that source only, and the default stays untouched.
TEST(Controller, SaveAsWritesWhereTheUserChose)
{
    TempDir dir;
    HeadlessHost host;
    const std::string source = SampleDatabase(dir);
    host.OpenAndScan(source);
    CMainFrame& f = *host.frame;
    f.m_pObjectsTree->SetCheck(f.m_pObjectsTree->GetRootItem(), true);

    // Nothing is scripted for the save dialog yet, so it is cancelled, but the suggested path has
    // already been recorded.
    EXPECT_FALSE(f.OnSaveAs()); // cancelled: nothing is written
    EXPECT_EQ(host.dialogs.LastSuggestedSavePath(), MakeRepairedPath(source));
    const std::string chosen = dir.File("elsewhere.db");
    host.dialogs.ScriptSaveFile(chosen);
    ASSERT_TRUE(f.OnSaveAs());
    f.WaitForWorker();
    EXPECT_TRUE(f.LastSaveResult());
    EXPECT_TRUE(std::filesystem::exists(chosen));
    // The default repaired path is left untouched when the user picks another place.
    EXPECT_FALSE(std::filesystem::exists(MakeRepairedPath(source)));
    EXPECT_EQ(f.RepairedPathUtf8(), chosen);

    // Opening a source again drops the chosen place and returns to the default path.
    host.OpenAndScan(source); // a new source: back to the default place
    EXPECT_EQ(f.RepairedPathUtf8(), MakeRepairedPath(source));
}

} // namespace
