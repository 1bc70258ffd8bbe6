/*
 * Decides which log or journal copies form the consistent state. ChooseCurrentVersions keeps the
 * last Current copy of each page and demotes the others to Superseded. LimitDatabasePages caps a
 * claimed size using such a map, demoting copies past the cap and dropping them from the map.
 */
#include "reader/PageVersion.h"

namespace varnel {

void ChooseCurrentVersions(std::vector<PageVersion>& versions, std::uint32_t lastPage, PageMap& current)
{
    current.clear();
    std::unordered_map<std::uint32_t, std::size_t> winner;
    for (std::size_t i = 0; i < versions.size(); ++i)
    {
        PageVersion& v = versions[i];
        if (v.state != PageVersionState::Current)
            continue;
        if (v.page == 0 || v.page > lastPage)
        {
            // A page past the size of the consistent state (a commit that shrank the database).
            v.state = PageVersionState::Superseded;
            continue;
        }
        // A later copy of the same page takes over the slot, and the earlier winner becomes
        // Superseded: copies of page 5 at indices 2 and 7 leave 7 Current and 2 Superseded.
        auto [it, added] = winner.emplace(v.page, i);
        if (!added)
        {
            versions[it->second].state = PageVersionState::Superseded;
            it->second = i;
        }
    }
    for (const auto& [page, index] : winner)
        current.emplace(page, versions[index].offset);
}

std::uint64_t LimitDatabasePages(std::uint64_t claimedPages, std::uint64_t pagesBelow,
                                 std::vector<PageVersion>& versions, PageMap& current)
{
    std::uint64_t pagesAbove = 0;
    for (const auto& [page, offset] : current)
        pagesAbove += page > pagesBelow;
    const std::uint64_t limit = pagesBelow + pagesAbove;
    if (claimedPages <= limit)
        return claimedPages;
    for (PageVersion& v : versions)
        if (v.state == PageVersionState::Current && v.page > limit)
            v.state = PageVersionState::Superseded;
    std::erase_if(current, [limit](const auto& entry) { return entry.first > limit; });
    return limit;
}

} // namespace varnel
