// Table and statement previews of scanned SQLite 3 databases: the records list in decoding and display
// order, the caption, the progress range and positions, and Stop.
#include "engine/v3/RecoverySupport.h"

#include "platform/TextConvert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

using namespace varnel;
using namespace varnel::test;

namespace {

// Ranges and positions the progress bar was given, each change once, in order.
class ProgressRecorder
{
public:
    // The starting range and position are captured so that only later changes are recorded.
    explicit ProgressRecorder(CProgressBarState& bar, std::function<void(std::uint64_t)> onPos = {})
        : m_bar(bar), m_onPos(std::move(onPos))
    {
        m_nLastUpper = bar.Upper(), m_nLastPos = bar.Pos();
        // The observer captures this; the destructor removes it, so it cannot run on a destroyed
        // recorder.
        m_nId = bar.AddObserver([this] { Record(); });
    }
    ~ProgressRecorder() { m_bar.RemoveObserver(m_nId); }

    std::vector<std::uint64_t> Ranges() const
    {
        std::lock_guard lock(m_mutex);
        return m_vRanges;
    }
    std::vector<std::uint64_t> Positions() const
    {
        std::lock_guard lock(m_mutex);
        return m_vPositions;
    }

private:
    // Range and position are compared separately, so a change to one records only that one.
    void Record()
    {
        const std::uint64_t upper = m_bar.Upper(), pos = m_bar.Pos();
        bool moved = false;
        {
            std::lock_guard lock(m_mutex);
            if (upper != m_nLastUpper)
                m_vRanges.push_back(upper);
            if (pos != m_nLastPos)
                m_vPositions.push_back(pos), moved = true;
            m_nLastUpper = upper, m_nLastPos = pos;
        }
        // The callback runs outside the lock. If it changes the bar, as OnStop does, Record runs
        // again on the same thread and would otherwise lock the non-recursive mutex twice.
        if (moved && m_onPos)
            m_onPos(pos);
    }

