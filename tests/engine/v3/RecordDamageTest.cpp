// Damaged table pages and records: each kind of damage costs only the row or page it touches; the
// preview and the save go on with the next cell and the next pages, report each message text in a box
// once and then in the log with its page.
#include "engine/v3/RecoverySupport.h"

#include "platform/TextConvert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sqlite3.h>

using namespace varnel;
using namespace varnel::test;

namespace {

constexpr int kPageSize = 1024;
constexpr int kRows = 400;

std::u16string N(std::uint64_t n) { return ToU16(static_cast<unsigned long long>(n)); }

// Table d: rows 1..kRows with text "row-<id>-text" and n = id * 3; row 100 carries a text of 5000 bytes
// over several overflow pages, followed by small values.
std::string MakeSource(const TempDir& dir, const char* encoding = "UTF-8")
{
    const std::string path = dir.File("d.db");
    MakeSqlite3Database(path,
                        {"CREATE TABLE d(id INTEGER PRIMARY KEY, t TEXT, n INTEGER)",
                         "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<" + std::to_string(kRows) +
                             ") INSERT INTO d SELECT x, printf('row-%04d-text', x), x * 3 FROM c",
                         "UPDATE d SET t = printf('%.5000c', 'L') WHERE id = 100",
                         "CREATE TABLE after_d(a)", "INSERT INTO after_d VALUES('still here')"},
                        kPageSize, encoding);
    return path;
}

struct PageInfo
{
    std::uint32_t page;
    std::string type; // dbstat's: "internal", "leaf", "overflow"
    int cells;
};

// Pages of table d as the library reports them, in tree order.
std::vector<PageInfo> PagesOf(const std::string& path)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT pageno, pagetype, ncell FROM dbstat WHERE name='d' ORDER BY path", -1, &s, nullptr);
    std::vector<PageInfo> pages;
    while (sqlite3_step(s) == SQLITE_ROW)
        pages.push_back({static_cast<std::uint32_t>(sqlite3_column_int(s, 0)),
                         reinterpret_cast<const char*>(sqlite3_column_text(s, 1)), sqlite3_column_int(s, 2)});
    sqlite3_finalize(s);
    sqlite3_close(db);
    return pages;
}

std::vector<PageInfo> PagesOfType(const std::string& path, const std::string& type)
{
    std::vector<PageInfo> out;
    for (const PageInfo& p : PagesOf(path))
        if (p.type == type)
            out.push_back(p);
    return out;
}

std::uint64_t PageStart(std::uint32_t page) { return static_cast<std::uint64_t>(page - 1) * kPageSize; }

std::uint32_t ReadBe32At(const std::string& bytes, std::size_t at)
{
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return v;
}

// File position of the child pointer of cell k of interior page (not page 1).
std::uint64_t ChildPointerPos(const std::string& path, std::uint32_t page, int k)
{
    const std::string bytes = ReadFileBytes(path);
    const std::uint64_t start = PageStart(page);
    const auto at = static_cast<std::size_t>(start + 12 + 2 * k);
    const std::uint32_t offset = (static_cast<unsigned char>(bytes[at]) << 8) | static_cast<unsigned char>(bytes[at + 1]);
    return start + offset;
}

struct Outcome
{
    std::map<std::int64_t, std::vector<std::u16string>> rows; // by id
    std::vector<std::u16string> boxes;
    std::vector<std::u16string> log;
};

Outcome PreviewD(const std::string& path)
{
    HeadlessHost host;
    host.OpenAndScan(path);
    host.dialogs.ClearMessages();
    const HTREEITEM d = host.FindItem(kItemTables, u" d");
    EXPECT_NE(d, 0u);
    EXPECT_TRUE(host.Preview(d));
    Outcome out;
    for (std::size_t i = 0; i < host.frame->m_pView->GetItemCount(); ++i)
    {
        const auto row = host.frame->m_pView->Row(i);
        out.rows[std::stoll(Utf16ToUtf8(row.at(0)))] = row;
    }
    for (const auto& m : host.dialogs.Messages())
        out.boxes.push_back(m.text);
    out.log = host.LogLines();
    return out;
}

std::vector<std::u16string> SoundRow(std::int64_t id)
{
    char text[32];
    std::snprintf(text, sizeof text, "row-%04lld-text", static_cast<long long>(id));
    const std::u16string t = id == 100 ? std::u16string(5000, u'L') : Utf8ToUtf16(text);
    return {ToU16(static_cast<long long>(id)), t, ToU16(static_cast<long long>(id * 3))};
}

