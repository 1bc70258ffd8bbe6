/*
 * Read-side helpers of the page census. They give role names for printing, the owner name of a
 * page, page lists by role (including the pages a truncated file lacks), per-table lists with an
 * empty fallback, and the run-compressed text form of a page list.
 */
#include "engine/v3/PageCensus.h"

namespace varnel::v3 {

namespace {
// One shared empty list, so the per-table getters can return a reference that stays valid for a
// table index beyond their lists.
const std::vector<std::uint64_t> kNoPages;
}

const char* PageRoleName(PageRole role)
{
    switch (role)
    {
    case PageRole::TableInterior: return "table interior";
    case PageRole::TableLeaf: return "table leaf";
    case PageRole::IndexInterior: return "index interior";
    case PageRole::IndexLeaf: return "index leaf";
    case PageRole::Overflow: return "overflow";
    case PageRole::FreelistTrunk: return "freelist trunk";
    case PageRole::FreelistLeaf: return "freelist leaf";
    case PageRole::PointerMap: return "pointer map";
    case PageRole::LockByte: return "lock-byte";
    case PageRole::Orphaned: return "orphaned";
    case PageRole::Zeroed: return "zeroed";
    case PageRole::Unreadable: return "damaged";
    case PageRole::Unreferenced: return "unreferenced";
    case PageRole::BeyondEnd: return "beyond the end";
    }
    // Reached only for a value outside the enum.
    return "unknown";
}

std::u16string PageCensus::OwnerName(std::uint64_t page) const
{
    // Pages outside 1..PageCount(), and pages no tree reached, give an empty name.
    if (page < 1 || page > m_vEntries.size())
        return {};
    const std::int32_t owner = Entry(page).owner;
    return owner >= 0 && static_cast<std::size_t>(owner) < m_vOwners.size() ? m_vOwners[static_cast<std::size_t>(owner)].name
                                                                              : std::u16string();
}

std::vector<std::uint64_t> PageCensus::PagesOf(PageRole role) const
{
    std::vector<std::uint64_t> pages;
    for (std::uint64_t p = 1; p <= m_vEntries.size(); ++p)
        if (Entry(p).role == role)
            pages.push_back(p);
    // Pages beyond the end have no entries, so they are appended as a run from m_nBeyondFirst. If
    // the header counts 12 pages and the file holds 10, the first is 11 and the count is 2, giving
    // 11 and 12.
    if (role == PageRole::BeyondEnd)
        for (std::uint64_t i = 0; i < Count(role); ++i)
            pages.push_back(m_nBeyondFirst + i);
    return pages;
}

const std::vector<std::uint64_t>& PageCensus::ForeignPages(std::size_t table) const
{
    return table < m_vForeignPages.size() ? m_vForeignPages[table] : kNoPages;
}

const std::vector<std::uint64_t>& PageCensus::AdoptedLeaves(std::size_t table) const
{
    return table < m_vAdoptedLeaves.size() ? m_vAdoptedLeaves[table] : kNoPages;
}

// Example: {5,6,7,8,9,12} gives "5-9,12" and {} gives "". A duplicate breaks a run: {2,2,3} gives
// "2,2-3".
std::string CompressedRanges(const std::vector<std::uint64_t>& pages)
{
    std::string text;
    for (std::size_t i = 0; i < pages.size();)
    {
        std::size_t j = i;
        while (j + 1 < pages.size() && pages[j + 1] == pages[j] + 1)
            ++j;
        if (!text.empty())
            text += ',';
        text += std::to_string(pages[i]);
        if (j > i)
            text += '-' + std::to_string(pages[j]);
        i = j + 1;
    }
    return text;
}

} // namespace varnel::v3
