/*
 * Prints the page census as plain text: the total page count, one left-aligned row per page role
 * with its count, then the orphaned, zeroed and unreadable pages as compressed page-number ranges.
 */
#include "cli/PageCensusOutput.h"

#include "engine/v3/PageCensus.h"

#include <iomanip>

namespace varnel::cli {

namespace {
constexpr int kNameWidth = 16;

// Returns "none" for a role with no pages, so each of the three list lines always has text after
// its colon.
std::string PagesOrNone(const v3::PageCensus& census, v3::PageRole role)
{
    const std::string pages = v3::CompressedRanges(census.PagesOf(role));
    return pages.empty() ? std::string("none") : pages;
}
} // namespace

void PrintPageCensus(const v3::PageCensus& census, std::ostream& out)
{
    out << "Pages: " << census.PageCount() << '\n';
    for (std::size_t r = 0; r < v3::kPageRoleCount; ++r)
    {
        const auto role = static_cast<v3::PageRole>(r);
        out << std::left << std::setw(kNameWidth) << v3::PageRoleName(role) << ' ' << census.Count(role) << '\n';
    }
    out << "Orphaned pages: " << PagesOrNone(census, v3::PageRole::Orphaned) << '\n';
    out << "Zeroed pages: " << PagesOrNone(census, v3::PageRole::Zeroed) << '\n';
    out << "Damaged pages: " << PagesOrNone(census, v3::PageRole::Unreadable) << '\n';
}

} // namespace varnel::cli