    CProgressBarState& m_bar;
    std::function<void(std::uint64_t)> m_onPos;
    // mutable so the const getters can lock it.
    mutable std::mutex m_mutex;
    std::vector<std::uint64_t> m_vRanges, m_vPositions;
    std::uint64_t m_nLastUpper = 0, m_nLastPos = 0;
    int m_nId = 0;
};

// Row(i) gives rows in decoding order, unlike DisplayRow.
std::vector<std::vector<std::u16string>> Rows(const HeadlessHost& host)
{
    std::vector<std::vector<std::u16string>> rows;
    for (std::size_t i = 0; i < host.frame->m_pView->GetItemCount(); ++i)
        rows.push_back(host.frame->m_pView->Row(i));
    return rows;
}

bool HasLine(const HeadlessHost& host, const std::u16string& line)
{
    const auto lines = host.LogLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class PreviewEncodings : public testing::TestWithParam<const char*>
{
};

TEST_P(PreviewEncodings, ValuesAsStoredInDecodingAndDisplayOrder)
{
    TempDir dir;
    const std::string path = dir.File("p.db");
    // The parameter passes the text encoding to the database builder.
    MakeSqlite3Database(path,
                        {"CREATE TABLE t1(id INTEGER PRIMARY KEY, r REAL, t TEXT, b BLOB, n)",
                         "INSERT INTO t1 VALUES(1, 1.5, 'it''s', x'00', NULL)",
                         "INSERT INTO t1 VALUES(2, 1e-10, 'Grüße 日本', NULL, 0.1)",
                         "INSERT INTO t1 VALUES(-3, 3.141592653589793, '', x'', -9223372036854775808)",
                         "CREATE TABLE e(a)", "CREATE INDEX ir ON t1(r, t)", "CREATE VIEW v AS SELECT t FROM t1",
                         "CREATE TRIGGER tr AFTER DELETE ON t1 BEGIN DELETE FROM e; END"},
                        1024, GetParam());
    HeadlessHost host;
    host.OpenAndScan(path);
    CMainFrame& f = *host.frame;

    const HTREEITEM t1 = host.FindItem(kItemTables, u" t1");
    ASSERT_NE(t1, 0u);
    {
        // Scoped to this block, so its observer is gone before the next preview.
        ProgressRecorder progress(f.m_wndProgress);
        ASSERT_TRUE(host.Preview(t1));
        // One range per preview, equal to the row count, 3.
        EXPECT_EQ(progress.Ranges(), std::vector<std::uint64_t>{3});
        EXPECT_EQ(progress.Positions(), (std::vector<std::uint64_t>{0, 1, 2, 3})); // from 0 at the request
    }
    // The INTEGER PRIMARY KEY column is marked in its header.
    EXPECT_EQ(f.m_pView->Columns(), (std::vector<std::u16string>{u"id< P.K >", u"r", u"t", u"b", u"n"}));
    // The rowid order: -3 first. NULL stays empty, reals keep their shortest form, text is shown as stored.
    const std::vector<std::vector<std::u16string>> decoded = {
        {u"-3", u"3.141592653589793", u"", u"< Blob Data >", u"-9223372036854775808"},
        {u"1", u"1.5", u"it's", u"< Blob Data >", u""},
        {u"2", u"1e-10", u"Grüße 日本", u"", u"0.1"},
    };
    EXPECT_EQ(Rows(host), decoded);
    // The list shows the first decoded row on top, then the others newest first.
    EXPECT_EQ(f.m_pView->DisplayRow(0), decoded[0]);
    EXPECT_EQ(f.m_pView->DisplayRow(1), decoded[2]);
    EXPECT_EQ(f.m_pView->DisplayRow(2), decoded[1]);
    // The caption is the tree item's text, leading space included, with the row count in brackets.
    EXPECT_EQ(f.m_wndCaptionBar.Text(), u" t1[3]");
    EXPECT_TRUE(HasLine(host, u"Please wait while  t1 folder is scanning."));
    EXPECT_TRUE(HasLine(host, u"Scanning process completed for folder:  t1"));
    EXPECT_TRUE(f.m_pView->IsListVisible());
    // Once a preview ends, the progress bar is hidden and no process is running.
    EXPECT_FALSE(f.m_wndProgress.Visible());
    EXPECT_FALSE(f.IsProcessRunning());

    // An empty table: range 0, no rows, the caption without a count.
    {
        ProgressRecorder progress(f.m_wndProgress);
        ASSERT_TRUE(host.Preview(host.FindItem(kItemTables, u" e")));
        // The recorder starts from the upper bound of 3 left by t1, so 0 counts as a change and is
        // recorded.
        EXPECT_EQ(progress.Ranges(), std::vector<std::uint64_t>{0});
    }
    EXPECT_EQ(f.m_pView->GetItemCount(), 0u);
    EXPECT_EQ(f.m_pView->Columns(), std::vector<std::u16string>{u"a"});
    // An empty table gets no bracketed count.
    EXPECT_EQ(f.m_wndCaptionBar.Text(), u" e");

    // Statements: the text box shows them, whatever the file's encoding.
    const std::vector<std::pair<HTREEITEM, std::u16string>> statements = {
        {host.FindItem(kItemIndexes, u" ir ON t1"), u"CREATE INDEX ir ON t1(r, t"},
        {host.FindItem(kItemViews, u" v"), u"CREATE VIEW v AS SELECT t FROM t1"},
        {host.FindItem(kItemTriggers, u"tr"), u"CREATE TRIGGER tr AFTER DELETE ON t1 BEGIN DELETE FROM e; END"},
    };
    // Statement items switch the view from the list to the text box.
    for (const auto& [item, text] : statements)
    {
        ASSERT_NE(item, 0u);
        ASSERT_TRUE(host.Preview(item));
        EXPECT_EQ(f.m_pView->StatementText(), text);
        EXPECT_TRUE(f.m_pView->IsTextVisible());
        EXPECT_FALSE(f.m_pView->IsListVisible());
    }
    // Nothing was reported while browsing a sound file.
    EXPECT_EQ(host.dialogs.Messages().size(), 1u);
}

// gtest instance names take letters, digits and underscores only, so hyphens are removed: UTF-16le
// becomes UTF16le.
INSTANTIATE_TEST_SUITE_P(Encodings, PreviewEncodings, testing::Values("UTF-8", "UTF-16le", "UTF-16be"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

TEST(Preview, VirtualGeneratedColumnsStayEmptyAndTheOthersInPlace)
{
    TempDir dir;
    const std::string path = dir.File("g.db");
    MakeSqlite3Database(path,
                        {"CREATE TABLE g(a INTEGER, b AS (a * 2), c TEXT GENERATED ALWAYS AS ('c' || a) STORED, d REAL, "
                         "e AS (-a) VIRTUAL)",
                         "INSERT INTO g(a, d) VALUES(1, 0.5), (-4, NULL)"},
                        1024);
    HeadlessHost host;
    host.OpenAndScan(path);
    ASSERT_TRUE(host.Preview(host.FindItem(kItemTables, u" g")));
    // Generated columns are listed in declaration order like the others.
    EXPECT_EQ(host.frame->m_pView->Columns(), (std::vector<std::u16string>{u"a", u"b", u"c", u"d", u"e"}));
    // b and e are virtual and not stored in the record, so they are shown empty. c is stored and
    // shows c1. A NULL d is empty.
    EXPECT_EQ(Rows(host), (std::vector<std::vector<std::u16string>>{{u"1", u"", u"c1", u"0.5", u""},
                                                                    {u"-4", u"", u"c-4", u"", u""}}));
}

TEST(Preview, TableWithoutRowidListsItsColumnsInDeclarationOrder)
{
    TempDir dir;
    const std::string path = dir.File("w.db");
    // A WITHOUT ROWID record stores its key columns d and b first, yet the rows must come back in
    // declaration order a, b, c, d.
    MakeSqlite3Database(path,
                        {"CREATE TABLE wk(a TEXT, b INTEGER, c REAL, d TEXT, PRIMARY KEY(d, b)) WITHOUT ROWID",
                         "INSERT INTO wk VALUES('x', 2, 1.5, 'dd'), (NULL, -1, NULL, 'aa'), ('y', 7, 0.1, 'dd')"},
                        1024);
    HeadlessHost host;
    host.OpenAndScan(path);
    ProgressRecorder progress(host.frame->m_wndProgress);
    ASSERT_TRUE(host.Preview(host.FindItem(kItemTables, u" wk")));
    EXPECT_EQ(progress.Ranges(), std::vector<std::uint64_t>{3});
    // Key order: (aa, -1), (dd, 2), (dd, 7).
    EXPECT_EQ(Rows(host), (std::vector<std::vector<std::u16string>>{{u"", u"-1", u"", u"aa"},
                                                                    {u"x", u"2", u"1.5", u"dd"},
                                                                    {u"y", u"7", u"0.1", u"dd"}}));
}

std::vector<std::string> BigTable(int rows)
{
    return {"CREATE TABLE big(id INTEGER PRIMARY KEY, v TEXT)",
            "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<" + std::to_string(rows) +
                ") INSERT INTO big SELECT x, printf('value %d', x) FROM c"};
}

TEST(Preview, InteriorRootGivesEveryLeafInKeyOrder)
{
    TempDir dir;
    const std::string path = dir.File("big.db");
    // 512-byte pages force an interior root for 3000 rows.
    MakeSqlite3Database(path, BigTable(3000), 512);
    HeadlessHost host;
    host.OpenAndScan(path);
    ProgressRecorder progress(host.frame->m_wndProgress);
    ASSERT_TRUE(host.Preview(host.FindItem(kItemTables, u" big")));
    EXPECT_EQ(progress.Ranges(), std::vector<std::uint64_t>{3000});
    const auto positions = progress.Positions();
    ASSERT_FALSE(positions.empty());
    // Positions must end at the range and never go back.
    EXPECT_EQ(positions.back(), 3000u);
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    const auto rows = Rows(host);
    ASSERT_EQ(rows.size(), 3000u);
    // Row i holds rowid i+1 and its value text.
    for (std::size_t i = 0; i < rows.size(); ++i)
        ASSERT_EQ(rows[i], (std::vector<std::u16string>{ToU16(static_cast<unsigned long long>(i + 1)),
                                                        u"value " + ToU16(static_cast<unsigned long long>(i + 1))}));
    EXPECT_EQ(host.frame->m_wndCaptionBar.Text(), u" big[3000]");
}

TEST(Preview, StopEndsTheBrowseWithTheRangeAsPosition)
{
    TempDir dir;
    const std::string path = dir.File("big.db");
    MakeSqlite3Database(path, BigTable(20000), 1024);
    HeadlessHost host;
    host.OpenAndScan(path);
    CMainFrame& f = *host.frame;
    // Answers Yes to the confirmation OnStop asks.
    host.dialogs.ScriptAnswer(MsgResult::Yes);
    bool stopped = false;
    // The user presses Stop while the rows come in.
    ProgressRecorder progress(f.m_wndProgress, [&](std::uint64_t pos) {
        // The flag keeps OnStop to a single call. The bounds make the stop land after 500 rows are
        // in and before the browse ends.
        if (!stopped && pos >= 500 && pos < 20000)
        {
            stopped = true;
            // Called from the progress observer, that is, while the preview is still running.
            f.OnStop();
        }
    });
    ASSERT_TRUE(host.Preview(host.FindItem(kItemTables, u" big")));
    ASSERT_TRUE(stopped);
    EXPECT_TRUE(host.dialogs.Saw(u"Are you sure to stop the running process?"));
    const std::size_t rows = f.m_pView->GetItemCount();
    EXPECT_GE(rows, 500u);
    EXPECT_LT(rows, 20000u);
    EXPECT_EQ(progress.Positions().back(), 20000u); // the stop sends the browse's range
    // The preview ended normally: caption with the rows listed, completion line, flags cleared.
    EXPECT_EQ(f.m_wndCaptionBar.Text(), u" big[" + ToU16(static_cast<unsigned long long>(rows)) + u"]");
    EXPECT_TRUE(HasLine(host, u"Scanning process completed for folder:  big"));
    // The stop flag is cleared, so the next preview is not cut short at once.
    EXPECT_FALSE(f.m_bStopRequested.load());
    EXPECT_FALSE(f.IsProcessRunning());

    // The next preview is whole again.
    ASSERT_TRUE(host.Preview(host.FindItem(kItemTables, u" big")));
    // The second preview lists all 20,000 rows.
    EXPECT_EQ(f.m_pView->GetItemCount(), 20000u);
}

} // namespace