// Every row but the lost ones comes back exactly; returns the ids missing.
std::vector<std::int64_t> CheckRows(const Outcome& out, const std::vector<std::int64_t>& damaged = {})
{
    std::vector<std::int64_t> missing;
    for (std::int64_t id = 1; id <= kRows; ++id)
    {
        const auto found = out.rows.find(id);
        if (found == out.rows.end())
            missing.push_back(id);
        else if (std::find(damaged.begin(), damaged.end(), id) == damaged.end())
        {
            EXPECT_EQ(found->second, SoundRow(id)) << "row " << id;
        }
    }
    return missing;
}

std::size_t Count(const std::vector<std::u16string>& texts, const std::u16string& text)
{
    return static_cast<std::size_t>(std::count(texts.begin(), texts.end(), text));
}

// Saves everything and returns the ids of d in the repaired database; every row there equals the
// original row of that id (the damaged ones excepted).
std::vector<std::int64_t> SavedIds(const std::string& path, const TempDir& dir, const std::vector<std::int64_t>& damaged,
                                   std::vector<std::u16string>* boxes = nullptr)
{
    HeadlessHost host;
    host.OpenAndScan(path);
    host.dialogs.ClearMessages();
    EXPECT_TRUE(host.SaveAll());
    if (boxes)
        for (const auto& m : host.dialogs.Messages())
            boxes->push_back(m.text);
    const std::string repaired = dir.File("Repaired_d.db");
    std::vector<std::int64_t> ids;
    for (const auto& row : ReadTable(repaired, "d"))
    {
        ids.push_back(row[0].integer);
        if (std::find(damaged.begin(), damaged.end(), row[0].integer) != damaged.end())
            continue;
        const auto want = SoundRow(row[0].integer);
        EXPECT_EQ(Utf8ToUtf16(row[1].bytes), want[1]);
        EXPECT_EQ(row[2].integer, row[0].integer * 3);
    }
    EXPECT_EQ(ReadTable(repaired, "after_d").size(), 1u) << "the tables after the damaged one are written";
    return ids;
}

TEST(RecordDamage, ImpossibleRecordHeaderCostsThatRowOnly)
{
    TempDir dir;
    const std::string path = MakeSource(dir);
    // Record of row 42: header size 4, serial types 0 (id), 13+2*13 (t), 1 (n); then its text.
    const std::size_t text = FindInFile(path, "row-0042-text");
    PatchFile(path, text - 4, "\x7F"); // a header longer than the record

    const Outcome out = PreviewD(path);
    EXPECT_EQ(CheckRows(out), std::vector<std::int64_t>{42});
    EXPECT_TRUE(out.boxes.empty());
    EXPECT_EQ(std::count_if(out.log.begin(), out.log.end(),
                            [](const std::u16string& l) { return l.rfind(u"Damaged cell skipped: page ", 0) == 0; }),
              1);
    const auto ids = SavedIds(path, dir, {});
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(kRows - 1));
}

TEST(RecordDamage, ValueRunningPastTheRecordKeepsTheRowUpToIt)
{
    TempDir dir;
    const std::string path = MakeSource(dir);
    const std::size_t text = FindInFile(path, "row-0043-text");
    PatchFile(path, text - 2, "\x7F"); // t claims 57 bytes: it runs past the record's end

    const Outcome out = PreviewD(path);
    EXPECT_TRUE(CheckRows(out, {43}).empty());
    const auto& row = out.rows.at(43);
    ASSERT_GE(row.size(), 2u);
    EXPECT_EQ(row[1].rfind(u"row-0043-text", 0), 0u); // the bytes present are kept
    EXPECT_EQ(std::count_if(out.log.begin(), out.log.end(),
                            [](const std::u16string& l) {
                                return l.rfind(u"Damaged record kept up to its value 2: page ", 0) == 0;
                            }),
              1);
    EXPECT_EQ(SavedIds(path, dir, {43}).size(), static_cast<std::size_t>(kRows));
}

TEST(RecordDamage, BrokenOverflowChainKeepsTheBytesReadAndTheWalkGoesOn)
{
    for (const char* encoding : {"UTF-8", "UTF-16le"})
    {
        SCOPED_TRACE(encoding);
        TempDir dir;
        const std::string path = MakeSource(dir, encoding);
        const auto overflow = PagesOfType(path, "overflow");
        ASSERT_GE(overflow.size(), 3u);
        // The second overflow page of row 100 points outside the file.
        PatchFile(path, PageStart(overflow[1].page), BigEndian32(0x00FFFFFF));

        const Outcome out = PreviewD(path);
        EXPECT_TRUE(CheckRows(out, {100}).empty());
        const auto& row = out.rows.at(100);
        ASSERT_GE(row.size(), 2u);
        EXPECT_EQ(row[1].find_first_not_of(u'L'), std::u16string::npos);
        EXPECT_GT(row[1].size(), 700u); // the local part and two overflow pages
        EXPECT_LT(row[1].size(), 5000u);
        EXPECT_EQ(out.boxes, std::vector<std::u16string>{u"Error in reading"});
        EXPECT_EQ(SavedIds(path, dir, {100}).size(), static_cast<std::size_t>(kRows));
    }
}

