// What the desktop's damage views show, from the core: the page map's kinds and texts on a file with a
// zeroed interior page and a garbled leaf, the marks the objects tree gets for its damaged tables (and
// none on a sound file), and the parts of one page as the hex view outlines them.
#include "engine/v3/EnginePageCensus.h"
#include "engine/v3/PageCensus.h"
#include "engine/v3/RecoverySupport.h"
#include "hardening/Sqlite3PageMap.h"
#include "platform/TextConvert.h"
#include "process/CMainFrame.h"
#include "ui/PageMapModel.h"
#include "ui/PageParts.h"
#include "ui/TableDamage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace varnel;
using namespace varnel::test;

namespace {

// The small page makes 20000 item rows need an interior level, which the zeroing setup relies on,
// and it pushes each 3000-byte blob of big onto overflow pages.
constexpr int kPageSize = 1024;

std::vector<std::string> Shapes()
{
    // Each statement feeds a case of the page map test: an index page from tags_label, overflow
    // pages from big, and freelist pages from the dropped spare table.
    return {"CREATE TABLE items(id INTEGER PRIMARY KEY, name TEXT, qty INTEGER)",
            "CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT)",
            "CREATE TABLE big(id INTEGER PRIMARY KEY, b BLOB)",
            "CREATE TABLE tags(label TEXT, n INTEGER)",
            "CREATE INDEX tags_label ON tags(label)",
            "CREATE TABLE spare(x)",
            "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<20000) "
            "INSERT INTO items SELECT x, 'item ' || x, x * 3 FROM c",
            "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<300) "
            "INSERT INTO notes SELECT x, printf('note %d %s', x, hex(randomblob(20))) FROM c",
            "INSERT INTO big VALUES (1, randomblob(3000)), (2, randomblob(3000))",
            "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<400) "
            "INSERT INTO tags SELECT 'tag' || x, x FROM c",
            "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<300) "
            "INSERT INTO spare SELECT randomblob(50) FROM c",
            "DROP TABLE spare"}; // its pages go to the freelist
}

std::vector<std::u16string> NamesOfTables(const CMainFrame& frame)
{
    // Names follow the order of m_tableDamage.tables; PageMapModel takes this list beside the
    // census to name tables in its descriptions.
    std::vector<std::u16string> names;
    for (const TableDamage& t : frame.m_tableDamage.tables)
        names.push_back(t.name);
    return names;
}

bool Contains(const std::u16string& text, const std::u16string& part)
{
    // A plain substring test, so the expectations below only need part of each description or
    // note.
    return text.find(part) != std::u16string::npos;
}

// items loses an interior page (zeroed: its leaves become orphans that items adopts), a leaf of notes
// gets a type byte no page has; big and tags stay whole.
class DamagedFile : public testing::Test
{
  protected:
    // Runs once for all DamagedFile tests, which share the one damaged copy and its scan and only
    // read from them.
    static void SetUpTestSuite()
    {
        s_dir = std::make_unique<TempDir>();
        const std::string original = s_dir->File("original.db");
        MakeSqlite3Database(original, Shapes(), kPageSize);
        s_map = ReadPageMap(original);
        const TableTree& items = s_map.tables.at("items");
        // The first items leaf whose path has at least two entries is taken; zeroing the path's
        // second entry cuts that leaf off from the tree, so it becomes the orphan.
        for (const LeafPage& leaf : items.leaves)
            if (leaf.path.size() >= 2)
            {
                s_zeroed = leaf.path[1];
                s_orphan = leaf.page;
                break;
            }
        // The second leaf of notes is used, so the test relies on notes' 300 rows spanning at
        // least two leaves.
        s_garbled = s_map.tables.at("notes").leaves[1].page;
        std::string bytes = ReadFileBytes(original);
        // The whole page at its file offset is overwritten with zeros.
        bytes.replace(PageOffset(s_map, s_zeroed), kPageSize, std::string(kPageSize, '\0'));
        // Only the first byte of the page's b-tree header, the page type, changes; the cells on
        // the leaf stay as written.
        bytes[PageOffset(s_map, s_garbled)] = '\x07';
        s_source = s_dir->File("damaged.db");
        WriteFileBytes(s_source, bytes);
        // The scan runs on the damaged copy, while s_map still describes the untouched original.
        s_host = std::make_unique<HeadlessHost>();
        s_host->OpenAndScan(s_source);
    }
    static void TearDownTestSuite()
    {
        // The host goes first, while the folder holding the file it opened still exists.
        s_host.reset();
        s_dir.reset();
    }

