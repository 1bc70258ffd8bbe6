// A leaf copied over its neighbour (a misdirected write): the tree reads the copy where the lost leaf
// was; its rows carry keys outside that page's range and are the rows of the copied leaf once more. A
// table without a row id column would take them twice; they are left out, with a log line.
#include "engine/v3/RecoverySupport.h"
#include "hardening/Sqlite3PageMap.h"
#include "platform/TextConvert.h"
#include "support/FileBytes.h"
#include "support/HeadlessHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace varnel;
using namespace varnel::test;

namespace {

TEST(CopiedPage, TheRowsOfACopiedLeafComeBackOnce)
{
    constexpr int kPageSize = 1024;
    TempDir dir;
    const std::string original = dir.File("original.db"), source = dir.File("src.db");
    MakeSqlite3Database(original,
                        {"CREATE TABLE tags(label TEXT, n INTEGER)",
                         "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<3000) "
                         "INSERT INTO tags SELECT 'tag ' || x, x FROM c"},
                        kPageSize);
    const PageMap map = ReadPageMap(original);
    const LeafPage& copied = map.tables.at("tags").leaves.at(3);
    const LeafPage& lost = map.tables.at("tags").leaves.at(4);
    std::string bytes = ReadFileBytes(original);
    bytes.replace(std::uint64_t{lost.page - 1} * kPageSize, kPageSize,
                  bytes.substr(std::uint64_t{copied.page - 1} * kPageSize, kPageSize));
    WriteFileBytes(source, bytes);

    std::set<std::int64_t> gone;
    for (const RowCell& cell : lost.rows)
        gone.insert(cell.rowid);
    std::vector<std::vector<ColumnValue>> expected;
    for (const auto& [rowid, values] : ReadTableByRowid(original, "tags"))
        if (gone.count(rowid) == 0)
            expected.push_back(values);

    HeadlessHost host;
    host.OpenAndScan(source);
    ASSERT_TRUE(host.SaveAll());
    const std::string log = host.LogText();
    EXPECT_EQ(ReadTable(dir.File("Repaired_src.db"), "tags"), expected) << log;
    EXPECT_NE(log.find(std::to_string(copied.rows.size()) + " rows outside their page's key range repeat row ids"),
              std::string::npos)
        << log;
}

} // namespace
