#pragma once
// Pages already entered on one walk (tree pages and overflow pages alike): each page is read at most
// once, so a looping tree or chain ends and a page shared by two parents is decoded once.
#include <cstdint>
#include <vector>

namespace varnel::v3 {

class VisitedPages
{
public:
    explicit VisitedPages(std::uint64_t pageCount) : m_vBits(pageCount / 64 + 1, 0) {}
    // Marks page; false when it was marked already (or lies beyond the page count given).
    bool Enter(std::uint64_t page)
    {
        const std::uint64_t word = page / 64;
        if (word >= m_vBits.size())
            return false;
        const std::uint64_t bit = std::uint64_t{1} << (page % 64);
        if (m_vBits[word] & bit)
            return false;
        m_vBits[word] |= bit;
        return true;
    }
    // Unmarks page: a set reused for the next walk is emptied page by page, not reallocated.
    void Leave(std::uint64_t page)
    {
        const std::uint64_t word = page / 64;
        if (word < m_vBits.size())
            m_vBits[word] &= ~(std::uint64_t{1} << (page % 64));
    }
    bool Contains(std::uint64_t page) const
    {
        const std::uint64_t word = page / 64;
        return word < m_vBits.size() && (m_vBits[word] & (std::uint64_t{1} << (page % 64)));
    }

private:
    std::vector<std::uint64_t> m_vBits;
};

} // namespace varnel::v3
