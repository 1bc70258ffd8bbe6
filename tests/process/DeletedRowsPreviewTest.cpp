// The deleted-records option seen through the controller: off, a preview is what it always was; on, a
// table's carved deleted rows follow its live rows under a first column "_state", and Save keeps them
// in "<table>_deleted". Files made by the library with the deleted rows known beforehand.
#include "platform/TextConvert.h"
#include "support/HeadlessHost.h"

#include <gtest/gtest.h>

#include <set>
#include <sqlite3.h>

using namespace varnel;
using namespace varnel::test;

namespace
{

constexpr int kRows = 200;
constexpr int kLiveRows = kRows - kRows / 5;
const std::u16string kLabel = u" t"; // as the statement writes it

// Rows 1..200 named "name <id>"; every fifth one deleted with its bytes left in the file.
std::string FileWithDeletedRows(const TempDir& dir)
{
    const std::string path = dir.File("s.db");
    MakeSqlite3Database(path,
                        {"PRAGMA secure_delete=OFF",
                         "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, qty INTEGER)",
                         "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<" +
                             std::to_string(kRows) + ") INSERT INTO t SELECT x, 'name ' || x, x * 3 FROM c",
                         "DELETE FROM t WHERE id % 5 = 0"},
                        1024);
    return path;
}

struct Shown
{
    std::vector<std::u16string> columns;
    std::vector<std::vector<std::u16string>> rows; // decoding order
    std::u16string caption;
};

Shown Preview(HeadlessHost& host, bool withDeleted)
{
    host.app.m_bRecoverDeleted = withDeleted;
    const HTREEITEM item = host.FindItem(kItemTables, kLabel);
    EXPECT_NE(item, HTREEITEM(0));
    EXPECT_TRUE(host.Preview(item));
    const CVarnelStatic& view = *host.frame->m_pView;
    Shown shown{view.Columns(), {}, host.frame->m_strCaptionText};
    for (std::size_t r = 0; r < view.GetItemCount(); ++r)
        shown.rows.push_back(view.Row(r));
    return shown;
}

std::size_t LinesContaining(const HeadlessHost& host, const std::u16string& part)
{
    std::size_t n = 0;
    for (const std::u16string& line : host.LogLines())
        n += line.find(part) != std::u16string::npos;
    return n;
}

} // namespace

TEST(DeletedRowsPreview, OnShowsMarkedDeletedRowsAfterTheLiveOnesOffLeavesThePreviewAsItWas)
{
    TempDir dir;
    HeadlessHost host;
    host.OpenAndScan(FileWithDeletedRows(dir));

    const Shown off = Preview(host, false);
    ASSERT_EQ(off.rows.size(), std::size_t(kLiveRows));
    EXPECT_EQ(off.columns.size(), 3u);
    EXPECT_EQ(off.caption, kLabel + u"[160]");
    EXPECT_EQ(host.frame->m_pView->FirstDeletedRow(), CVarnelStatic::kNoDeletedRows);
    EXPECT_EQ(LinesContaining(host, u"deleted"), 0u);

    const Shown on = Preview(host, true);
    const CVarnelStatic& view = *host.frame->m_pView;
    ASSERT_EQ(on.columns.size(), off.columns.size() + 1);
    EXPECT_EQ(on.columns[0], u"_state");
    EXPECT_TRUE(std::equal(off.columns.begin(), off.columns.end(), on.columns.begin() + 1));
    ASSERT_GT(on.rows.size(), off.rows.size());
    const std::size_t deleted = on.rows.size() - off.rows.size();
    EXPECT_EQ(view.FirstDeletedRow(), off.rows.size());
    // The live rows are the same rows in the same order, each led by "live".
    for (std::size_t r = 0; r < off.rows.size(); ++r)
    {
        std::vector<std::u16string> expected{u"live"};
        expected.insert(expected.end(), off.rows[r].begin(), off.rows[r].end());
        ASSERT_EQ(on.rows[r], expected) << r;
    }
    // The deleted ones are the rows the deletion took, at most once each, led by "deleted".
    std::set<std::u16string> names;
    for (std::size_t r = off.rows.size(); r < on.rows.size(); ++r)
    {
        ASSERT_GE(on.rows[r].size(), 4u);
        EXPECT_EQ(on.rows[r][0], u"deleted");
        const std::u16string& name = on.rows[r][2];
        ASSERT_EQ(name.rfind(u"name ", 0), 0u) << r;
        EXPECT_EQ(std::stoi(std::string(name.begin() + 5, name.end())) % 5, 0) << r;
        EXPECT_TRUE(names.insert(name).second) << r;
    }
    EXPECT_GE(deleted, std::size_t(kRows / 5 * 9 / 10));
    // Shown: the live rows in the list's own order, then the deleted ones as they came.
    EXPECT_EQ(view.DisplayRow(0), on.rows[0]);
    EXPECT_EQ(view.DisplayRow(1), on.rows[off.rows.size() - 1]);
    for (std::size_t r = off.rows.size(); r < on.rows.size(); ++r)
        EXPECT_EQ(view.DisplayRow(r), on.rows[r]);
    EXPECT_EQ(on.caption,
              kLabel + u"[160, " + ToU16(static_cast<unsigned long long>(deleted)) + u" deleted]");
    EXPECT_EQ(LinesContaining(host, u" deleted Rows of table t carved and shown after its live rows"), 1u);

    // Off again: nothing of the marked preview is left.
    const Shown again = Preview(host, false);
    EXPECT_EQ(again.columns, off.columns);
    EXPECT_EQ(again.rows, off.rows);
    EXPECT_EQ(again.caption, off.caption);
}

TEST(DeletedRowsPreview, SaveKeepsTheDeletedRowsInASideTableOnlyWhenAsked)
{
    for (const bool withDeleted : {false, true})
    {
        SCOPED_TRACE(withDeleted);
        TempDir dir;
        HeadlessHost host;
        host.OpenAndScan(FileWithDeletedRows(dir));
        const std::size_t shown = Preview(host, withDeleted).rows.size();
        ASSERT_TRUE(host.SaveAll());

        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(host.frame->RepairedPathUtf8().c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
                  SQLITE_OK);
        auto count = [&](const char* sql)
        {
            sqlite3_stmt* stmt = nullptr;
            long long n = -1;
            if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK &&
                sqlite3_step(stmt) == SQLITE_ROW)
                n = sqlite3_column_int64(stmt, 0);
            sqlite3_finalize(stmt);
            return n;
        };
        EXPECT_EQ(count("SELECT count(*) FROM t"), kLiveRows);
        const long long sideTables = count("SELECT count(*) FROM sqlite_master WHERE name = 't_deleted'");
        if (withDeleted)
        {
            ASSERT_EQ(sideTables, 1);
            // The same rows the preview showed after the live ones.
            EXPECT_EQ(count("SELECT count(*) FROM t_deleted"), static_cast<long long>(shown - kLiveRows));
            EXPECT_EQ(count("SELECT count(*) FROM t_deleted WHERE CAST(substr(name, 6) AS INTEGER) % 5 <> 0"),
                      0);
        }
        else
            EXPECT_EQ(sideTables, 0);
        sqlite3_close(db);
    }
}
