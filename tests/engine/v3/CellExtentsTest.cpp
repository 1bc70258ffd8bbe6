// Cell extents and the freeblock chain of a page, as tables of cases.
#include "engine/v3/CellExtents.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace varnel;

namespace {

struct ExtentCase
{
    const char* name;
    std::vector<std::uint16_t> cells;
    std::vector<std::uint16_t> freeblocks;
    std::vector<std::uint16_t> extents;
};

// A cell's extent is the distance from its offset to the nearest cell or freeblock start above it,
// or 0 when nothing lies above it. For cells 900 and 1000 with a freeblock at 950: 900 gets 950 -
// 900 = 50, and 1000 gets 0. A second cell at the same offset does not count as the next start, so
// both cells at 900 get 100.
TEST(CellExtents, DistanceToTheNextStartAbove)
{
    const std::vector<ExtentCase> cases = {
        {"one cell reaches the page end", {900}, {}, {0}},
        {"two cells", {900, 1000}, {}, {100, 0}},
        {"cells in any order", {1000, 900}, {}, {0, 100}},
        {"a freeblock between two cells", {900, 1000}, {950}, {50, 0}},
        {"freeblocks 950 then 920: the one nearest above decides", {900, 1000}, {950, 920}, {20, 0}},
        {"a freeblock above the only cell", {900}, {980}, {80}},
        {"a freeblock below the cell counts for nothing", {900}, {800}, {0}},
        {"two cells at one offset", {900, 900, 1000}, {}, {100, 100, 0}},
        {"no cells", {}, {950}, {}},
    };
    for (const ExtentCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CellExtents(c.cells, c.freeblocks), c.extents);
        // ComputeCellExtents overwrites the offsets in its argument with the extents, and it must
        // agree with the returning form in every case.
        std::vector<std::uint16_t> inPlace = c.cells;
        ComputeCellExtents(inPlace, c.freeblocks);
        EXPECT_EQ(inPlace, c.extents);
    }
}

// A whole file in memory.
class MemoryReader : public Reader
{
public:
    // The base class's file size is set from the vector, so the reader reports exactly the bytes
    // it holds and nothing beyond them.
    explicit MemoryReader(std::vector<std::uint8_t> bytes) : m_vBytes(std::move(bytes)) { m_nFileSize = m_vBytes.size(); }
    const std::uint8_t* View() const override { return m_vBytes.data(); }

private:
    std::vector<std::uint8_t> m_vBytes;
};

constexpr std::uint32_t kPageSize = 1024;
constexpr std::uint64_t kPageStart = 1024; // the chain's page is the second page of the file

// The test writes each link as a big-endian two-byte next offset at the freeblock's place on the
// page. The capacity caps how many offsets the returned chain may hold.
struct ChainCase
{
    const char* name;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> links; // freeblock offset -> next offset
    std::uint16_t first;
    std::size_t capacity;
    std::vector<std::uint16_t> chain;
};

TEST(CellExtents, FreeblockChainIsBounded)
{
    const std::vector<ChainCase> cases = {
        {"no first freeblock: nothing is read", {{200, 300}}, 0, 10, {}},
        {"a chain ending in 0", {{200, 300}, {300, 600}, {600, 0}}, 200, 10, {200, 300, 600}},
        {"a chain that loops stops at the repeated offset", {{200, 300}, {300, 200}}, 200, 10, {200, 300}},
        {"a chain longer than the list's room", {{200, 300}, {300, 600}, {600, 0}}, 200, 2, {200, 300}},
        {"an offset beyond the page ends the chain", {{200, 1022}}, 200, 10, {200}},
        {"an offset inside the page header ends the chain", {{200, 4}}, 200, 10, {200}},
        {"a first freeblock outside the page gives nothing", {}, 2000, 10, {}},
    };
    for (const ChainCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The file is three zeroed pages, so an unwritten next offset reads as 0 and ends the
        // chain. Any read past the chain's page still falls inside the file.
        std::vector<std::uint8_t> file(3 * kPageSize, 0);
        for (auto [at, next] : c.links)
        {
            // The high byte goes first because the format stores offsets big-endian.
            file[kPageStart + at] = static_cast<std::uint8_t>(next >> 8);
            file[kPageStart + at + 1] = static_cast<std::uint8_t>(next & 0xFF);
        }
        MemoryReader reader(file);
        const SourceBytes src(reader);
        // An offset of 1022 counts as beyond the page. A freeblock's 4-byte header there would end
        // at 1026, past the 1024-byte page.
        EXPECT_EQ(ReadFreeblockChain(src, kPageStart, kPageSize, c.first, c.capacity), c.chain);
    }
}

// The file holds only two pages, and the chain lives on the second, so that page's end is also the
// file's end.
TEST(CellExtents, ChainOfTheLastPageNeverReadsPastTheFile)
{
    // The page is the file's last; a freeblock offset near its end must not be followed outside.
    std::vector<std::uint8_t> file(2 * kPageSize, 0);
    file[kPageSize + 100] = 0x03; // 100 -> 0x03FF (1023): its 4-byte header would cross the page end
    file[kPageSize + 101] = 0xFF;
    MemoryReader reader(file);
    const SourceBytes src(reader);
    // Offset 100 is returned because it lies inside the page. Its link to 1023 is dropped, and
    // nothing at or after 1023 is read.
    EXPECT_EQ(ReadFreeblockChain(src, kPageSize, kPageSize, 100, 10), (std::vector<std::uint16_t>{100}));
}

} // namespace
