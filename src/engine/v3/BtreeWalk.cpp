/*
 * Walks a table B-tree depth first for a TableBtreeVisitor, using one Walk object per call. Enter
 * checks the stop request, the page number, the depth and whether the page was already visited,
 * then reads the page. Its type comes from the cached headers when they cover the page, otherwise
 * from the page's own bytes. A leaf's cell pointers go to OnLeaf; an interior page's children are
 * entered left to right, then its right-most child.
 */
#include "engine/v3/BtreeWalk.h"

#include "engine/v3/BtreePage.h"

namespace varnel {

using namespace sqlite3fmt;

namespace {

class Walk
{
public:
    // m_visited has one flag per page number from 0 to PageCount(), indexed directly by the page
    // number.
    Walk(v3::PageSource& pages, const std::vector<BtreePageHeader>& headers, TableBtreeVisitor& visitor)
        : m_pages(pages), m_headers(headers), m_visitor(visitor),
          m_visited(static_cast<std::size_t>(pages.PageCount()) + 1, false)
    {
    }

    void Enter(std::uint64_t page, std::uint64_t parent, int depth, bool rightChild)
    {
        if (m_visitor.StopRequested())
            return;
        if (!m_pages.Contains(page))
            return m_visitor.OnDamage(rightChild ? WalkDamage::InvalidRightChild : WalkDamage::InvalidChildPage, page,
                                      parent);
        if (depth > kMaxBtreeDepth)
            return m_visitor.OnDamage(WalkDamage::TooDeep, page, parent);
        // The page is marked before it is read, so a child pointer leading back up the tree ends
        // at this check instead of recursing.
        if (m_visited[page])
            return m_visitor.OnDamage(WalkDamage::PageVisitedTwice, page, parent);
        m_visited[page] = true;

        std::vector<std::uint8_t> buffer;
        const std::uint8_t* bytes = m_pages.Page(page, buffer);
        if (!bytes)
            return m_visitor.OnDamage(WalkDamage::PageUnreadable, page, parent);
        // Entry page - 1 of the cached headers describes page number page.
        const BtreePageHeader header = page <= m_headers.size() ? m_headers[page - 1]
                                                                : v3::ParseBtreePageHeader(bytes + v3::BtreeHeaderOffset(page));
        if (header.type != kPageInteriorTable && header.type != kPageLeafTable)
            return m_visitor.OnDamage(WalkDamage::UnexpectedPageType, page, parent);

        const std::uint32_t arrayOffset = v3::CellPointerArrayOffset(page, header.type);
        std::uint32_t count = header.cellCount;
        // The room runs to the full page size. For example, a 4096-byte leaf at offset 8 has room
        // for (4096 - 8) / 2 = 2044 pointers.
        const std::uint32_t room = (m_pages.PageSize() - arrayOffset) / kCellPointerSize;
        if (count > room)
        {
            count = room;
            m_visitor.OnDamage(WalkDamage::CellPointersCut, page, parent);
        }
        std::vector<std::uint16_t> cells(count);
        for (std::uint32_t i = 0; i < count; ++i)
            cells[i] = static_cast<std::uint16_t>(v3::CellPointer(bytes, arrayOffset, i));

        if (header.type == kPageLeafTable)
            return m_visitor.OnLeafPage(page, bytes, cells);

        std::vector<std::uint32_t> children;
        children.reserve(cells.size());
        for (std::uint16_t offset : cells)
        {
            // A child pointer's 4 bytes must lie after the interior header and end within the
            // page; otherwise the cell is reported and skipped.
            if (offset < v3::BtreeHeaderOffset(page) + kInteriorHeaderSize ||
                offset + kChildPointerSize > m_pages.PageSize())
                m_visitor.OnDamage(WalkDamage::CellOutsidePage, page, parent);
            else
                children.push_back(v3::ReadU32(bytes + offset));
        }
        // All child numbers are collected before any recursion, so this page's bytes are not
        // needed while its children are entered.
        for (std::uint32_t child : children)
            Enter(child, page, depth + 1, false);
        Enter(header.rightChild, page, depth + 1, true);
    }

private:
    v3::PageSource& m_pages;
    const std::vector<BtreePageHeader>& m_headers;
    TableBtreeVisitor& m_visitor;
    std::vector<bool> m_visited;
};

} // namespace

void WalkTableBtree(v3::PageSource& pages, const std::vector<BtreePageHeader>& headers, std::uint64_t rootPage,
                    TableBtreeVisitor& visitor)
{
    // The root has parent 0 and depth 0 and is not treated as a right child.
    Walk(pages, headers, visitor).Enter(rootPage, 0, 0, false);
}

} // namespace varnel
