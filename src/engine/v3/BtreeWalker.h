#pragma once
// The one walk of a B-tree (table or index): depth first, an interior page's children in cell order and
// the right-most child last, each page handed to a visitor as it is entered. The bounds live here and
// only here: every page number is checked against the page count, a page is entered at most once (the
// visited set may be shared with the walker's owner, e.g. with overflow chains), the depth is limited,
// the cell count is cut to what the page bears out, and Stop is polled before each page. Damage is
// handed to the visitor, which reports it in its own words; the walk skips what is damaged and goes on.
#include "engine/v3/BtreePage.h"
#include "engine/v3/PageSource.h"
#include "engine/v3/VisitedPages.h"

#include <cstdint>
#include <vector>

namespace varnel::v3 {

enum class WalkDamage
{
    InvalidChildPage,   // a page number outside the file (the root, or a left child pointer)
    InvalidRightChild,  // a right-most child pointer outside the file
    PageVisitedTwice,   // a page the walk already entered
    UnexpectedPageType, // not a page of the kind of tree walked
    TooDeep,            // more levels than any real tree has
    PageUnreadable,     // the page's bytes could not be read
    CellPointersCut,    // the cell count runs past the page or into its content: only the pointers before are used
    CellOutsidePage,    // an interior cell whose child pointer lies outside the page
};

// Which pages a tree may hold.
enum class BtreeKind { Table, Index, Either };

// A page of the tree as entered.
struct WalkedPage
{
    std::uint64_t number = 0;
    std::uint64_t parent = 0;            // 0 for the page the walk started at
    std::uint32_t slot = 0;              // which child of parent: its cell index, parent's cell count for the right-most
    int depth = 0;
    const std::uint8_t* bytes = nullptr; // the page's bytes; valid until the walk leaves the page
    std::uint8_t type = 0;
    std::uint32_t header = 0;            // offset of the B-tree page header
    std::uint32_t pointerArray = 0;      // offset of the cell pointer array
    std::uint32_t cellCount = 0;         // as far as the page bears it out
    std::uint32_t declaredCellCount = 0; // as the page header says
    std::uint32_t pageSize = 0;

    bool IsLeaf() const { return !IsInteriorPageType(type); }
    std::uint32_t PointerArrayEnd() const { return pointerArray + cellCount * sqlite3fmt::kCellPointerSize; }
    // The offset of cell i as stored (unchecked).
    std::uint32_t CellOffset(std::uint32_t i) const { return CellPointer(bytes, pointerArray, i); }
    // The child page interior cell i points to; false when the cell does not lie after the pointer array
    // with its child pointer inside the page.
    bool ChildOf(std::uint32_t i, std::uint32_t& child) const;
    std::uint32_t RightChild() const { return ReadU32(bytes + header + sqlite3fmt::kHeaderRightChild); }
};

// Where the walk stands as it enters a page: the page, the interior page that points to it and which
// of its children it is (as in WalkedPage).
struct WalkStep
{
    std::uint64_t page = 0;
    std::uint64_t parent = 0;
    std::uint32_t slot = 0;
    int depth = 0;
};

class BtreeVisitor
{
public:
    virtual ~BtreeVisitor() = default;
    // Polled before each page; true ends the walk.
    virtual bool StopRequested() { return false; }
    // A valid page met for the first time, before it is read: false leaves it unread (a page the visitor
    // knows to belong to another tree).
    virtual bool Admit(std::uint64_t page) { (void)page; return true; }
    virtual void OnLeaf(const WalkedPage& page) = 0;
    // An interior page, before its children are entered.
    virtual void OnInterior(const WalkedPage& page) { (void)page; }
    // After the subtree left of interior cell `cell` (entered or not): in key order, the place of that
    // cell's own record in an index tree.
    virtual void AfterChild(const WalkedPage& page, std::uint32_t cell) { (void)page, (void)cell; }
    // After every child of an interior page.
    virtual void OnInteriorDone(const WalkedPage& page) { (void)page; }
    // After OnDamage(UnexpectedPageType): the page as read, for a visitor that looks for what still
    // stands on a page whose header is destroyed.
    virtual void OnUnexpectedPage(const WalkedPage& page) { (void)page; }
    // cell: the interior cell concerned (CellOutsidePage), else 0.
    virtual void OnDamage(WalkDamage damage, std::uint64_t page, std::uint64_t parent, std::uint32_t cell) = 0;
};

class BtreeWalker
{
public:
    // pages and visited must outlive the walker. visited may already hold pages: they are not entered.
    BtreeWalker(PageSource& pages, VisitedPages& visited, BtreeKind kind);
    // Walks the tree rooted at rootPage. May be called again for other roots: the visited set carries over.
    void Walk(std::uint64_t rootPage, BtreeVisitor& visitor);
    // Enters page alone: an interior page's cells are handed over but its children are not entered
    // (an adopted orphan whose children are placed on their own).
    void WalkPageOnly(std::uint64_t page, BtreeVisitor& visitor);
    // The page being entered: valid in Admit and in OnDamage for that page (not for CellOutsidePage), for
    // a visitor that keeps something per child pointer (a key range).
    const WalkStep& Step() const { return m_step; }

private:
    void Enter(BtreeVisitor& visitor, std::uint64_t page, std::uint64_t parent, std::uint32_t slot, bool rightChild,
               int depth);
    bool TypeFits(std::uint8_t type) const;

    PageSource& m_pages;
    VisitedPages& m_visited;
    BtreeKind m_kind;
    bool m_bChildren = true;
    WalkStep m_step;
    std::vector<std::vector<std::uint8_t>> m_vBuffers; // one per depth: a page stays readable below it
};

} // namespace varnel::v3
