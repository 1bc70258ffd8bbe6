#include "engine/v3/BtreeWalk.h"

namespace varnel {

using namespace sqlite3fmt;

namespace {

class Walk
{
public:
    Walk(const SourceBytes& src, const PageGeometry& geometry, const std::vector<BtreePageHeader>& headers,
         TableBtreeVisitor& visitor)
        : m_src(src), m_geometry(geometry), m_headers(headers), m_visitor(visitor),
          m_visited(static_cast<std::size_t>(geometry.pageCount) + 1, false)
    {
    }

    void Enter(std::uint64_t page, std::uint64_t parent, int depth, bool rightChild)
    {
        if (m_visitor.StopRequested())
            return;
        if (!m_geometry.IsValidPage(page))
            return m_visitor.OnDamage(rightChild ? WalkDamage::InvalidRightChild : WalkDamage::InvalidChildPage, page,
                                      parent);
        if (depth > kMaxBtreeDepth)
            return m_visitor.OnDamage(WalkDamage::TooDeep, page, parent);
        if (m_visited[page])
            return m_visitor.OnDamage(WalkDamage::PageVisitedTwice, page, parent);
        m_visited[page] = true;

        BtreePageHeader header;
        if (page <= m_headers.size())
            header = m_headers[page - 1];
        else if (!ReadBtreePageHeader(m_src, m_geometry, page, header))
            return m_visitor.OnDamage(WalkDamage::PageUnreadable, page, parent);
        if (header.type != kPageInteriorTable && header.type != kPageLeafTable)
            return m_visitor.OnDamage(WalkDamage::UnexpectedPageType, page, parent);

        std::vector<std::uint8_t> bytes(m_geometry.pageSize);
        std::vector<std::uint16_t> cells;
        bool cut = false;
        if (!m_src.Read(m_geometry.PageStart(page), bytes.data(), m_geometry.pageSize) ||
            !ReadCellPointers(m_src, m_geometry, page, header, cells, &cut))
            return m_visitor.OnDamage(WalkDamage::PageUnreadable, page, parent);
        if (cut)
            m_visitor.OnDamage(WalkDamage::CellPointersCut, page, parent);

        if (header.type == kPageLeafTable)
            return m_visitor.OnLeafPage(page, bytes, cells);

        // Only the child numbers are needed: free the page before going down.
        std::vector<std::uint32_t> children;
        children.reserve(cells.size());
        for (std::uint16_t offset : cells)
        {
            if (offset < PageGeometry::BtreeHeaderOffset(page) + kInteriorHeaderSize ||
                offset + kChildPointerSize > m_geometry.pageSize)
                m_visitor.OnDamage(WalkDamage::CellOutsidePage, page, parent);
            else
                children.push_back(ReadBe32(bytes.data() + offset));
        }
        bytes = {};
        for (std::uint32_t child : children)
            Enter(child, page, depth + 1, false);
        Enter(header.rightChild, page, depth + 1, true);
    }

private:
    const SourceBytes& m_src;
    const PageGeometry& m_geometry;
    const std::vector<BtreePageHeader>& m_headers;
    TableBtreeVisitor& m_visitor;
    std::vector<bool> m_visited;
};

} // namespace

void WalkTableBtree(const SourceBytes& src, const PageGeometry& geometry, const std::vector<BtreePageHeader>& headers,
                    std::uint64_t rootPage, TableBtreeVisitor& visitor)
{
    Walk(src, geometry, headers, visitor).Enter(rootPage, 0, 0, false);
}

} // namespace varnel
