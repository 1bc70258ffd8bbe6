#pragma once
// In-order walk of a table B-tree: interior pages lead to their children left to right and then to the
// right-most child; leaf pages are handed to the visitor. Bounded: a page is entered at most once per
// walk, page numbers are validated before use, and the depth is limited.
#include "engine/BtreePageHeader.h"
#include "engine/v3/PageSource.h"

#include <cstdint>
#include <vector>

namespace varnel {

enum class WalkDamage
{
    InvalidChildPage,   // a left child pointer outside the file
    InvalidRightChild,  // a right-most child pointer outside the file
    PageVisitedTwice,   // a child pointer back to a page the walk already entered
    UnexpectedPageType, // neither an interior nor a leaf table page
    TooDeep,            // more levels than any real tree has
    PageUnreadable,     // the page's bytes could not be read
    CellPointersCut,    // the cell count runs past the page: only the pointers inside it are used
    CellOutsidePage,    // an interior cell whose child pointer lies outside the page
};

class TableBtreeVisitor
{
public:
    virtual ~TableBtreeVisitor() = default;
    // A table leaf page: its bytes (page size of them; page 1 starts with the database header) and its
    // cell pointers as stored (unchecked).
    virtual void OnLeafPage(std::uint64_t page, const std::uint8_t* pageBytes,
                            const std::vector<std::uint16_t>& cellOffsets) = 0;
    // Damage met on the way; the walk skips what is damaged and goes on.
    virtual void OnDamage(WalkDamage damage, std::uint64_t page, std::uint64_t parentPage) = 0;
    // Polled before each page; true ends the walk.
    virtual bool StopRequested() { return false; }
};

// Walks the table B-tree rooted at rootPage. Page types come from headers (entry N-1 for page N) when
// it covers the page, else from the file.
void WalkTableBtree(v3::PageSource& pages, const std::vector<BtreePageHeader>& headers, std::uint64_t rootPage,
                    TableBtreeVisitor& visitor);

} // namespace varnel
