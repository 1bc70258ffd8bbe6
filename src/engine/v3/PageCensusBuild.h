#pragma once
// Builds the page census of a source: every root's tree is walked once (a page two trees reach goes to
// the one whose rows and keys it fits), then the freelist, pointer-map and lock-byte pages, and every
// page left over is looked at on its own. Time proportional to the pages; each page is read at most a
// few times.
#include "engine/v3/PageCensus.h"
#include "engine/v3/PageSource.h"
#include "engine/v3/PointerMap.h"
#include "engine/v3/RecordKey.h"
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
    std::vector<RecordKeyOrder> keyOrders; // per table: the key order of a table without row ids, else none
    TextEncoding encoding = TextEncoding::Utf8;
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

// The same for orphaned index pages holding rows of tables without row ids (an interior cell holds a
// row too, so interior pages are placed as well, without their children): a table takes a page whose
// records fit it, whose keys lie in one key range its tree lost (or whose parent the pointer map puts
// in its tree) and collide with none it has. A leaf no table takes goes to the lost-and-found list when
// its records could be rows of such a table; other index leaves (an index's entries) stay where they are.
void PlaceOrphanedIndexLeaves(PageSource& pages, const CensusInput& input, PageCensus& census);

// The table whose tree holds the orphan page's parent as the pointer map names it, following the map
// up through orphaned pages (a lost subtree) within the tree-depth bound; the parent must be an
// interior page of interiorRole (or zeroed or unreadable: the page that lost the subtree). -1 when the
// map names none.
int TableOfMapParent(PointerMap& map, const PageCensus& census, std::uint64_t page, PageRole interiorRole,
                     std::size_t tableCount);

} // namespace varnel::v3
