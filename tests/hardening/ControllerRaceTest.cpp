// Commands from the test thread (standing in for the UI thread) while a scan, preview or save worker
// runs: refusals, Stop at any moment, and the models read while the worker fills them. Meant for the
// ThreadSanitizer build as much as for the plain one: every run must end with no worker left and the
// process idle.
#include "support/RecoveryDrivers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

using namespace varnel;
using namespace varnel::test;

namespace {

std::string LargeDatabase(const TempDir& dir)
{
    const std::string path = dir.File("race.db");
    MakeSqlite3Database(path,
                        {"CREATE TABLE many(id INTEGER PRIMARY KEY, t TEXT, r REAL)",
                         "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<20000) "
                         "INSERT INTO many SELECT x, printf('row %d', x), x * 0.5 FROM c",
                         "CREATE TABLE few(a, b)", "INSERT INTO few VALUES(1, 2)", "CREATE INDEX few_a ON few(a)"},
                        1024);
    return path;
}

// The table item whose label, without the blanks the engines keep, is name.
HTREEITEM FindTable(const HeadlessHost& host, const std::u16string& name)
{
    for (std::u16string label : host.Labels(kItemTables))
    {
        const HTREEITEM item = host.FindItem(kItemTables, label);
        label.erase(0, label.find_first_not_of(u' '));
        label.erase(label.find_last_not_of(u' ') + 1);
        if (label == name)
            return item;
    }
    return 0;
}

// Reads every model the way a front end does while a worker may write them.
std::size_t ReadModels(HeadlessHost& host)
{
    CMainFrame& f = *host.frame;
    std::size_t seen = f.m_pView->GetItemCount() + f.m_pView->ColumnCount() + f.m_pLogList->Lines().size();
    seen += f.m_wndProgress.Pos() + f.m_wndCaptionBar.Text().size();
    const CXHtmlTree& tree = *f.m_pObjectsTree;
    for (HTREEITEM category : tree.GetChildren(tree.GetRootItem()))
        seen += tree.GetChildren(category).size();
    return seen;
}

// Keeps poking the controller until no worker runs. A command that lands just after a worker ended is
// accepted and starts the next worker, as it would for a user.
void PokeUntilIdle(HeadlessHost& host, HTREEITEM item, bool stop)
{
    CMainFrame& f = *host.frame;
    for (int i = 0; f.IsWorkerRunning(); ++i)
    {
        ReadModels(host);
        f.OnTreeItemPreview(item);
        f.OnSave();
        if (stop && i == 3)
            f.OnStop();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    f.WaitForWorker();
}

void ExpectIdle(HeadlessHost& host)
{
    EXPECT_FALSE(host.frame->IsWorkerRunning());
    EXPECT_EQ(host.app.m_nProcessRunning.load(), ProcessState::Idle);
    EXPECT_EQ(host.app.m_nOutputStage.load(), OutputStage::Browsing);
    for (const MessageBoxRequest& m : host.dialogs.Messages())
        EXPECT_EQ(m.text.rfind(u"The running process stopped after an unexpected error", 0), std::u16string::npos);
}

TEST(ControllerRace, CommandsWhileScanPreviewAndSaveRun)
{
    TempDir dir;
    const std::string path = LargeDatabase(dir);
    HeadlessHost host;
    host.dialogs.SetYesNoPolicy(MsgResult::Yes); // Stop is confirmed; an existing repaired file replaced
    CMainFrame& f = *host.frame;

    host.dialogs.ScriptOpenFile(path);
    f.OnOpen();
    PokeUntilIdle(host, 0, true); // a scan runs to its end even when Stop is asked
    ExpectIdle(host);
    const HTREEITEM many = FindTable(host, u"many");
    ASSERT_NE(many, 0);

    for (bool stop : {true, false})
    {
        ASSERT_TRUE(f.OnTreeItemPreview(many));
        PokeUntilIdle(host, many, stop);
        ExpectIdle(host);
        if (!stop)
        {
            // A Save poked just after the preview ended may have cleared the grid: one more preview,
            // waited for, must show every row.
            ASSERT_TRUE(f.OnTreeItemPreview(many));
            f.WaitForWorker();
            EXPECT_EQ(f.m_pView->GetItemCount(), 20000u);
        }

        f.m_pObjectsTree->SetCheck(f.m_pObjectsTree->GetRootItem(), true);
        ASSERT_TRUE(f.OnSave());
        PokeUntilIdle(host, many, stop);
        ExpectIdle(host);
        // A stopped save leaves no file; one that ended before the Stop left a complete one.
        EXPECT_EQ(std::filesystem::exists(dir.File("Repaired_race.db")), f.LastSaveResult());
        if (!stop)
        {
            EXPECT_TRUE(f.LastSaveResult());
        }
    }
    // A complete save after the stopped ones.
    EXPECT_TRUE(f.LastSaveResult());
}

TEST(ControllerRace, SecondOpenRightAfterAStoppedPreview)
{
    TempDir dir;
    const std::string path = LargeDatabase(dir);
    HeadlessHost host;
    host.dialogs.SetYesNoPolicy(MsgResult::Yes);
    CMainFrame& f = *host.frame;
    host.OpenAndScan(path);
    ASSERT_TRUE(f.OnTreeItemPreview(FindTable(host, u"many")));
    f.OnStop();
    // The stopped worker may still be running: Open is refused until it has returned, never waits.
    host.dialogs.ScriptOpenFile(path);
    f.OnOpen();
    f.WaitForWorker();
    ExpectIdle(host);
    host.OpenAndScan(path);
    ExpectIdle(host);
    EXPECT_NE(FindTable(host, u"many"), 0);
}

} // namespace
