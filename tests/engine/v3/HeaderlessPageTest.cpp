// A torn write zeroes the start of a page: a leaf loses its B-tree header and cell pointers, but its
// cells stand at the page's end. They are found and read: every row whose cell is intact comes back
// exactly, in its table (under a parent, within the key range it gives; a root leaf when the cells
// fill its end back to back), and no row is made up.
#include "engine/v3/RecoverySupport.h"
#include "hardening/Sqlite3PageMap.h"
#include "platform/TextConvert.h"
#include "support/FileBytes.h"
#include "support/HeadlessHost.h"

#include <gtest/gtest.h>

using namespace varnel;
using namespace varnel::test;

namespace {

constexpr int kPageSize = 1024;

struct TornCase
{
    const char* name;
    const char* table;
    std::size_t leaf;      // which leaf of the table (key order)
    std::uint32_t zeroed;  // bytes zeroed at the page's start
};

class HeaderlessPage : public testing::TestWithParam<TornCase>
{
};

TEST_P(HeaderlessPage, EveryIntactCellOfATornLeafComesBack)
{
    const TornCase& c = GetParam();
    TempDir dir;
    const std::string original = dir.File("original.db"), source = dir.File("src.db");
    MakeSqlite3Database(original,
                        {"CREATE TABLE items(id INTEGER PRIMARY KEY, name TEXT, qty INTEGER, note)",
                         "CREATE TABLE small(k TEXT, v REAL)",
                         "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<3000) "
                         "INSERT INTO items SELECT x, 'item ' || x, x * 3, CASE WHEN x % 5 = 0 THEN NULL ELSE x END FROM c",
                         "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<30) "
                         "INSERT INTO small SELECT 'k' || x, x / 4.0 FROM c"},
                        kPageSize);
    const PageMap map = ReadPageMap(original);
    const LeafPage& leaf = map.tables.at(c.table).leaves.at(c.leaf);
    std::string bytes = ReadFileBytes(original);
    bytes.replace(std::uint64_t{leaf.page - 1} * kPageSize, c.zeroed, std::string(c.zeroed, '\0'));
    WriteFileBytes(source, bytes);

    std::map<std::int64_t, std::vector<ColumnValue>> expected = ReadTableByRowid(original, c.table);
    std::size_t torn = 0;
    for (const RowCell& cell : leaf.rows)
        if (cell.cellOffset < c.zeroed)
            expected.erase(cell.rowid), ++torn;
    ASSERT_LT(torn, leaf.rows.size());

    HeadlessHost host;
    host.OpenAndScan(source);
    ASSERT_TRUE(host.SaveAll());
    const std::string log = host.LogText();
    EXPECT_EQ(ReadTableByRowid(dir.File("Repaired_src.db"), c.table), expected) << log;
    EXPECT_NE(log.find("Page " + std::to_string(leaf.page) + " has lost its B-tree header"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Torn, HeaderlessPage,
                         testing::Values(TornCase{"leaf_under_a_parent", "items", 3, 512},
                                         TornCase{"leaf_under_a_parent_header_only", "items", 7, 12},
                                         TornCase{"root_leaf", "small", 0, 200}),
                         [](const testing::TestParamInfo<TornCase>& info) { return std::string(info.param.name); });

} // namespace
