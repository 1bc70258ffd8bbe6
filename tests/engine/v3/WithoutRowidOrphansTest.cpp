// A table without row ids keeps its rows in an index tree. When an interior page of that tree is
// lost, its leaves are orphaned: they come back into their own table (their keys lie in the range the
// tree lost and collide with none it has), exactly, and no other table gets a row of theirs.
#include "engine/v3/RecoverySupport.h"
#include "engine/v3/EnginePageCensus.h"
#include "engine/v3/PageCensus.h"
#include "platform/TextConvert.h"
#include "process/CMainFrame.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace varnel;
using namespace varnel::test;

namespace {

constexpr std::uint32_t kPageSize = 1024;

std::vector<std::string> Rows(const std::string& path, const std::string& table)
{
    std::vector<std::string> rows;
    for (const std::vector<ColumnValue>& row : ReadTable(path, table))
    {
        std::string text;
        for (const ColumnValue& v : row)
            text += Describe(v) + "|";
        rows.push_back(text);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

std::uint32_t U16(const std::string& b, std::uint64_t at)
{
    return static_cast<std::uint8_t>(b[at]) << 8 | static_cast<std::uint8_t>(b[at + 1]);
}

std::uint32_t U32(const std::string& b, std::uint64_t at) { return U16(b, at) << 16 | U16(b, at + 2); }

// The first child of the root of an index tree whose root and that child are both interior pages.
std::uint32_t MiddleIndexPage(const std::string& bytes, std::uint32_t root)
{
    constexpr std::uint8_t kInteriorIndex = 2;
    const std::uint64_t start = std::uint64_t(root - 1) * kPageSize;
    if (static_cast<std::uint8_t>(bytes[start]) != kInteriorIndex)
        return 0;
    const std::uint32_t child = U32(bytes, start + U16(bytes, start + 12));
    return static_cast<std::uint8_t>(bytes[std::uint64_t(child - 1) * kPageSize]) == kInteriorIndex ? child : 0;
}

struct KeyCase
{
    const char* name;
    const char* create; // a table w(k, n, body) without row ids
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class WithoutRowidOrphans : public testing::TestWithParam<KeyCase>
{
};

TEST_P(WithoutRowidOrphans, LeavesBelowAZeroedInteriorPageComeBackExactly)
{
    TempDir dir;
    const std::string original = dir.File("original.db"), source = dir.File("src.db");
    MakeSqlite3Database(
        original,
        {GetParam().create,
         // Same column count and types: a row of w would fit it as well.
         "CREATE TABLE other(k TEXT, n INTEGER, body TEXT, PRIMARY KEY(k, n)) WITHOUT ROWID",
         "CREATE TABLE plain(id INTEGER PRIMARY KEY, k TEXT, n INTEGER, body TEXT)",
         "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<12000) "
         "INSERT INTO w SELECT printf('Key%05d', x / 3), x % 3, printf('body %d %s', x, hex(randomblob(6))) FROM c",
         "INSERT INTO other SELECT 'zz' || k, n, body FROM w WHERE n = 0",
         "INSERT INTO plain(k, n, body) SELECT k, n, body FROM w WHERE n = 1"},
        kPageSize);
    std::string bytes = ReadFileBytes(original);
    const std::uint32_t middle = MiddleIndexPage(bytes, RootPageOf(original, "w"));
    ASSERT_NE(middle, 0u) << "w needs three levels";
    const std::uint64_t at = std::uint64_t(middle - 1) * kPageSize;
    const std::uint32_t rowsOnMiddle = U16(bytes, at + 3); // an interior cell holds a row: it is lost
    bytes.replace(at, kPageSize, std::string(kPageSize, '\0'));
    WriteFileBytes(source, bytes);

    HeadlessHost host;
    host.OpenAndScan(source);
    const v3::PageCensus* census = v3::PageCensusOf(host.frame->m_pEngine.get());
    ASSERT_NE(census, nullptr);
    ASSERT_TRUE(host.SaveAll());
    const std::string log = host.LogText();
    const std::string repaired = dir.File("Repaired_src.db");

    const std::vector<std::string> had = Rows(original, "w"), got = Rows(repaired, "w");
    EXPECT_TRUE(std::includes(had.begin(), had.end(), got.begin(), got.end())) << log;
    EXPECT_EQ(got.size() + rowsOnMiddle, had.size()) << log;
    for (const char* table : {"other", "plain"})
        EXPECT_EQ(Rows(repaired, table), Rows(original, table)) << table;
    const std::vector<std::string> names = TableNames(repaired);
    EXPECT_EQ(std::find(names.begin(), names.end(), "lost_and_found"), names.end()) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, WithoutRowidOrphans,
    testing::Values(KeyCase{"text_and_integer_key",
                            "CREATE TABLE w(k TEXT, n INTEGER, body TEXT, PRIMARY KEY(k, n)) WITHOUT ROWID"},
                    KeyCase{"descending_nocase_key", "CREATE TABLE w(k TEXT COLLATE NOCASE, n INTEGER, body TEXT, "
                                                     "PRIMARY KEY(k DESC, n)) WITHOUT ROWID"}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

} // namespace
