// Auto-vacuum files: the pointer map names each page's parent. An orphaned leaf whose parent lies in a
// live table's tree comes back into that table even when no lost key range says so, and between two
// tables of one shape the map decides; a page the map calls free never feeds a table.
#include "engine/v3/RecoverySupport.h"
#include "engine/v3/EnginePageCensus.h"
#include "engine/v3/PageCensus.h"
#include "hardening/Sqlite3PageMap.h"
#include "platform/TextConvert.h"
#include "process/CMainFrame.h"

#include <gtest/gtest.h>

#include <functional>
#include <sqlite3.h>

using namespace varnel;
using namespace varnel::test;

namespace {

constexpr int kPageSize = 1024;

std::string Fill(const std::string& table, int rows, const std::string& prefix)
{
    return "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<" + std::to_string(rows) +
           ") INSERT INTO " + table + " SELECT x, '" + prefix + " ' || x, x * 3 FROM c";
}

// Two tables of one shape over the same row ids, each three levels deep.
std::vector<std::string> TwinTables(const char* autoVacuum)
{
    return {std::string("PRAGMA auto_vacuum=") + autoVacuum,
            "CREATE TABLE items(id INTEGER PRIMARY KEY, name TEXT, qty INTEGER)",
            "CREATE TABLE copies(id INTEGER PRIMARY KEY, name TEXT, qty INTEGER)",
            Fill("items", 20000, "item"),
            Fill("copies", 20000, "copy")};
}

// The first page of a table's tree one level below its root.
std::uint32_t MiddlePage(const PageMap& map, const std::string& table)
{
    for (const LeafPage& leaf : map.tables.at(table).leaves)
        if (leaf.path.size() >= 2)
            return leaf.path[1];
    return 0;
}

void ZeroPage(const PageMap& map, std::string& bytes, std::uint32_t page)
{
    bytes.replace(PageOffset(map, page), map.pageSize, std::string(map.pageSize, '\0'));
}

std::string LogText(const HeadlessHost& host)
{
    std::string text;
    for (const std::u16string& line : host.LogLines())
        text += Utf16ToUtf8(line) + "\n";
    return text;
}

bool HasTable(const std::string& path, const std::string& table)
{
    const std::vector<std::string> names = TableNames(path);
    return std::find(names.begin(), names.end(), table) != names.end();
}

struct MapCase
{
    const char* name;
    std::function<void(const PageMap&, std::string&)> damage;
};

void PrintTo(const MapCase& c, std::ostream* os) { *os << c.name; }

class PointerMapPlacement : public testing::TestWithParam<MapCase>
{
};

TEST_P(PointerMapPlacement, OrphanedLeavesGoBackToTheTreeTheMapNames)
{
    TempDir dir;
    const std::string original = dir.File("original.db"), source = dir.File("src.db");
    MakeSqlite3Database(original, TwinTables("FULL"), kPageSize);
    const PageMap map = ReadPageMap(original);
    ASSERT_NE(MiddlePage(map, "items"), 0u);
    ASSERT_NE(MiddlePage(map, "copies"), 0u);
    std::string bytes = ReadFileBytes(original);
    GetParam().damage(map, bytes);
    WriteFileBytes(source, bytes);

    HeadlessHost host;
    host.OpenAndScan(source);
    const v3::PageCensus* census = v3::PageCensusOf(host.frame->m_pEngine.get());
    ASSERT_NE(census, nullptr);
    EXPECT_GT(census->Count(v3::PageRole::PointerMap), 0u);
    EXPECT_GT(census->Count(v3::PageRole::Orphaned), 0u) << LogText(host);
    ASSERT_TRUE(host.SaveAll()) << LogText(host);
    const std::string repaired = dir.File("Repaired_src.db");
    for (const char* table : {"items", "copies"})
        EXPECT_EQ(ReadTableByRowid(repaired, table), ReadTableByRowid(original, table)) << table << "\n" << LogText(host);
    EXPECT_FALSE(HasTable(repaired, "lost_and_found")) << LogText(host);
}

INSTANTIATE_TEST_SUITE_P(
    Damage, PointerMapPlacement,
    testing::Values(
        MapCase{"zeroed_interior_page",
                [](const PageMap& map, std::string& bytes) { ZeroPage(map, bytes, MiddlePage(map, "items")); }},
        // The page keeps only its right-most child: the tree loses its other children without a
        // damaged pointer to tell their key range.
        MapCase{"interior_cells_cut",
                [](const PageMap& map, std::string& bytes) {
                    bytes.replace(PageOffset(map, MiddlePage(map, "items")) + 3, 2, std::string(2, '\0'));
                }},
        // Both trees lose the same key range, and the orphans fit either table alike.
        MapCase{"twin_tables_lose_the_same_keys",
                [](const PageMap& map, std::string& bytes) {
                    ZeroPage(map, bytes, MiddlePage(map, "items"));
                    ZeroPage(map, bytes, MiddlePage(map, "copies"));
                }}),
    [](const testing::TestParamInfo<MapCase>& info) { return std::string(info.param.name); });

// Deleted rows free their leaves; with the freelist's start lost from the header they look like
// orphans in a key range the damaged tree lost, but the map calls them free.
TEST(PointerMapFreePages, FreedLeavesNeverFeedATable)
{
    TempDir dir;
    const std::string original = dir.File("original.db"), source = dir.File("src.db");
    std::vector<std::string> statements = TwinTables("INCREMENTAL");
    statements.push_back("DELETE FROM items WHERE id <= 4000");
    MakeSqlite3Database(original, statements, kPageSize);
    const PageMap map = ReadPageMap(original);
    std::string bytes = ReadFileBytes(original);
    ASSERT_NE(bytes.substr(36, 4), std::string(4, '\0')) << "the deleted rows must have freed pages";
    bytes.replace(32, 8, std::string(8, '\0')); // first freelist trunk, free page count
    ZeroPage(map, bytes, MiddlePage(map, "items"));
    WriteFileBytes(source, bytes);

    HeadlessHost host;
    host.OpenAndScan(source);
    const v3::PageCensus* census = v3::PageCensusOf(host.frame->m_pEngine.get());
    ASSERT_NE(census, nullptr);
    EXPECT_GT(census->Count(v3::PageRole::FreelistLeaf), 0u) << LogText(host);
    EXPECT_TRUE(census->LostLeaves().empty()) << LogText(host);
    ASSERT_TRUE(host.SaveAll()) << LogText(host);
    const std::string repaired = dir.File("Repaired_src.db");
    for (const char* table : {"items", "copies"})
        EXPECT_EQ(ReadTableByRowid(repaired, table), ReadTableByRowid(original, table)) << table << "\n" << LogText(host);
    EXPECT_FALSE(HasTable(repaired, "lost_and_found")) << LogText(host);
}

} // namespace
