// Damaged copies of the SQLite 2.1 fixtures: every walk ends, every read stays in the file, and what is
// intact is still recovered.
#include "engine/v2/Sqlite2TestSupport.h"
#include "platform/TextConvert.h"
#include "support/HeadlessHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace varnel;
using namespace varnel::test;

namespace {

// The fixtures use 1024-byte pages numbered from 1, so page n starts at (n - 1) * 1024; for
// example page 3 starts at 2048.
constexpr std::size_t kPage = 1024;

std::size_t PageStart(std::uint32_t page) { return (page - 1) * kPage; }

std::uint32_t GetU32(const std::string& b, std::size_t at)
{
    // Reads low byte first; the top byte is widened to 32 bits before the shift by 24, so the
    // shift never goes into the sign bit of int.
    return static_cast<std::uint8_t>(b[at]) | (static_cast<std::uint8_t>(b[at + 1]) << 8) |
           (static_cast<std::uint8_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 3])) << 24);
}
std::uint16_t GetU16(const std::string& b, std::size_t at)
{
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) | (static_cast<std::uint8_t>(b[at + 1]) << 8));
}
void PutU32(std::string& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
void PutU16(std::string& b, std::size_t at, std::uint16_t v)
{
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
}

// Cell offsets of a page in chain order (fixture pages are sound).
std::vector<std::uint16_t> Cells(const std::string& b, std::uint32_t page)
{
    std::vector<std::uint16_t> cells;
    // The first cell's offset is at byte 4 of the page, each cell holds the next cell's offset at
    // its byte 6, and 0 ends the chain.
    for (std::uint16_t off = GetU16(b, PageStart(page) + 4); off != 0; off = GetU16(b, PageStart(page) + off + 6))
        cells.push_back(off);
    return cells;
}

bool HasLineStartingWith(const HeadlessHost& host, const std::u16string& start)
{
    const auto lines = host.LogLines();
    return std::any_of(lines.begin(), lines.end(), [&](const std::u16string& l) { return l.starts_with(start); });
}

// Writes the damaged bytes, scans them and previews every table found; returns rows shown per label.
std::map<std::u16string, std::size_t> ScanAndPreviewAll(HeadlessHost& host, const TempDir& dir, const std::string& bytes)
{
    // Every call writes the same damaged.db in dir, replacing what an earlier call left there.
    const std::string path = dir.File("damaged.db");
    WriteFileBytes(path, bytes);
    host.OpenAndScan(path);
    std::map<std::u16string, std::size_t> rows;
    for (const std::u16string& label : host.Labels(kItemTables))
    {
        host.Preview(host.FindItem(kItemTables, label));
        rows[label] = host.frame->m_pView->GetItemCount();
    }
    return rows;
}

TEST(Sqlite2Damage, FileShorterThanTwoPagesEndsTheScan)
{
    TempDir dir;
    HeadlessHost host;
    // 1500 bytes is one full page plus part of the second.
    const auto rows = ScanAndPreviewAll(host, dir, ReadFileBytes(Sqlite2FixturePath("basic.db")).substr(0, 1500));
    EXPECT_TRUE(rows.empty());
    EXPECT_TRUE(HasLineStartingWith(host, u"The file ends before its second page"));
    EXPECT_TRUE(host.dialogs.Saw(u"Scanning process for selected file has been completed successfully."));
}

TEST(Sqlite2Damage, TruncatedFileKeepsTheRowsBeforeTheCut)
{
    TempDir dir;
    HeadlessHost host;
    const std::string bytes = ReadFileBytes(Sqlite2FixturePath("many_rows.db"));
    // Half the file plus 100 bytes; the bounds are loose, more than 1000 rows and fewer than 6005.
    const auto rows = ScanAndPreviewAll(host, dir, bytes.substr(0, bytes.size() / 2 + 100));
    ASSERT_EQ(rows.count(u" log"), 1u);
    EXPECT_GT(rows.at(u" log"), 1000u);
    EXPECT_LT(rows.at(u" log"), 6005u);
    EXPECT_TRUE(HasLineStartingWith(host, u"Page "));
}

TEST(Sqlite2Damage, LoopingCellChainStopsAtTheRepeatedCell)
{
    TempDir dir;
    HeadlessHost host;
    std::string bytes = ReadFileBytes(Sqlite2FixturePath("basic.db"));
    const auto cells = Cells(bytes, 3); // people's rows
    ASSERT_EQ(cells.size(), 8u);
    // The last cell's next offset now points to the first cell, so the chain loops; all 8 rows
    // must still be read once and the repeat logged.
    PutU16(bytes, PageStart(3) + cells.back() + 6, cells.front());
    const auto rows = ScanAndPreviewAll(host, dir, bytes);
    EXPECT_EQ(rows.at(u" people"), 8u);
    EXPECT_TRUE(HasLineStartingWith(host, u"Page 3: the cell chain is broken at offset " + ToU16(unsigned(cells.front()))));
}

TEST(Sqlite2Damage, ChildPointersBackUpTheTreeOrOutOfTheFile)
{
    TempDir dir;
    const std::string original = ReadFileBytes(Sqlite2FixturePath("long_schema.db"));
    // child is the first four-byte value of page 2's first cell; the logs below call page 2 the
    // master root.
    const std::uint32_t child = GetU32(original, PageStart(2) + Cells(original, 2).front());
    ASSERT_NE(child, 0u);
    {
        // A leaf cell of the master table's third level points back to the root: every table is still
        // found once.
        std::string bytes = original;
        // Following first children reaches leaf two levels below the root; its first cell's value
        // must be 0 before it is pointed back at page 2.
        const std::uint32_t leaf = GetU32(bytes, PageStart(child) + Cells(bytes, child).front());
        ASSERT_NE(leaf, 0u);
        ASSERT_EQ(GetU32(bytes, PageStart(leaf) + Cells(bytes, leaf).front()), 0u);
        PutU32(bytes, PageStart(leaf) + Cells(bytes, leaf).front(), 2);
        HeadlessHost host;
        ScanAndPreviewAll(host, dir, bytes);
        EXPECT_EQ(host.Labels(kItemTables).size(), 120u);
        EXPECT_TRUE(HasLineStartingWith(host, u"Page 2 is reached a second time"));
    }
    {
        // The root's right child lies past the end of the file: the rest of the schema is still read.
        std::string bytes = original;
        // 99999 is written at the start of page 2, pointing far beyond the file; some tables, but
        // fewer than 120, must still come out.
        PutU32(bytes, PageStart(2), 99999);
        HeadlessHost host;
        ScanAndPreviewAll(host, dir, bytes);
        const std::size_t tables = host.Labels(kItemTables).size();
        EXPECT_GT(tables, 0u);
        EXPECT_LT(tables, 120u);
        EXPECT_TRUE(HasLineStartingWith(host, u"Page 99999 lies outside the file"));
    }
}

TEST(Sqlite2Damage, LoopingOverflowChainCutsOnlyItsOwnRow)
{
    TempDir dir;
    HeadlessHost host;
    std::string bytes = ReadFileBytes(Sqlite2FixturePath("overflow.db"));
    // Find the docs row whose data spills over the most pages and make its third overflow page loop.
    std::uint32_t page = 0, offset = 0, largest = 0;
    // Pages from 3 on whose first-cell offset is 0 or not inside the page are skipped before their
    // cells are read.
    for (std::uint32_t p = 3; p <= bytes.size() / kPage; ++p)
    {
        if (GetU16(bytes, PageStart(p) + 4) == 0 || GetU16(bytes, PageStart(p) + 4) >= kPage)
            continue;
        for (std::uint16_t off : Cells(bytes, p))
        {
            // The size is the 16-bit value at cell byte 10 plus cell byte 9 as the high bits;
            // sizes of 100000 or more are passed over.
            const std::uint32_t size = GetU16(bytes, PageStart(p) + off + 10) +
                                       (static_cast<std::uint8_t>(bytes[PageStart(p) + off + 9]) << 16);
            if (size > largest && size < 100000)
                page = p, offset = off, largest = size;
        }
        // The search stops at the first page that holds a row over 65536 bytes.
        if (largest > 65536)
            break;
    }
    ASSERT_GT(largest, 65536u);
    // The first overflow page number is read at offset 12 + 236 in the cell, and each overflow
    // page starts with the number of the next one.
    std::uint32_t overflow = GetU32(bytes, PageStart(page) + offset + 12 + 236);
    // Two hops reach the third overflow page, whose next pointer is then set to itself.
    for (int i = 0; i < 2; ++i)
        overflow = GetU32(bytes, PageStart(overflow));
    PutU32(bytes, PageStart(overflow), overflow);

    const std::string path = dir.File("damaged.db");
    WriteFileBytes(path, bytes);
    host.OpenAndScan(path);
    ASSERT_TRUE(host.Preview(host.FindItem(kItemTables, u" docs")));
    const CVarnelStatic& view = *host.frame->m_pView;
    const auto truth = TableRows(LoadDump(Sqlite2FixturePath("overflow.dump.sql")).get(), "docs");
    ASSERT_EQ(view.GetItemCount(), truth.size());
    std::size_t cut = 0;
    for (std::size_t r = 0; r < truth.size(); ++r)
    {
        const auto row = view.Row(r);
        if (Utf16ToUtf8(row[2]) == truth[r][2].text)
        {
            EXPECT_EQ(Utf16ToUtf8(row[3]), truth[r][3].text);
            continue;
        }
        ++cut; // the damaged row: its body is kept up to the loop, its tail is lost
        const std::string body = Utf16ToUtf8(row[2]);
        // The kept body must fall between 3 * 1020 and 232 + 3 * 1020 bytes, so the cut comes at
        // the loop and neither earlier nor later.
        EXPECT_GT(body.size(), 3 * 1020u);
        EXPECT_LT(body.size(), 232u + 3 * 1020u);
        EXPECT_TRUE(truth[r][2].text.starts_with(body));
        // The column after the cut body is empty, since the row's data past the loop is lost.
        EXPECT_EQ(row[3], u"");
    }
    EXPECT_EQ(cut, 1u);
    EXPECT_TRUE(HasLineStartingWith(host, u"Page " + ToU16(page) + u": row "));
}

TEST(Sqlite2Damage, ScrambledBytesNeverCrashOrHangScanOrSave)
{
    TempDir dir;
    // A fixed seed makes the damage the same on every run, so any failure can be reproduced.
    std::mt19937 random(20240611);
    for (const char* fixture : {"basic.db", "overflow.db", "long_schema.db"})
    {
        const std::string original = ReadFileBytes(Sqlite2FixturePath(fixture));
        for (int round = 0; round < 12; ++round)
        {
            std::string bytes = original;
            // Damage the B-tree pages only: the banner must stay for the file to be detected.
            std::uniform_int_distribution<std::size_t> where(kPage, bytes.size() - 1);
            std::uniform_int_distribution<int> value(0, 255);
            for (int i = 0; i < 40; ++i)
                bytes[where(random)] = static_cast<char>(value(random));
            HeadlessHost host;
            ScanAndPreviewAll(host, dir, bytes);
            EXPECT_TRUE(host.dialogs.Saw(u"Scanning process for selected file has been completed successfully."))
                << fixture << " round " << round;
            // Whatever the damage left of the statements, the save runs them only under the guard.
            host.dialogs.SetYesNoPolicy(MsgResult::Yes);
            EXPECT_TRUE(host.SaveAll()) << fixture << " round " << round;
        }
    }
}

TEST(Sqlite2Damage, StopKeepsTheRowsDecodedSoFar)
{
    TempDir dir;
    HeadlessHost host;
    host.OpenAndScan(Sqlite2FixturePath("many_rows.db"));
    CMainFrame& frame = *host.frame;
    // Called as rows are added; once 100 rows are shown it sets the stop flag, and the preview
    // must stop right there.
    const int id = frame.m_pView->AddObserver([&frame] {
        if (frame.m_pView->GetItemCount() >= 100)
            frame.m_bStopRequested = true;
    });
    ASSERT_TRUE(host.Preview(host.FindItem(kItemTables, u" log")));
    frame.m_pView->RemoveObserver(id);
    EXPECT_EQ(frame.m_pView->GetItemCount(), 100u);
    // Row 99's first column is "100", so the kept rows are the first 100, in order.
    EXPECT_EQ(frame.m_pView->Row(99)[0], u"100");
}

} // namespace
