#pragma once
// Builds the page census of a source: every root's tree is walked once (a page two trees reach goes to
// the one whose rows and keys it fits), then the freelist, pointer-map and lock-byte pages, and every
// page left over is looked at on its own. Time proportional to the pages; each page is read at most a
// few times.
#include "engine/v3/PageCensus.h"
#include "engine/v3/PageSource.h"
#include "engine/v3/RowFit.h"

#include <functional>
#include <string>
#include <vector>

namespace varnel::v3 {

struct CensusRoot
{
    std::u16string name;
    std::int32_t table = -1; // index in the table lists; -1 for an index or the schema
    std::uint32_t rootPage = 0;
    bool indexTree = false;  // an index, or a table without row ids
};

struct CensusInput
{
    std::vector<CensusRoot> roots;
    std::size_t tableCount = 0;
    std::vector<RowFit> fits;          // per table: the shape of its rows
    // Tables with row ids whose root page names another object's tree (a damaged schema record): the
    // whole key range is theirs to fill from orphaned leaves.
    std::vector<std::size_t> treeless;
    std::uint32_t firstFreelistTrunk = 0;
    bool pointerMaps = false;          // the header names an auto-vacuum database
    std::uint64_t headerPages = 0;     // the header's database size when it can be trusted, else 0
    std::function<bool(std::uint64_t)> fromLog; // whether a page comes from the log or journal
};

PageCensus BuildPageCensus(PageSource& pages, const CensusInput& input);

// Gives the orphaned table leaves of census to the tables whose lost key ranges they fill (records
// fit, keys inside one lost range, no key the table has already), the rest to the lost-and-found list.
void PlaceOrphanedLeaves(PageSource& pages, const CensusInput& input, PageCensus& census);

} // namespace varnel::v3