    static inline std::unique_ptr<TempDir> s_dir;
    static inline std::unique_ptr<HeadlessHost> s_host;
    static inline varnel::test::PageMap s_map;
    static inline std::string s_source;
    // Zero is never a page number, since pages count from 1, so s_zeroed left at 0 shows that no
    // deep leaf was found.
    static inline std::uint32_t s_zeroed = 0, s_orphan = 0, s_garbled = 0;
};

TEST_F(DamagedFile, PageMapGivesEveryPageItsKindTableAndText)
{
    ASSERT_NE(s_zeroed, 0u);
    const v3::PageCensus* census = v3::PageCensusOf(s_host->frame->m_pEngine.get());
    ASSERT_NE(census, nullptr);
    const PageMapModel map(*census, NamesOfTables(*s_host->frame));
    // The model must cover exactly the pages the census counted.
    ASSERT_EQ(map.PageCount(), census->PageCount());
    std::uint64_t counted = 0;
    // Each page falls into exactly one kind, so the counts over all kinds add up to the page
    // count.
    for (std::size_t k = 0; k < kPageKindCount; ++k)
        counted += map.Count(static_cast<PageKind>(k));
    EXPECT_EQ(counted, map.PageCount());

    struct Expected
    {
        std::uint64_t page;
        PageKind kind;
        std::u16string text;
    };
    // Only page 1 is checked against the full "Page N:" prefix; the others are matched on the part
    // that names their kind and table.
    const std::vector<Expected> pages = {
        {1, PageKind::Table, u"Page 1: table leaf of sqlite_master"},
        {s_map.tables.at("items").root, PageKind::Table, u"table interior of items"},
        {s_zeroed, PageKind::Zeroed, u"zeroed, reached from the tree of items"},
        {s_orphan, PageKind::Orphaned, u"orphaned, its rows read with items"},
        {s_garbled, PageKind::Damaged, u"damaged, reached from the tree of notes"},
        {RootPageOf(s_source, "tags_label"), PageKind::Index, u"of tags_label"},
        {s_map.tables.at("big").leaves[0].rows[0].overflow.at(0), PageKind::Overflow, u"overflow of big"},
    };
    for (const Expected& e : pages)
    {
        EXPECT_EQ(map.Kind(e.page), e.kind) << e.page;
        EXPECT_TRUE(Contains(map.Describe(e.page), e.text)) << Utf16ToUtf8(map.Describe(e.page));
    }
    EXPECT_GT(map.Count(PageKind::Freelist), 0u);
    // The Freelist kind merges both freelist roles of the census.
    EXPECT_EQ(map.Count(PageKind::Freelist),
              census->Count(v3::PageRole::FreelistTrunk) + census->Count(v3::PageRole::FreelistLeaf));
    // Pages count from 1: page 0 and the page past the end both fall outside, giving Other and an
    // empty description.
    EXPECT_EQ(map.Kind(0), PageKind::Other);
    EXPECT_EQ(map.Kind(map.PageCount() + 1), PageKind::Other);
    EXPECT_TRUE(map.Describe(map.PageCount() + 1).empty());
}

TEST_F(DamagedFile, DamagedTablesAreMarkedWithTheirCountsAndSoundOnesAreNot)
{
    const CMainFrame& frame = *s_host->frame;
    const CXHtmlTree& tree = *frame.m_pObjectsTree;
    // Table labels in the tree begin with a space, so the lookups use that form.
    const HTREEITEM items = s_host->FindItem(kItemTables, u" items");
    const HTREEITEM notes = s_host->FindItem(kItemTables, u" notes");
    ASSERT_NE(items, 0u);
    ASSERT_NE(notes, 0u);
    EXPECT_EQ(tree.GetItemMark(items), ItemMark::Damaged);
    // The one unread page is the zeroed interior; the orphaned leaf is then adopted and mentioned
    // in the same note.
    EXPECT_TRUE(Contains(tree.GetItemNote(items), u"1 page of its tree could not be read"))
        << Utf16ToUtf8(tree.GetItemNote(items));
    EXPECT_TRUE(Contains(tree.GetItemNote(items), u"orphaned pages adopted"))
        << Utf16ToUtf8(tree.GetItemNote(items));
    EXPECT_EQ(tree.GetItemMark(notes), ItemMark::Damaged);
    EXPECT_TRUE(Contains(tree.GetItemNote(notes), u"1 page of its tree could not be read"));
    for (const char16_t* sound : {u" big", u" tags"})
    {
        const HTREEITEM item = s_host->FindItem(kItemTables, sound);
        EXPECT_EQ(tree.GetItemMark(item), ItemMark::None) << Utf16ToUtf8(sound);
        EXPECT_TRUE(tree.GetItemNote(item).empty());
    }
    // Labels stay as found.
    EXPECT_EQ(tree.GetItemText(items), u" items");
    EXPECT_FALSE(frame.m_tableDamage.Sound());
    // Exactly items and notes are counted; big and tags stay sound.
    EXPECT_EQ(frame.m_tableDamage.DamagedTables(), 2u);
    const std::vector<std::u16string> log = s_host->LogLines();
    // At least one log line must open with the report for items; its text after the prefix is not
    // checked.
    EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                            [](const std::u16string& line)
                            { return line.rfind(u"Scan report: table items: ", 0) == 0; }));
}