TEST(RecordDamage, FirstOverflowPageOutOfRangeIsACellContentCorruption)
{
    for (const char* encoding : {"UTF-8", "UTF-16le"})
    {
        SCOPED_TRACE(encoding);
        TempDir dir;
        const std::string path = MakeSource(dir, encoding);
        const auto overflow = PagesOfType(path, "overflow");
        ASSERT_FALSE(overflow.empty());
        // The cell of row 100 ends its local part with the first overflow page number.
        const std::string text = std::string(encoding) == "UTF-8" ? std::string(100, 'L') : [] {
            std::string units;
            for (int i = 0; i < 100; ++i)
                units += std::string("L\0", 2);
            return units;
        }();
        const std::string bytes = ReadFileBytes(path);
        const std::size_t pointer = bytes.find(BigEndian32(overflow[0].page), FindInFile(path, text));
        ASSERT_NE(pointer, std::string::npos);
        PatchFile(path, pointer, BigEndian32(0));

        const Outcome out = PreviewD(path);
        EXPECT_TRUE(CheckRows(out, {100}).empty());
        EXPECT_EQ(out.boxes, std::vector<std::u16string>{u"Corruption in file Cell content area"});
        std::vector<std::u16string> saveBoxes;
        EXPECT_EQ(SavedIds(path, dir, {100}, &saveBoxes).size(), static_cast<std::size_t>(kRows));
        EXPECT_EQ(Count(saveBoxes, u"Corruption in file Cell content area"), 1u); // again once in the save
    }
}

// The root of d is an interior page; its children are damaged in three ways.
struct ChildDamage
{
    const char* name;
    // The page number written over the root's first child pointer (and its third when twice is set).
    std::uint32_t (*target)(const std::vector<std::uint32_t>& children, std::uint32_t indexPage);
    bool twice;
    std::u16string (*line)(std::uint32_t target);
    const char16_t* box; // nullptr: no box
};

// The leaves behind the damaged pointers are orphaned, and come back: they fill the key ranges the
// tree lost.
TEST(RecordDamage, DamagedChildPagesAreSkippedWithALogLineAndTheirLeavesComeBack)
{
    const std::vector<ChildDamage> cases = {
        {"a page that is not a table page", [](const auto&, std::uint32_t index) { return index; }, false,
         [](std::uint32_t p) { return u"Page " + N(p) + u" is not a table page; it was skipped"; }, nullptr},
        {"pages outside the file: one box, a log line each", [](const auto&, std::uint32_t) { return 0x00FFFFFFu; },
         true, [](std::uint32_t p) { return u"File is corrupted (page " + N(p) + u")"; }, u"File is corrupted"},
        {"a page already visited", [](const auto& children, std::uint32_t) { return children[1]; }, false,
         [](std::uint32_t p) { return u"Page " + N(p) + u" was already read on this walk; it was skipped"; }, nullptr},
    };
    for (const ChildDamage& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = MakeSource(dir);
        {
            sqlite3* db = nullptr;
            sqlite3_open(path.c_str(), &db);
            sqlite3_exec(db, "CREATE INDEX dn ON d(n)", nullptr, nullptr, nullptr);
            sqlite3_close(db);
        }
        const std::uint32_t root = RootPageOf(path, "d"), indexPage = RootPageOf(path, "dn");
        const std::string bytes = ReadFileBytes(path);
        ASSERT_EQ(bytes[PageStart(root)], '\x05');
        std::vector<std::uint32_t> children;
        for (int k = 0; k < 3; ++k)
            children.push_back(ReadBe32At(bytes, ChildPointerPos(path, root, k)));
        const std::uint32_t target = c.target(children, indexPage);
        PatchFile(path, ChildPointerPos(path, root, 0), BigEndian32(target));
        if (c.twice)
            PatchFile(path, ChildPointerPos(path, root, 2), BigEndian32(target));

        const Outcome out = PreviewD(path);
        EXPECT_EQ(CheckRows(out).size(), 0u);
        EXPECT_EQ(Count(out.log, c.line(target)), c.twice ? 2u : 1u);
        EXPECT_EQ(out.boxes, c.box ? std::vector<std::u16string>{c.box} : std::vector<std::u16string>{});
        EXPECT_EQ(SavedIds(path, dir, {}).size(), static_cast<std::size_t>(kRows));
    }
}

} // namespace
