/*
 * Drives the depth-first B-tree walk that hands each page to a BtreeVisitor. For each page, Enter
 * checks the stop request, the page number, the depth and the shared visited set, and gives the
 * visitor a chance to refuse it. It then reads the page into the buffer kept for its depth and
 * checks the type against the walker's kind. After bounding the cell count, it passes a leaf to
 * OnLeaf; for an interior page it reports the page, each cell in order and the right-most child.
 * It recurses into children unless WalkPageOnly has switched that off.
 */
#include "engine/v3/BtreeWalker.h"

namespace varnel::v3 {

using namespace sqlite3fmt;

bool WalkedPage::ChildOf(std::uint32_t i, std::uint32_t& child) const
{
    const std::uint32_t offset = CellOffset(i);
    // For example, with a page size of 4096, a cell at offset 4093 fails because its pointer would
    // end at 4097.
    if (offset < PointerArrayEnd() || offset + kChildPointerSize > pageSize)
        return false;
    child = ReadU32(bytes + offset);
    return true;
}

BtreeWalker::BtreeWalker(PageSource& pages, VisitedPages& visited, BtreeKind kind)
    : m_pages(pages), m_visited(visited), m_kind(kind)
{
    // Depth runs from 0 to kMaxBtreeDepth, since deeper pages are rejected before reading. A
    // separate buffer per level keeps each ancestor's bytes valid while its children are read.
    m_vBuffers.resize(static_cast<std::size_t>(kMaxBtreeDepth) + 1);
}

void BtreeWalker::Walk(std::uint64_t rootPage, BtreeVisitor& visitor)
{
    Enter(visitor, rootPage, 0, 0, false, 0);
}

void BtreeWalker::WalkPageOnly(std::uint64_t page, BtreeVisitor& visitor)
{
    m_bChildren = false;
    Enter(visitor, page, 0, 0, false, 0);
    // The flag is restored so that later Walk calls enter children again.
    m_bChildren = true;
}

bool BtreeWalker::TypeFits(std::uint8_t type) const
{
    const bool table = type == kPageLeafTable || type == kPageInteriorTable;
    const bool index = type == kPageLeafIndex || type == kPageInteriorIndex;
    switch (m_kind)
    {
    case BtreeKind::Table: return table;
    case BtreeKind::Index: return index;
    case BtreeKind::Either: return table || index;
    }
    // Reached only for a kind value outside the three enumerators.
    return false;
}

void BtreeWalker::Enter(BtreeVisitor& visitor, std::uint64_t number, std::uint64_t parent, std::uint32_t slot,
                        bool rightChild, int depth)
{
    if (visitor.StopRequested())
        return;
    // The step is set before any check, so Step() describes this page during Admit and OnDamage.
    m_step = {number, parent, slot, depth};
    if (!m_pages.Contains(number))
        return visitor.OnDamage(rightChild ? WalkDamage::InvalidRightChild : WalkDamage::InvalidChildPage, number,
                                parent, 0);
    if (depth > kMaxBtreeDepth)
        return visitor.OnDamage(WalkDamage::TooDeep, number, parent, 0);
    if (!m_visited.Enter(number))
        return visitor.OnDamage(WalkDamage::PageVisitedTwice, number, parent, 0);
    if (!visitor.Admit(number))
        return;

    WalkedPage page;
    page.bytes = m_pages.Page(number, m_vBuffers[static_cast<std::size_t>(depth)]);
    if (!page.bytes)
        return visitor.OnDamage(WalkDamage::PageUnreadable, number, parent, 0);
    page.number = number;
    page.parent = parent;
    page.slot = slot;
    page.depth = depth;
    page.pageSize = m_pages.PageSize();
    page.header = BtreeHeaderOffset(number);
    page.type = page.bytes[page.header];
    if (!TypeFits(page.type))
    {
        visitor.OnDamage(WalkDamage::UnexpectedPageType, number, parent, 0);
        // The page is handed over with pointerArray and cellCount still 0, since they are set only
        // for pages of a fitting type.
        return visitor.OnUnexpectedPage(page);
    }

    // A leaf's cells end at the usable size; an interior page's child pointers need only lie on the page.
    const bool leaf = page.IsLeaf();
    page.pointerArray = CellPointerArrayOffset(number, page.type);
    // Leaf cells must end within the usable size, while interior child pointers may use the whole
    // page.
    page.cellCount = ConsistentCellCount(page.bytes, page.header, page.pointerArray,
                                         leaf ? m_pages.UsableSize() : page.pageSize);
    page.declaredCellCount = ReadU16(page.bytes + page.header + kHeaderCellCount);
    // A cut count is only reported; the walk goes on with the pointers that survived.
    if (page.cellCount < page.declaredCellCount)
        visitor.OnDamage(WalkDamage::CellPointersCut, number, parent, 0);

    if (leaf)
        return visitor.OnLeaf(page);
    visitor.OnInterior(page);
    for (std::uint32_t i = 0; i < page.cellCount; ++i)
    {
        std::uint32_t child = 0;
        if (!page.ChildOf(i, child))
            visitor.OnDamage(WalkDamage::CellOutsidePage, number, parent, i);
        else if (m_bChildren)
            Enter(visitor, child, number, i, false, depth + 1);
        // AfterChild runs for every cell, including cells whose child was invalid or not entered.
        visitor.AfterChild(page, i);
    }
    // The right-most child gets slot cellCount, one past the last cell index.
    if (m_bChildren)
        Enter(visitor, page.RightChild(), number, page.cellCount, true, depth + 1);
    visitor.OnInteriorDone(page);
}

} // namespace varnel::v3
