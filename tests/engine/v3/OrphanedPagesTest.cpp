// Every page accounted for: a sound file's census has no orphaned page and loses nothing; in files
// whose trees are damaged (a zeroed interior page, a child pointer led elsewhere, a schema row gone)
// the rows of every intact leaf come back exactly, in their own table when the tree lost their key
// range, else in lost_and_found, and no table holds another's rows. A header zeroed or with another
// page size costs nothing: the pages tell their own size.
#include "engine/v3/RecoverySupport.h"
#include "engine/v3/EnginePageCensus.h"
#include "engine/v3/PageCensus.h"
#include "hardening/Sqlite3PageMap.h"
#include "platform/TextConvert.h"
#include "process/CMainFrame.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sqlite3.h>

using namespace varnel;
using namespace varnel::test;

namespace {

// Small pages spread the 20,000 rows of items over enough leaves that its tree needs three levels.
// The parameterized test asserts that depth before it damages anything.
constexpr int kPageSize = 1024;

// Three tables whose rows fit no other: items has a tree three levels deep.
std::vector<std::string> ThreeShapes()
{
    // tags has no INTEGER PRIMARY KEY, so its rows get implicit row ids. notes draws random text
    // and blobs, so expected rows are read back from the built file rather than computed.
    return {"CREATE TABLE items(id INTEGER PRIMARY KEY, name TEXT, qty INTEGER)",
            "CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT, at REAL, flag INTEGER, extra BLOB)",
            "CREATE TABLE tags(label TEXT, n INTEGER)",
            "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<20000) "
            "INSERT INTO items SELECT x, 'item ' || x, x * 3 FROM c",
            "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<600) "
            "INSERT INTO notes SELECT x, printf('note %d %s', x, hex(randomblob(20))), x / 7.0, x % 2, randomblob(8) FROM c",
            "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<1500) "
            "INSERT INTO tags SELECT 'tag' || x, x FROM c"};
}

void PutBe32(std::string& bytes, std::uint64_t at, std::uint32_t v)
{
    // Overwrites four bytes in place, big-endian as the file format stores page numbers. The
    // string keeps its length as long as BigEndian32 yields four bytes.
    const std::string be = BigEndian32(v);
    bytes.replace(at, 4, be);
}

// The offset of the first cell's left-child pointer of an interior page.
std::uint64_t FirstChildPointer(const PageMap& map, const std::string& bytes, std::uint32_t page)
{
    // Start of the page's b-tree header: the page's file offset plus where that header begins
    // inside the page.
    const std::uint64_t start = PageOffset(map, page) + BtreeHeaderStart(page);
    const auto b = [&](std::uint64_t at) { return static_cast<std::uint8_t>(bytes[at]); };
    // An interior table page's header is 12 bytes, so its cell pointer array starts there. The
    // first two-byte big-endian entry is the first cell's offset from the page start; bytes 0x03
    // 0x10, for example, give 784.
    const std::uint32_t cell = (b(start + 12) << 8) | b(start + 13);
    // An interior table cell begins with its four-byte left-child page number, so the cell's own
    // offset is the pointer's offset.
    return PageOffset(map, page) + cell;
}

// A page of items' tree one level below its root (the root leads to several such pages).
std::uint32_t MiddlePage(const PageMap& map)
{
    // at() throws if the map has no items table.
    const TableTree& items = map.tables.at("items");
    // A path of two or more pages means the leaf hangs below an interior page under the root. Its
    // second entry is that page, taken from the first such leaf in the map's order.
    for (const LeafPage& leaf : items.leaves)
        if (leaf.path.size() >= 2)
            return leaf.path[1];
    // Page number 0 names no page in the file format. Callers check for it with EXPECT_NE or
    // ASSERT_NE.
    return 0;
}

// Changes schema rows with the library itself (the pages stay where they are).
void EditSchema(const std::string& path, const std::string& statement)
{
    sqlite3* db = nullptr;
    // An ASSERT in a void helper returns from the helper only; the calling test goes on.
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // writable_schema lets sqlite_master rows be deleted or updated like plain rows. The table
    // pages are not rewritten, so byte damage done earlier stays as it was.
    const std::string sql = "PRAGMA writable_schema=ON; " + statement + ";";
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

// The test applies a case in this order: the byte edit, then dropping the forgotten table's schema
// row, then the schema edit.
struct DamageCase
{
    // Also names the generated test instance and is printed when it fails.
    const char* name;
    // Damages the bytes; returns the rowids of items whose cell the damage itself destroys.
    std::function<std::set<std::int64_t>(const PageMap&, std::string&)> damage;
    const char* forgotten = nullptr; // a table whose schema row is dropped: its rows go to lost_and_found
    const char* schemaEdit = nullptr; // run on the damaged file's schema
    bool pagesIntact = false;        // no page is lost to its tree: the census sees every page as before
};

std::vector<DamageCase> DamageCases()
{
    using Gone = std::set<std::int64_t>;
    return {
        {"sound", [](const PageMap&, std::string&) { return Gone{}; }},
        {"zeroed_interior_page",
         [](const PageMap& map, std::string& bytes) {
             // Zeroing the interior page below items' root cuts off every leaf under it. Those
             // leaves stay intact but unreachable, so the census must find orphans.
             const std::uint32_t page = MiddlePage(map);
             EXPECT_NE(page, 0u);
             bytes.replace(PageOffset(map, page), map.pageSize, std::string(map.pageSize, '\0'));
             return Gone{};
         }},
        {"left_child_to_another_tables_leaf",
         [](const PageMap& map, std::string& bytes) {
             // The middle page's first child now names notes' second leaf. items' tree thus leads
             // into a foreign page, and the leaf it used to reach is orphaned; notes' rows must
             // not show up in items.
             PutBe32(bytes, FirstChildPointer(map, bytes, MiddlePage(map)), map.tables.at("notes").leaves[1].page);
             return Gone{};
         }},
        {"left_child_out_of_the_file",
         [](const PageMap& map, std::string& bytes) {
             // A page number far past the end of this small file.
             PutBe32(bytes, FirstChildPointer(map, bytes, MiddlePage(map)), 0x0FFFFFF0u);
             return Gone{};
         }},
        {"root_left_child_to_a_leaf_of_the_same_table",
         [](const PageMap& map, std::string& bytes) {
             const TableTree& items = map.tables.at("items");
             // The root's first child pointer now names items' last leaf. The subtree it used to
             // lead to is cut off.
             PutBe32(bytes, FirstChildPointer(map, bytes, items.root), items.leaves.back().page);
             return Gone{};
         }},
        {"cell_count_raised_beyond_the_page",
         [](const PageMap& map, std::string& bytes) {
             const LeafPage& leaf = map.tables.at("items").leaves[2];
             // Bytes 3–4 of a leaf page header hold its cell count, and 0x7fff cells cannot fit a
             // 1024-byte page. The page keeps its place in the tree, so pagesIntact is set and no
             // row is expected lost.
             bytes.replace(PageOffset(map, leaf.page) + 3, 2, "\x7f\xff");
             return Gone{};
         },
         nullptr,
         nullptr,
         true},
        {"cell_pointer_outside_the_page",
         [](const PageMap& map, std::string& bytes) {
             const LeafPage& leaf = map.tables.at("items").leaves[5];
             // Bytes 8–9 of a leaf header are the first cell pointer. Moving it past the page
             // loses that cell, so the leaf's first rowid is returned as gone.
             bytes.replace(PageOffset(map, leaf.page) + 8, 2, "\xff\xf0");
             return Gone{leaf.rows.front().rowid};
         },
         nullptr,
         nullptr,
         true},
        {"schema_row_dropped", [](const PageMap&, std::string&) { return Gone{}; }, "tags"},
        {"root_pages_swapped",
         [](const PageMap&, std::string&) { return Gone{}; },
         nullptr,
         "UPDATE sqlite_master SET rootpage = (SELECT sum(rootpage) FROM sqlite_master WHERE name IN "
         "('items', 'notes')) - rootpage WHERE name IN ('items', 'notes')"},
        {"schema_record_names_no_root_page",
         [](const PageMap&, std::string&) { return Gone{}; },
         nullptr,
         "UPDATE sqlite_master SET rootpage = 0 WHERE name = 'tags'"},
        {"header_zeroed",
         [](const PageMap&, std::string& bytes) {
             // The first 100 bytes are the file header, holding page size, counts and freelist
             // fields. The pages after it are untouched, so pagesIntact expects the census to see
             // every page.
             bytes.replace(0, 100, std::string(100, '\0'));
             return Gone{};
         },
         nullptr,
         nullptr,
         true},
        {"page_size_field_a_larger_power_of_two",
         [](const PageMap&, std::string& bytes) {
             // Offset 16 holds the two-byte page size. 8192 is a legal value but not this file's
             // 1024.
             bytes.replace(16, 2, BigEndian16(8192));
             return Gone{};
         },
         nullptr,
         nullptr,
         true},
        {"page_size_field_illegal",
         [](const PageMap&, std::string& bytes) {
             // 1000 is not a power of two, so the field names no legal page size.
             bytes.replace(16, 2, BigEndian16(1000));
             return Gone{};
         },
         nullptr,
         nullptr,
         true},
    };
}

// gtest uses this overload to print a parameter in failure messages; the case name is enough.
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class OrphanedPages : public testing::TestWithParam<DamageCase>
{
};

std::string LogText(const HeadlessHost& host)
{
    std::string text;
    // Joins the host's log lines for failure messages attached with <<.
    for (const std::u16string& line : host.LogLines())
        text += Utf16ToUtf8(line) + "\n";
    return text;
}

std::size_t PreviewRows(HeadlessHost& host, const std::string& table)
{
    // Table items in the tree carry a leading space before the name.
    const HTREEITEM item = host.FindItem(kItemTables, u" " + Utf8ToUtf16(table));
    EXPECT_NE(item, 0u) << table;
    EXPECT_TRUE(host.Preview(item));
    // After Preview, the list's item count is the number of rows the preview decoded.
    return host.frame->m_pView->GetItemCount();
}

bool HasTable(const std::string& path, const std::string& table)
{
    const std::vector<std::string> names = TableNames(path);
    return std::find(names.begin(), names.end(), table) != names.end();
}

const SavedTableSummary* SummaryOf(const DamageReport& report, const std::string& table)
{
    // Returns nullptr when the report has no entry for the table.
    for (const SavedTableSummary& t : report.tables)
        if (t.name == table)
            return &t;
    return nullptr;
}

// The report's counts of rows taken back from orphaned leaves, per table, are the rows those leaves
// held in the sound file; lost_and_found's are the rows it got; every leaf gave rows.
void ExpectOrphanCountsReported(HeadlessHost& host, const v3::PageCensus& census, const PageMap& map,
                                const std::string& repaired)
{
    // Filled by SaveAll, so this helper must run after saving.
    const DamageReport& report = host.frame->m_lastReport;
    // Row count per leaf page in the sound file. Pages the sound map lists as no leaf read as 0
    // through operator[].
    std::map<std::uint32_t, std::size_t> rowsOnPage;
    for (const auto& [name, tree] : map.tables)
        for (const LeafPage& leaf : tree.leaves)
            rowsOnPage[leaf.page] = leaf.rows.size();
    // Index t into the engine's schema is also the table index the census takes in AdoptedLeaves.
    const auto& tables = host.frame->m_pEngine->m_schema.tables;
    for (std::size_t t = 0; t < tables.size(); ++t)
    {
        std::string name = tables[t].name;
        // Trims the spaces the names carry as shown in the tree. An all-space name becomes empty,
        // because find_first_not_of returns npos and erase(0, npos) clears the string.
        name.erase(0, name.find_first_not_of(' '));
        name.erase(name.find_last_not_of(' ') + 1);
        const SavedTableSummary* summary = SummaryOf(report, name);
        ASSERT_NE(summary, nullptr) << name;
        std::uint64_t rows = 0;
        // If the census adopted pages 40 and 41, holding 30 and 28 rows in the sound file, the
        // summary must show 2 pages and 58 rows.
        for (std::uint64_t page : census.AdoptedLeaves(t))
            rows += rowsOnPage[static_cast<std::uint32_t>(page)];
        EXPECT_EQ(summary->adopted.pages, census.AdoptedLeaves(t).size()) << name;
        EXPECT_EQ(summary->adopted.rows, rows) << name;
        // None of these damages breaks a record, so every adopted leaf must have given rows.
        EXPECT_TRUE(summary->adopted.pagesWithoutRows.empty()) << name;
    }
    const SavedTableSummary* lost = SummaryOf(report, "lost_and_found");
    // The report has a lost_and_found entry exactly when the census has lost leaves.
    ASSERT_EQ(lost != nullptr, !census.LostLeaves().empty());
    if (!lost)
        return;
    EXPECT_EQ(lost->unclaimed.pages, census.LostLeaves().size());
    EXPECT_EQ(lost->unclaimed.rows, ReadTable(repaired, "lost_and_found").size());
    EXPECT_TRUE(lost->unclaimed.pagesWithoutRows.empty());
    // The JSON report must carry the same row count under rows_to_lost_and_found.
    EXPECT_NE(ReportJson(report).find("\"rows_to_lost_and_found\": " + std::to_string(lost->unclaimed.rows)),
              std::string::npos);
}

TEST_P(OrphanedPages, EveryIntactRowComesBackInItsOwnTableOrInLostAndFound)
{
    const DamageCase& c = GetParam();
    TempDir dir;
    const std::string original = dir.File("original.db"), source = dir.File("src.db");
    // The original stays sound; expected rows and the page map are read from it.
    MakeSqlite3Database(original, ThreeShapes(), kPageSize);
    const PageMap map = ReadPageMap(original);
    ASSERT_GE(map.tables.at("items").leaves.front().path.size(), 2u) << "items needs three levels";
    std::string bytes = ReadFileBytes(original);
    // Damage applies to an in-memory copy, which returns the items rowids whose cells it
    // destroyed.
    const std::set<std::int64_t> gone = c.damage(map, bytes);
    WriteFileBytes(source, bytes);
    // Schema edits run after the damaged bytes are written, through the library on that copy.
    if (c.forgotten)
        EditSchema(source, "DELETE FROM sqlite_master WHERE name='" + std::string(c.forgotten) + "'");
    if (c.schemaEdit)
        EditSchema(source, c.schemaEdit);

    HeadlessHost host;
    host.OpenAndScan(source);
    const v3::PageCensus* census = v3::PageCensusOf(host.frame->m_pEngine.get());
    ASSERT_NE(census, nullptr);
    // The sound case sets no pagesIntact flag, so it is matched by name.
    if (std::string(c.name) == "sound" || c.pagesIntact)
    {
        EXPECT_EQ(census->Count(v3::PageRole::Orphaned), 0u);
        EXPECT_EQ(census->Count(v3::PageRole::Unreferenced), 0u);
        // Every leaf of the sound file, including the schema's own, must be counted as a
        // TableLeaf. A file with 1 schema leaf and 150, 60 and 20 table leaves, for example, gives
        // 231.
        EXPECT_EQ(census->Count(v3::PageRole::TableLeaf), [&] {
            std::size_t n = map.schema.leaves.size();
            for (const auto& [name, tree] : map.tables)
                n += tree.leaves.size();
            return n;
        }());
        EXPECT_EQ(census->OwnerName(map.tables.at("notes").leaves[0].page), u"notes");
    }
    else
        EXPECT_GT(census->Count(v3::PageRole::Orphaned) + census->Count(v3::PageRole::Zeroed) +
                      census->Count(v3::PageRole::Unreadable) + census->ForeignPages(0).size(),
                  0u)
            << LogText(host);

    std::vector<std::string> live = {"items", "notes", "tags"};
    // The forgotten table is no longer a table; its rows are checked in lost_and_found instead.
    if (c.forgotten)
        live.erase(std::find(live.begin(), live.end(), c.forgotten));
    std::map<std::string, std::map<std::int64_t, std::vector<ColumnValue>>> expected;
    for (const std::string& table : live)
    {
        expected[table] = ReadTableByRowid(original, table);
        // Only items can lose cells to the damage itself.
        if (table == "items")
            for (std::int64_t rowid : gone)
                expected[table].erase(rowid);
        // The preview must already show the expected count before anything is saved.
        EXPECT_EQ(PreviewRows(host, table), expected[table].size()) << table << "\n" << LogText(host);
    }
    // SaveAll writes the repaired copy next to the source with a Repaired_ prefix.
    ASSERT_TRUE(host.SaveAll()) << LogText(host);
    const std::string repaired = dir.File("Repaired_src.db");
    for (const std::string& table : live)
        EXPECT_EQ(ReadTableByRowid(repaired, table), expected[table]) << table << "\n" << LogText(host);
    ExpectOrphanCountsReported(host, *census, map, repaired);
    if (!c.forgotten)
    {
        // With no table forgotten, every intact row must have found its own table, so no
        // lost_and_found table may be created.
        EXPECT_FALSE(HasTable(repaired, "lost_and_found")) << LogText(host);
        return;
    }
    // The forgotten table's rows, with their row ids, as lost_and_found keeps them.
    std::map<std::int64_t, std::vector<ColumnValue>> found;
    for (const std::vector<ColumnValue>& row : ReadTable(repaired, "lost_and_found"))
    {
        // Each lost_and_found row has six columns, and column 3 must be 2. Column 2 is taken as
        // the row id, and columns 4 and 5 as tags' two values.
        ASSERT_EQ(row.size(), 6u);
        EXPECT_EQ(row[3].integer, 2);
        found[row[2].integer] = {row[4], row[5]};
    }
    // tags is the only forgotten table in these cases, so its rows must match exactly.
    EXPECT_EQ(found, ReadTableByRowid(original, c.forgotten));
}

// Every record of a leaf made undecodable: its header size now exceeds its payload.
void BreakRecords(const PageMap& map, const LeafPage& leaf, std::string& bytes)
{
    for (const RowCell& row : leaf.rows)
    {
        // The cell's offset within the page comes from the sound map.
        std::uint64_t at = PageOffset(map, leaf.page) + row.cellOffset;
        for (int varint = 0; varint < 2; ++varint) // payload length, row id
            while (static_cast<std::uint8_t>(bytes[at++]) & 0x80)
                ;
        // at is now the record's header-size varint. A single byte 0x7f claims a 127-byte header.
        bytes[at] = 0x7f;
    }
}

TEST(OrphanedPagesReport, LeavesWithoutARecoverableRowAreListed)
{
    TempDir dir;
    const std::string original = dir.File("original.db"), source = dir.File("src.db");
    MakeSqlite3Database(original, ThreeShapes(), kPageSize);
    const PageMap map = ReadPageMap(original);
    std::string bytes = ReadFileBytes(original);
    // items loses a subtree and takes its leaves back, one of which no longer decodes; tags is
    // forgotten by the schema, and one of its leaves no longer decodes either.
    const std::uint32_t middle = MiddlePage(map);
    std::vector<const LeafPage*> under;
    // These leaves are cut off when the middle page is zeroed below.
    for (const LeafPage& leaf : map.tables.at("items").leaves)
        if (leaf.path.size() >= 2 && leaf.path[1] == middle)
            under.push_back(&leaf);
    // Three or more leaves let the broken one sit between intact ones.
    ASSERT_GE(under.size(), 3u);
    const LeafPage& brokenItems = *under[1];
    const LeafPage& brokenTags = map.tables.at("tags").leaves.back();
    BreakRecords(map, brokenItems, bytes);
    BreakRecords(map, brokenTags, bytes);
    // The middle page is zeroed after the records are broken; the broken records lie on leaves,
    // not on this page.
    bytes.replace(PageOffset(map, middle), map.pageSize, std::string(map.pageSize, '\0'));
    WriteFileBytes(source, bytes);
    // Dropping tags' schema row sends its leaves to lost_and_found, the broken one included.
    EditSchema(source, "DELETE FROM sqlite_master WHERE name='tags'");

    HeadlessHost host;
    host.OpenAndScan(source);
    ASSERT_TRUE(host.SaveAll()) << LogText(host);
    const DamageReport& report = host.frame->m_lastReport;
    const SavedTableSummary* items = SummaryOf(report, "items");
    const SavedTableSummary* lost = SummaryOf(report, "lost_and_found");
    ASSERT_TRUE(items && lost) << LogText(host);
    // Only the broken leaf is listed as giving no recoverable row.
    EXPECT_EQ(items->adopted.pagesWithoutRows, std::vector<std::uint64_t>{brokenItems.page}) << LogText(host);
    // The broken leaf still counts as adopted, so the page count is every leaf under the middle
    // page.
    EXPECT_EQ(items->adopted.pages, under.size());
    EXPECT_EQ(lost->unclaimed.pagesWithoutRows, std::vector<std::uint64_t>{brokenTags.page}) << LogText(host);
    EXPECT_EQ(lost->unclaimed.rows, ReadTable(dir.File("Repaired_src.db"), "lost_and_found").size());
    const std::string log = LogText(host);
    // The log names the row-less page in the items line.
    EXPECT_NE(log.find("taken back into this table; pages without a recoverable row: " +
                       std::to_string(brokenItems.page)),
              std::string::npos)
        << log;
    // The JSON report lists the row-less lost_and_found page in an array.
    EXPECT_NE(ReportJson(report).find("\"lost_and_found_pages_without_rows\": [" + std::to_string(brokenTags.page) + "]"),
              std::string::npos);
}

// Each instance is named after its case.
INSTANTIATE_TEST_SUITE_P(Damage, OrphanedPages, testing::ValuesIn(DamageCases()),
                         [](const testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

} // namespace