TEST(TableDamageMarks, SoundFileGetsNoMarkAndSaysSoInTheLog)
{
    TempDir dir;
    const std::string path = dir.File("sound.db");
    MakeSqlite3Database(path, {"CREATE TABLE a(x)", "CREATE TABLE b(y)", "INSERT INTO a VALUES(1)"},
                        kPageSize);
    HeadlessHost host;
    host.OpenAndScan(path);
    const CXHtmlTree& tree = *host.frame->m_pObjectsTree;
    // Every child of the tables category is checked, not only a and b by name.
    for (HTREEITEM item : tree.GetChildren(host.frame->m_hTablesItem))
        EXPECT_EQ(tree.GetItemMark(item), ItemMark::None);
    EXPECT_TRUE(host.frame->m_tableDamage.available);
    EXPECT_TRUE(host.frame->m_tableDamage.Sound());
    const std::vector<std::u16string> log = host.LogLines();
    // The whole line must match exactly, not just a prefix of it.
    EXPECT_NE(
        std::find(log.begin(), log.end(), u"Scan report: no damage found: every table's tree was read whole"),
        log.end());
}

TEST(TableDamageMarks, SaveSummaryFindsItsTableByNameAndAddsWhatTheSaveMet)
{
    ScanDamage damage;
    damage.available = true;
    // Each table entry pairs an index with a name; the saved name below differs in case and
    // carries quotes, yet it has to match "Items" and leave "other" alone.
    damage.tables = {{0, u"Items"}, {1, u"other"}};
    SavedTableSummary saved;
    saved.name = "\"items\"";
    saved.created = true;
    saved.rowsDecoded = 10;
    saved.inserted = 8;
    saved.keptAside = 2;
    saved.pagesDamaged = 1;
    // Traced: 10 decoded less 8 inserted less 2 kept aside leaves 0 lost, which the note below
    // reports.
    AddSaveSummary(damage, {saved});
    EXPECT_TRUE(damage.tables[0].Damaged());
    EXPECT_FALSE(damage.tables[1].Damaged());
    EXPECT_TRUE(Contains(DamageNote(damage.tables[0]),
                         u"last save: 10 rows decoded, 2 kept aside, 0 lost, 1 damaged page met"))
        << Utf16ToUtf8(DamageNote(damage.tables[0]));

    CXHtmlTree tree;
    // A bare tree: item data 0 and 1 tie the items to damage.tables by position.
    const HTREEITEM tables = tree.InsertItem(u"TABLES  ");
    const HTREEITEM items = tree.InsertItem(u"Items", tables);
    const HTREEITEM other = tree.InsertItem(u"other", tables);
    tree.SetItemData(items, 0);
    tree.SetItemData(other, 1);
    // A stale mark from an earlier look is planted first, so the test shows that marking clears
    // it.
    tree.SetItemMark(other, ItemMark::Damaged, u"stale");
    MarkDamagedTables(tree, tables, damage);
    EXPECT_EQ(tree.GetItemMark(items), ItemMark::Damaged);
    EXPECT_EQ(tree.GetItemMark(other), ItemMark::None); // a mark of an earlier look goes
    EXPECT_TRUE(tree.GetItemNote(other).empty());
}

