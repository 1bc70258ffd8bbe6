#pragma once
// The pages of the freelist, walked on their own: trunk pages from the header's first trunk, each
// listing leaf pages. The walk is bounded by the page count and never enters a page twice, so a
// looping or damaged chain ends; what it reached before the damage is kept.
#include "engine/v3/PageSource.h"

#include <cstdint>
#include <vector>

namespace varnel::v3::carve {

struct FreePages
{
    std::vector<std::uint32_t> trunks;
    std::vector<std::uint32_t> leaves;
};

FreePages WalkFreelist(PageSource& pages);

// Pages a deleted record's overflow chain may pass through: freelist leaves and pages reached by nothing.
// A trunk's list overwrote its first bytes, and a page a tree or a live chain uses holds other data now.
class ChainPages
{
public:
    ChainPages() = default;
    explicit ChainPages(std::uint64_t pageCount) : m_vAllowed(pageCount + 1, false) {}
    // Every page: the chains of live rows, read to know them.
    static ChainPages Any()
    {
        ChainPages any;
        any.m_bAny = true;
        return any;
    }
    void Allow(std::uint64_t page)
    {
        if (page < m_vAllowed.size())
            m_vAllowed[page] = true;
    }
    bool Allows(std::uint64_t page) const { return m_bAny || (page < m_vAllowed.size() && m_vAllowed[page]); }

private:
    std::vector<bool> m_vAllowed;
    bool m_bAny = false;
};

// The freelist's leaves and the pages the census found reached by nothing.
ChainPages FreeChainPages(PageSource& pages, const FreePages& free, const std::vector<std::uint32_t>& unreferenced);

} // namespace varnel::v3::carve
