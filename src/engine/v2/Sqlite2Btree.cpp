/*
 * Walks a SQLite 2 B-tree without recursion, handing each cell to a visitor in key order and
 * reporting damaged pages to an optional callback. Walker::Run keeps one Frame per entered page,
 * built from ReadCellChain. One shared PageImage holds the page read last, so a cell's page is
 * read again after a child walk replaced it. A flag per page number lets each page be entered once
 * per walk.
 */
#include "engine/v2/Sqlite2Btree.h"

#include "platform/TextConvert.h"

#include <vector>

namespace varnel::v2 {
namespace {

// One cell of a frame's page: its byte offset and its left child's page number, zero for none.
struct ChildCell
{
    std::uint16_t offset = 0;
    std::uint32_t leftChild = 0;
};

// next indexes the cell to handle; leftDone records that its left child was already tried, so the
// cell is visited only after its left subtree.
struct Frame
{
    std::uint32_t page = 0;
    std::uint32_t rightChild = 0;
    std::vector<ChildCell> cells;
    std::size_t next = 0;
    bool leftDone = false;
};

std::u16string PageText(std::uint32_t page) { return u"Page " + ToU16(page); }

class Walker
{
public:
    // One flag per page number from 0 to PageCount, so every page passing HasPage indexes it.
    Walker(const Sqlite2Pages& pages, const DamageReporter& report)
        : m_pages(pages), m_report(report), m_visited(static_cast<std::size_t>(pages.PageCount()) + 1, false)
    {
    }

    bool Run(std::uint32_t root, const CellVisitor& visit)
    {
        Enter(root);
        while (!m_stack.empty())
        {
            Frame& top = m_stack.back();
            if (top.next >= top.cells.size())
            {
                // The frame is popped before its right child is pushed; nothing of the parent is
                // left to visit.
                const std::uint32_t right = top.rightChild;
                m_stack.pop_back();
                if (right != 0)
                    Enter(right);
                continue;
            }
            const ChildCell cell = top.cells[top.next];
            if (!top.leftDone)
            {
                top.leftDone = true;
                if (cell.leftChild != 0 && Enter(cell.leftChild))
                    continue; // top may have moved: the loop takes the new frame
            }
            // Either the left child was absent or failed, or its frames have all been popped, so
            // the back frame is again this cell's page.
            Frame& owner = m_stack.back();
            owner.next++;
            owner.leftDone = false;
            // Enter may have replaced m_current; a failed reread drops only this cell.
            if (m_current.number != owner.page && !m_pages.ReadPage(owner.page, m_current))
                continue;
            CellHeader header;
            if (!ReadCellHeader(m_current, cell.offset, header))
                continue;
            if (!visit(m_current, cell.offset, header))
                return false;
        }
        return true;
    }

private:
    // Pushes the page's frame; false when the page is out of range, already visited or unreadable.
    bool Enter(std::uint32_t page)
    {
        if (!m_pages.HasPage(page))
        {
            Report(page, PageText(page) + u" lies outside the file; it is skipped.");
            return false;
        }
        if (m_visited[page])
        {
            Report(page, PageText(page) + u" is reached a second time; it is skipped.");
            return false;
        }
        // Marked before reading, so a page that fails to read or parse is not tried again this
        // walk.
        m_visited[page] = true;
        if (!m_pages.ReadPage(page, m_current))
        {
            Report(page, PageText(page) + u" cannot be read; it is skipped.");
            return false;
        }
        PageHeader header;
        // A page shorter than its 8-byte header is skipped without a report.
        if (!ReadPageHeader(m_current, header))
            return false;
        const CellChain chain = ReadCellChain(m_current);
        if (chain.broken)
            Report(page, PageText(page) + u": the cell chain is broken at offset " + ToU16(chain.brokenAt) +
                   u"; the cells after it are skipped.");
        Frame frame;
        frame.page = page;
        frame.rightChild = header.rightChild;
        frame.cells.reserve(chain.offsets.size());
        for (std::uint16_t offset : chain.offsets)
        {
            CellHeader cell;
            // Every chain offset already passed ReadCellHeader, so this read fills cell.
            ReadCellHeader(m_current, offset, cell);
            frame.cells.push_back({offset, cell.leftChild});
        }
        m_stack.push_back(std::move(frame));
        return true;
    }

    void Report(std::uint32_t page, const std::u16string& text)
    {
        if (m_report)
            m_report(page, text);
    }

    const Sqlite2Pages& m_pages;
    const DamageReporter& m_report;
    std::vector<bool> m_visited;
    std::vector<Frame> m_stack;
    PageImage m_current;
};

} // namespace

bool WalkBtree(const Sqlite2Pages& pages, std::uint32_t root, const CellVisitor& visit,
               const DamageReporter& report)
{
    Walker walker(pages, report);
    return walker.Run(root, visit);
}

std::uint64_t CountBtreeCells(const Sqlite2Pages& pages, std::uint32_t root, const DamageReporter& report)
{
    std::uint64_t count = 0;
    // The visitor never stops the walk, so every readable cell of every page reached is counted.
    WalkBtree(
        pages, root, [&](const PageImage&, std::uint32_t, const CellHeader&) { return ++count, true; }, report);
    return count;
}

} // namespace varnel::v2
