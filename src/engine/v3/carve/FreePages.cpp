/*
 * Lists the freelist's trunk and leaf pages by following the trunk chain from page 1's header, and
 * builds the set of pages that deleted records' overflow chains may pass through. One VisitedPages
 * shared by trunks and leaves ends loops and lists each page once.
 */
#include "engine/v3/carve/FreePages.h"

#include "engine/v3/BigEndian.h"
#include "engine/v3/VisitedPages.h"

namespace varnel::v3::carve {

namespace {
constexpr std::uint32_t kFirstTrunkOffset = 32;
constexpr std::uint32_t kTrunkHeader = 8; // next trunk, leaf count
constexpr std::uint32_t kPageNumberSize = 4;
} // namespace

FreePages WalkFreelist(PageSource& pages)
{
    FreePages free;
    std::vector<std::uint8_t> buffer;
    const std::uint8_t* first = pages.Page(1, buffer);
    if (!first)
        return free;
    // Offset 32 of the database header holds the first trunk; 0 or an out-of-range number ends the
    // walk at once.
    std::uint32_t trunk = ReadU32(first + kFirstTrunkOffset);
    VisitedPages visited(pages.PageCount());
    // After the next-trunk and count words, a trunk holds leaf numbers: with usable 4096, at most
    // 1022, so a damaged count cannot read past the page.
    const std::uint32_t maxLeaves = pages.UsableSize() / kPageNumberSize - 2;
    while (pages.Contains(trunk) && visited.Enter(trunk))
    {
        const std::uint8_t* bytes = pages.Page(trunk, buffer);
        if (!bytes)
            break;
        free.trunks.push_back(trunk);
        const std::uint32_t count = ReadU32(bytes + kPageNumberSize);
        for (std::uint32_t i = 0; i < count && i < maxLeaves; ++i)
        {
            const std::uint32_t leaf = ReadU32(bytes + kTrunkHeader + i * kPageNumberSize);
            if (pages.Contains(leaf) && visited.Enter(leaf))
                free.leaves.push_back(leaf);
        }
        // The next trunk number is the trunk's first four bytes.
        trunk = ReadU32(bytes);
    }
    return free;
}

ChainPages FreeChainPages(PageSource& pages, const FreePages& free, const std::vector<std::uint32_t>& unreferenced)
{
    ChainPages chain(pages.PageCount());
    for (std::uint32_t page : free.leaves)
        chain.Allow(page);
    for (std::uint32_t page : unreferenced)
        chain.Allow(page);
    return chain;
}

} // namespace varnel::v3::carve
