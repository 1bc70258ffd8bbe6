/*
 * Walks a page's freeblock chain into a list of offsets, then measures each cell by the gap up to
 * the nearest start above it, whether that start is a cell or a freeblock. The offsets that
 * ReadFreeblockChain returns are what CellExtents and ComputeCellExtents take as their second
 * argument.
 */
#include "engine/v3/CellExtents.h"

#include "engine/v3/Sqlite3Format.h"

#include <algorithm>
#include <unordered_set>

namespace varnel {

using namespace sqlite3fmt;

std::vector<std::uint16_t> ReadFreeblockChain(const SourceBytes& src, std::uint64_t pageStart,
                                              std::uint32_t pageSize, std::uint16_t firstFreeblock,
                                              std::size_t maxCount)
{
    std::vector<std::uint16_t> chain;
    std::unordered_set<std::uint16_t> seen;
    for (std::uint16_t offset = firstFreeblock; offset != 0 && chain.size() < maxCount;)
    {
        // An offset already in seen ends the walk, so a chain that loops back reads each freeblock
        // only once.
        if (offset < kLeafHeaderSize || offset + kFreeblockHeaderSize > pageSize || !seen.insert(offset).second)
            break;
        chain.push_back(offset);
        std::uint8_t next[2];
        if (!src.Read(pageStart + offset, next, sizeof next))
            break;
        // The first two bytes of a freeblock hold the next freeblock's offset, big-endian; a 0
        // there ends the loop.
        offset = ReadBe16(next);
    }
    return chain;
}

std::vector<std::uint16_t> CellExtents(const std::vector<std::uint16_t>& cellOffsets,
                                       const std::vector<std::uint16_t>& freeblocks)
{
    // Every start on the page, sorted: a cell's extent reaches the first start above its own offset.
    std::vector<std::uint16_t> starts(cellOffsets);
    starts.insert(starts.end(), freeblocks.begin(), freeblocks.end());
    std::sort(starts.begin(), starts.end());
    std::vector<std::uint16_t> extents(cellOffsets.size(), 0);
    for (std::size_t i = 0; i < cellOffsets.size(); ++i)
    {
        // upper_bound finds the first start strictly greater, so the cell's own offset is passed
        // over. Example: cells at 900 and 1000 and a freeblock at 950 give the cell at 900 an
        // extent of 50, and the cell at 1000 gets 0 when nothing starts above it.
        const auto above = std::upper_bound(starts.begin(), starts.end(), cellOffsets[i]);
        if (above != starts.end())
            extents[i] = static_cast<std::uint16_t>(*above - cellOffsets[i]);
    }
    return extents;
}

void ComputeCellExtents(std::vector<std::uint16_t>& cellOffsets, const std::vector<std::uint16_t>& freeblocks)
{
    cellOffsets = CellExtents(cellOffsets, freeblocks);
}

} // namespace varnel
