#include "engine/v3/TableWalk.h"

#include "engine/BtreePageHeader.h"
#include "engine/sqlite_base.h"
#include "engine/v3/BigEndian.h"
#include "engine/v3/RecoveryMessages.h"
#include "engine/v3/Varint.h"
#include "process/CMainFrame.h"

#include <algorithm>

namespace varnel::v3 {

namespace {
// B-tree page header fields (offsets from the header's start).
constexpr std::uint32_t kHeaderFirstFreeblock = 1;
constexpr std::uint32_t kHeaderCellCount = 3;
constexpr std::uint32_t kHeaderRightChild = 8;
constexpr std::uint32_t kLeafHeaderSize = 8;
constexpr std::uint32_t kInteriorHeaderSize = 12;
constexpr std::uint32_t kCellPointerSize = 2;
constexpr std::uint32_t kChildPointerSize = 4;
// About this many progress positions are sent over a whole range.
constexpr std::uint64_t kProgressUpdatesPerRange = 1024;
} // namespace

TableWalk::TableWalk(sqlite_base& engine, CMainFrame& host, PageSource& pages, const RecordLayout& layout,
                     DefaultsProvider defaults)
    : m_engine(engine), m_host(host), m_pages(pages), m_layout(layout), m_defaults(std::move(defaults)),
      m_visited(pages.PageCount())
{
    m_row.resize(static_cast<std::size_t>(std::max(layout.columnCount, 0)));
}

bool TableWalk::StopRequested()
{
    if (!m_bStopped && m_host.m_bStopRequested)
    {
        m_bStopped = true;
        m_host.SendProgressPos(m_nProgressTotal);
    }
    return m_bStopped;
}

void TableWalk::AdvanceProgress()
{
    std::uint64_t pos = 0;
    if (m_host.m_app.m_nOutputStage == 2)
        pos = m_host.m_nProgressDone.fetch_add(1);
    else
        pos = static_cast<std::uint64_t>(m_engine.m_nPreviewProgress++);
    if (pos % m_nProgressStep == 0)
        m_host.SendProgressPos(pos);
    m_nLastPos = pos;
}

void TableWalk::Run(std::uint64_t rootPage, std::uint64_t progressTotal)
{
    m_nProgressTotal = progressTotal;
    m_nProgressStep = std::max<std::uint64_t>(1, m_host.m_wndProgress.Upper() / kProgressUpdatesPerRange);
    if (StopRequested())
        return;

    struct Frame
    {
        std::vector<std::uint32_t> children;
        std::size_t next = 0;
    };
    std::vector<Frame> stack;
    auto visit = [&](std::uint64_t page) {
        const std::uint8_t* bytes = nullptr;
        switch (Enter(page, bytes))
        {
        case PageKind::Leaf:
            DecodeLeaf(page, bytes);
            break;
        case PageKind::Interior: {
            Frame frame;
            CollectChildren(page, bytes, frame.children);
            stack.push_back(std::move(frame));
            break;
        }
        case PageKind::Skipped:
            break;
        }
    };
    visit(rootPage);
    while (!stack.empty() && !StopRequested())
    {
        Frame& top = stack.back();
        if (top.next == top.children.size())
        {
            stack.pop_back();
            continue;
        }
        visit(top.children[top.next++]);
    }
    if (!m_bStopped && m_nLastPos % m_nProgressStep != 0)
        m_host.SendProgressPos(m_nLastPos);
}

TableWalk::PageKind TableWalk::Enter(std::uint64_t page, const std::uint8_t*& bytes)
{
    if (!m_pages.Contains(page))
    {
        m_host.ReportOnce(kMsgFileCorrupted, kAppTitle, MsgIcon::Information, PageDetail(page));
        return PageKind::Skipped;
    }
    if (!m_visited.Enter(page))
    {
        m_host.AppendLogLine(PageRevisitedLine(page));
        return PageKind::Skipped;
    }
    // One buffer serves every tree page: a leaf is decoded, an interior page's children are collected,
    // before the next page is read.
    bytes = m_pages.Page(page, m_vTreePage);
    if (!bytes)
    {
        m_host.ReportOnce(kMsgFileCorrupted, kAppTitle, MsgIcon::Information, PageDetail(page));
        return PageKind::Skipped;
    }
    const std::uint8_t type = bytes[BtreeHeaderOffset(page)];
    if (type == kPageLeafTable)
        return PageKind::Leaf;
    if (type == kPageInteriorTable)
        return PageKind::Interior;
    m_host.AppendLogLine(NotATablePageLine(page));
    return PageKind::Skipped;
}

void TableWalk::CollectChildren(std::uint64_t page, const std::uint8_t* bytes, std::vector<std::uint32_t>& children)
{
    const std::uint32_t header = BtreeHeaderOffset(page);
    const std::uint32_t pageSize = m_pages.PageSize();
    const std::uint32_t pointerArray = header + kInteriorHeaderSize;
    std::uint32_t cellCount = ReadU16(bytes + header + kHeaderCellCount);
    const std::uint32_t fits = (pageSize - pointerArray) / kCellPointerSize;
    cellCount = std::min(cellCount, fits);
    const std::uint32_t pointerArrayEnd = pointerArray + cellCount * kCellPointerSize;
    children.reserve(cellCount + 1);
    for (std::uint32_t i = 0; i < cellCount; ++i)
    {
        const std::uint32_t offset = ReadU16(bytes + pointerArray + i * kCellPointerSize);
        if (offset < pointerArrayEnd || offset + kChildPointerSize > pageSize)
        {
            m_host.AppendLogLine(DamagedCellLine(page, i));
            continue;
        }
        children.push_back(ReadU32(bytes + offset));
    }
    children.push_back(ReadU32(bytes + header + kHeaderRightChild));
}

void TableWalk::DecodeLeaf(std::uint64_t page, const std::uint8_t* bytes)
{
    const std::uint32_t header = BtreeHeaderOffset(page);
    const std::uint32_t usable = m_pages.UsableSize();
    const std::uint32_t pointerArray = header + kLeafHeaderSize;
    std::uint32_t cellCount = ReadU16(bytes + header + kHeaderCellCount);
    cellCount = std::min(cellCount, (usable - pointerArray) / kCellPointerSize);
    const std::uint32_t pointerArrayEnd = pointerArray + cellCount * kCellPointerSize;

    m_vCellOffsets.resize(cellCount);
    for (std::uint32_t i = 0; i < cellCount; ++i)
        m_vCellOffsets[i] = ReadU16(bytes + pointerArray + i * kCellPointerSize);
    // Each cell may reach up to the usable end of the page; a page whose cells overlap is damaged and
    // every cell there is held to the room before the next thing on the page.
    m_vCellLimits.assign(cellCount, usable);
    (void)kHeaderFirstFreeblock;

    for (std::uint32_t i = 0; i < cellCount; ++i)
    {
        if (StopRequested())
            return;
        AdvanceProgress();
        DecodeCell(page, bytes, i, m_vCellOffsets[i], m_vCellLimits[i], pointerArrayEnd);
    }
}

void TableWalk::ReportPayloadFault(const AssembledPayload& payload, std::uint64_t page)
{
    switch (payload.fault)
    {
    case PayloadFault::FirstOverflowOutOfRange:
        m_host.ReportOnce(kMsgCellContentCorruption, kAppTitle, MsgIcon::Information, PageDetail(page));
        break;
    case PayloadFault::ChainLeavesFile:
    case PayloadFault::ChainLoops:
        m_host.ReportOnce(kMsgErrorInReading, kAppTitle, MsgIcon::Information, PageDetail(page));
        break;
    case PayloadFault::None:
    case PayloadFault::LocalPartCut:
    case PayloadFault::ChainEndsEarly:
        break;
    }
}

void TableWalk::DecodeCell(std::uint64_t page, const std::uint8_t* bytes, std::size_t cellIndex,
                           std::uint32_t cellOffset, std::uint32_t limit, std::uint32_t pointerArrayEnd)
{
    TableLeafCell cell;
    if (cellOffset < pointerArrayEnd || cellOffset >= limit ||
        !ParseTableLeafCell(bytes, cellOffset, limit, m_pages.UsableSize(), cell))
    {
        m_host.AppendLogLine(DamagedCellLine(page, cellIndex));
        return;
    }
    const AssembledPayload payload = m_assembler.Assemble(m_pages, cell, m_visited);
    ReportPayloadFault(payload, page);
    if (m_layout.columnCount <= 0)
        return;

    const RecordResult result =
        m_decoder.Decode(payload.data, payload.size, cell.payloadLength, cell.rowid, m_layout, m_row);
    if (result.fault == RecordFault::None)
    {
        if (result.shortRecord)
        {
            const std::vector<RecoveredValue>& defaults = m_defaults();
            for (std::size_t c = static_cast<std::size_t>(result.decoded); c < m_row.size(); ++c)
                m_row[c] = c < defaults.size() ? defaults[c] : RecoveredValue::Null();
        }
        m_engine.EmitRow(m_row);
        return;
    }
    if (result.decoded == 0)
    {
        m_host.AppendLogLine(DamagedCellLine(page, cellIndex));
        return;
    }
    // Kept as far as it was decoded.
    m_host.AppendLogLine(RowCutShortLine(page, cellIndex, result.decoded));
    const RecoveredRow partial(m_row.begin(), m_row.begin() + result.decoded);
    m_engine.EmitRow(partial);
}

} // namespace varnel::v3