TEST(PageMapKinds, DamageShowsBeforeTheLogAndTheLogBeforeTheRole)
{
    using v3::PageRole;
    struct Case
    {
        PageRole role;
        bool fromLog;
        PageKind kind;
    };
    // The order tested: a damage role such as Unreadable, Zeroed or Orphaned beats fromLog,
    // fromLog beats any other role, and LockByte and Unreferenced pages fall to Other.
    for (const Case& c :
         {Case{PageRole::TableLeaf, false, PageKind::Table},
          Case{PageRole::IndexInterior, false, PageKind::Index},
          Case{PageRole::FreelistTrunk, false, PageKind::Freelist},
          Case{PageRole::TableLeaf, true, PageKind::FromLog},
          Case{PageRole::Overflow, true, PageKind::FromLog},
          Case{PageRole::Unreadable, true, PageKind::Damaged}, Case{PageRole::Zeroed, true, PageKind::Zeroed},
          Case{PageRole::Orphaned, true, PageKind::Orphaned},
          Case{PageRole::LockByte, false, PageKind::Other},
          Case{PageRole::Unreferenced, false, PageKind::Other}})
    {
        v3::PageEntry entry;
        entry.role = c.role;
        entry.fromLog = c.fromLog;
        EXPECT_EQ(KindOf(entry), c.kind) << v3::PageRoleName(c.role) << (c.fromLog ? " from the log" : "");
    }
}

