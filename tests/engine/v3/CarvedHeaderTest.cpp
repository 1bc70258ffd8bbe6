// A file carved out of a disk image: foreign bytes before page 1, the database header destroyed, and
// perhaps reserved bytes at the end of every page. Where page 1 starts and how many bytes each page
// reserves are read off the pages; every row comes back exactly and the log says what was inferred.
// notes' records run onto overflow pages: how much of them a page keeps hangs on the reserved bytes.
#include "engine/v3/RecoverySupport.h"
#include "platform/TextConvert.h"

#include <gtest/gtest.h>

using namespace varnel;
using namespace varnel::test;

namespace {

struct CarvedCase
{
    const char* name;
    int pageSize;
    int reserved;
    std::size_t foreignBytes;
};

void PrintTo(const CarvedCase& c, std::ostream* os) { *os << c.name; }

class CarvedHeader : public testing::TestWithParam<CarvedCase>
{
};

// Bytes that are no database's: a simple generator, with some that look like page type bytes.
std::string ForeignBytes(std::size_t count)
{
    std::string bytes(count, '\0');
    std::uint32_t state = 12345;
    for (char& b : bytes)
    {
        state = state * 1103515245u + 12345u;
        b = static_cast<char>(state >> 16);
    }
    return bytes;
}

TEST_P(CarvedHeader, EveryRowComesBackFromTheInferredLayout)
{
    const CarvedCase& c = GetParam();
    TempDir dir;
    const std::string original = dir.File("original.db"), source = dir.File("src.db");
    MakeSqlite3Database(
        original,
        {"CREATE TABLE items(id INTEGER PRIMARY KEY, name TEXT, qty INTEGER)",
         "CREATE TABLE notes(body TEXT, at REAL, extra BLOB)",
         "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<5000) "
         "INSERT INTO items SELECT x, 'item ' || x, x * 3 FROM c",
         "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<300) "
         "INSERT INTO notes SELECT printf('note %d %s', x, hex(randomblob(30))), x / 7.0, randomblob(x * 20) FROM c"},
        c.pageSize, "UTF-8", c.reserved);
    std::string bytes = ReadFileBytes(original);
    bytes.replace(0, 100, std::string(100, '\0'));
    WriteFileBytes(source, ForeignBytes(c.foreignBytes) + bytes);

    HeadlessHost host;
    host.OpenAndScan(source);
    ASSERT_TRUE(host.SaveAll());
    const std::string log = host.LogText();
    const std::string repaired = dir.File("Repaired_src.db");
    for (const char* table : {"items", "notes"})
        EXPECT_EQ(ReadTableByRowid(repaired, table), ReadTableByRowid(original, table)) << table << "\n" << log;
    EXPECT_NE(log.find("Inferred: page 1 starts at byte " + std::to_string(c.foreignBytes)), std::string::npos) << log;
    EXPECT_NE(log.find("Inferred: " + std::to_string(c.reserved) + " reserved bytes"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Layouts, CarvedHeader,
                         testing::Values(CarvedCase{"header_zeroed", 1024, 0, 0},
                                         CarvedCase{"foreign_bytes_before_page_one", 1024, 0, 777},
                                         CarvedCase{"foreign_bytes_longer_than_a_page", 4096, 0, 10000},
                                         CarvedCase{"reserved_bytes", 1024, 32, 0},
                                         CarvedCase{"foreign_and_reserved_bytes", 4096, 8, 1234}),
                         [](const testing::TestParamInfo<CarvedCase>& info) { return std::string(info.param.name); });

} // namespace
