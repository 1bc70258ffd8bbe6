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
    static constexpr std::uint64_t kChainReadsPerPage = 16, kChainReadsBase = 65536;

public:
    ChainPages() = default;
    explicit ChainPages(std::uint64_t pageCount)
        : m_vAllowed(pageCount + 1, false), m_nBudget(kChainReadsPerPage * pageCount + kChainReadsBase)
    {
    }
    // Every page: the chains of live rows, read to know them.
    static ChainPages Any()
    {
        ChainPages any;
        any.m_bAny = true;
        return any;
    }
    // Every page, with the pages read in all bounded as for free pages: live cells found by scanning a
    // page whose header is destroyed.
    static ChainPages AnyBounded(std::uint64_t pageCount)
    {
        ChainPages any(0);
        any.m_bAny = true;
        any.m_bBounded = true;
        any.m_nBudget = kChainReadsPerPage * pageCount + kChainReadsBase;
        return any;
    }
    void Allow(std::uint64_t page)
    {
        if (page < m_vAllowed.size())
            m_vAllowed[page] = true;
    }
    bool Allows(std::uint64_t page) const { return m_bAny || (page < m_vAllowed.size() && m_vAllowed[page]); }
    // One overflow page read for a carved cell. Readings tried at every position of hostile free space
    // could each follow a long chain: the pages read in all are bounded, and past the bound no chain
    // is followed (live rows' chains are read once each and not counted).
    bool Spend() const
    {
        if (m_bAny && !m_bBounded)
            return true;
        if (m_nBudget == 0)
            return false;
        --m_nBudget;
        return true;
    }

private:
    std::vector<bool> m_vAllowed;
    bool m_bAny = false;
    bool m_bBounded = false;
    mutable std::uint64_t m_nBudget = 0;
};

// The freelist's leaves and the pages the census found reached by nothing.
ChainPages FreeChainPages(PageSource& pages, const FreePages& free, const std::vector<std::uint32_t>& unreferenced);

} // namespace varnel::v3::carve