// Three cells of 24 bytes (length, row id, a record of one 20-character text) stacked from the page's end,
// the middle one deleted: its bytes become a freeblock.
TEST(PageParts, TableLeafShowsHeaderPointersUnallocatedCellsAndFreeblock)
{
    TempDir dir;
    const std::string path = dir.File("parts.db");
    MakeSqlite3Database(path,
                        {"CREATE TABLE t(a TEXT)", "INSERT INTO t VALUES ('aaaaaaaaaaaaaaaaaaaa')",
                         "INSERT INTO t VALUES ('bbbbbbbbbbbbbbbbbbbb')",
                         "INSERT INTO t VALUES ('cccccccccccccccccccc')", "DELETE FROM t WHERE rowid = 2"},
                        kPageSize);
    const std::uint32_t root = RootPageOf(path, "t");
    const std::string file = ReadFileBytes(path);
    // Page numbers count from 1, so page n covers bytes (n - 1) * 1024 up to n * 1024 of the file.
    std::vector<std::uint8_t> page(file.begin() + (root - 1) * kPageSize, file.begin() + root * kPageSize);
    // The usable size equals the page size here, so no reserved range is expected.
    const PageLayout layout = LayoutOfPage(page, root, kPageSize, v3::PageRole::TableLeaf);

    struct Range
    {
        PagePart part;
        std::uint32_t begin, end;
        int cell;
        bool operator==(const Range&) const = default;
    };
    std::vector<Range> got;
    for (const PageRange& r : layout.ranges)
        got.push_back({r.part, r.begin, r.end, r.cell});
    // Traced: each cell is 1 length byte, 1 rowid byte, a 2-byte record header and 20 text bytes,
    // 24 in all. Rowid 1 fills 1000 to 1024, deleted rowid 2 leaves a freeblock at 976 to 1000,
    // and rowid 3 sits at 952 as cell 1. The 8-byte leaf header and two 2-byte pointers end at 12.
    const std::vector<Range> expected = {
        {PagePart::PageHeader, 0, 8, -1},     {PagePart::CellPointers, 8, 12, -1},
        {PagePart::Unallocated, 12, 952, -1}, {PagePart::Cell, 952, 976, 1},
        {PagePart::Freeblock, 976, 1000, -1}, {PagePart::Cell, 1000, 1024, 0},
    };
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(Contains(layout.summary, u"table leaf, 2 cells, content from 952, 1 freeblock"))
        << Utf16ToUtf8(layout.summary);
    // Offset 9 lies inside the pointer array, and offset 999 is the last byte of the freeblock.
    EXPECT_EQ(PartAt(layout.ranges, 9), PagePart::CellPointers);
    EXPECT_EQ(PartAt(layout.ranges, 999), PagePart::Freeblock);

    // A cell pointer led outside the page outlines no cell; reserved bytes close the page.
    page[10] = 0xFF, page[11] = 0xF0;
    // The second pointer now reads 0xFFF0 (65520), past the page; with a usable size of 1024 - 16
    // = 1008, cell 0 at 1000 to 1024 runs past 1008 as well.
    const PageLayout damaged = LayoutOfPage(page, root, kPageSize - 16, v3::PageRole::TableLeaf);
    EXPECT_EQ(std::count_if(damaged.ranges.begin(), damaged.ranges.end(),
                            [](const PageRange& r) { return r.part == PagePart::Cell; }),
              0); // the other cell reaches into the reserved bytes now
    EXPECT_TRUE(Contains(damaged.summary, u"2 cells (0 outlined)")) << Utf16ToUtf8(damaged.summary);
    EXPECT_EQ(damaged.ranges.back().part, PagePart::Reserved);
    // The reserved range starts at the usable size, 1008.
    EXPECT_EQ(damaged.ranges.back().begin, std::uint32_t(kPageSize - 16));
}

TEST(PageParts, FirstPageStartsWithTheDatabaseHeader)
{
    TempDir dir;
    const std::string path = dir.File("first.db");
    MakeSqlite3Database(path, {"CREATE TABLE t(a)"}, kPageSize);
    const std::string file = ReadFileBytes(path);
    // Page 1 is the file's first 1024 bytes, and there the 100-byte database header comes before
    // the b-tree page header, so that header spans 100 to 108.
    const std::vector<std::uint8_t> page(file.begin(), file.begin() + kPageSize);
    const PageLayout layout = LayoutOfPage(page, 1, kPageSize, v3::PageRole::TableLeaf);
    ASSERT_GE(layout.ranges.size(), 3u);
    EXPECT_EQ(layout.ranges[0].part, PagePart::DatabaseHeader);
    EXPECT_EQ(layout.ranges[0].end, 100u);
    EXPECT_EQ(layout.ranges[1].part, PagePart::PageHeader);
    EXPECT_EQ(layout.ranges[1].begin, 100u);
    EXPECT_EQ(layout.ranges[1].end, 108u);
    // A page too short for anything, and an empty one, give no range past their end.
    for (std::size_t size : {0u, 5u})
        for (const PageRange& r :
             LayoutOfPage(std::vector<std::uint8_t>(size, 0x0D), 1, 0, v3::PageRole::TableLeaf).ranges)
            EXPECT_LE(r.end, size);
}

} // namespace
