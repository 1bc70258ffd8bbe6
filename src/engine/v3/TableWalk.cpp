#include "engine/v3/TableWalk.h"

#include "engine/BtreePageHeader.h"
#include "engine/sqlite_base.h"
#include "engine/v3/BigEndian.h"
#include "engine/v3/BtreePage.h"
#include "engine/v3/RecoveryMessages.h"
#include "engine/v3/Varint.h"
#include "engine/v3/Sqlite3Format.h"
#include "engine/EngineHost.h"

#include <algorithm>

namespace varnel::v3 {

using namespace sqlite3fmt;

TableWalk::TableWalk(sqlite_base& engine, EngineHost& host, PageSource& pages, const RecordLayout& layout,
                     DefaultsProvider defaults, WalkTable table, IRowSink& rows)
    : m_rows(rows), m_host(host), m_pages(pages), m_layout(layout), m_defaults(std::move(defaults)),
      m_table(std::move(table)), m_visited(pages.PageCount()), m_progress(engine, host)
{
}

bool TableWalk::StopRequested() { return m_progress.StopRequested(); }

void TableWalk::Run(std::uint64_t rootPage, std::uint64_t progressTotal)
{
    m_progress.Start(progressTotal);
    if (StopRequested())
        return;

    struct Frame
    {
        std::vector<Child> children;
        std::size_t next = 0;
    };
    std::vector<Frame> stack;
    auto visit = [&](std::uint64_t page, const KeyRange& keys) {
        const std::uint8_t* bytes = nullptr;
        switch (Enter(page, bytes))
        {
        case PageKind::Leaf:
            m_leafKeys = keys;
            m_nLeafDeferred = 0;
            DecodeLeaf(page, bytes);
            EmitLeaf(page);
            if (m_nLeafDeferred > 0)
                m_host.AppendLogLine(RowsOutsideKeyRangeLine(page, m_nLeafDeferred));
            break;
        case PageKind::Interior: {
            Frame frame;
            CollectChildren(page, bytes, keys, frame.children);
            stack.push_back(std::move(frame));
            break;
        }
        case PageKind::Skipped:
            break;
        }
    };
    if (rootPage != 0)
        visit(rootPage, KeyRange{});
    std::size_t adopted = 0;
    while ((!stack.empty() || adopted < m_table.adoptedLeaves.size()) && !StopRequested())
    {
        if (stack.empty())
        {
            const std::uint64_t leaf = m_table.adoptedLeaves[adopted++];
            const std::uint64_t before = m_nRowsHanded;
            visit(leaf, KeyRange{});
            ++m_adoptedYield.pages;
            m_adoptedYield.rows += m_nRowsHanded - before;
            if (m_nRowsHanded == before)
                m_adoptedYield.pagesWithoutRows.push_back(leaf);
            continue;
        }
        Frame& top = stack.back();
        if (top.next == top.children.size())
        {
            stack.pop_back();
            continue;
        }
        const Child child = top.children[top.next++];
        visit(child.page, child.keys);
    }
    if (!StopRequested())
        EmitDeferredRows();
    m_progress.Finish();
}

void TableWalk::EmitLeaf(std::uint64_t page)
{
    const std::size_t fitting = m_leafRows.Fitting();
    if (!PageIsTheTablesOwn(fitting, m_leafRows.Size()))
        m_host.AppendLogLine(PageDoesNotFitLine(page, m_table.name));
    else
    {
        if (fitting < m_leafRows.Size())
            m_host.AppendLogLine(RowsDoNotFitLine(page, m_leafRows.Size() - fitting, m_table.name));
        for (std::size_t i = 0; i < m_leafRows.Size(); ++i)
        {
            const PageRows::Slot& row = m_leafRows[i];
            if (!row.fits)
                continue;
            if (row.count == row.values.size())
                EmitOrDefer(row.values, row.key);
            else
                EmitOrDefer(RecoveredRow(row.values.begin(), row.values.begin() + std::ptrdiff_t(row.count)), row.key);
        }
    }
    m_leafRows.ReleaseLargeValues();
}

void TableWalk::EmitOrDefer(const RecoveredRow& row, std::int64_t key)
{
    ++m_nRowsHanded;
    if (m_leafKeys.Contains(key))
    {
        m_rows.OnRow(row);
        return;
    }
    m_vDeferredRows.push_back(row);
    ++m_nLeafDeferred;
}

void TableWalk::EmitDeferredRows()
{
    for (const RecoveredRow& row : m_vDeferredRows)
    {
        if (StopRequested())
            return;
        m_rows.OnRow(row);
    }
    m_vDeferredRows.clear();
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
    if (std::binary_search(m_table.foreignPages.begin(), m_table.foreignPages.end(), page))
    {
        m_host.AppendLogLine(ForeignPageLine(page, m_table.name));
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
    if (type == kPageLeafTable || type == kPageInteriorTable)
        m_host.m_damageTally.NotePageRead();
    if (type == kPageLeafTable)
        return PageKind::Leaf;
    if (type == kPageInteriorTable)
        return PageKind::Interior;
    m_host.AppendLogLine(NotATablePageLine(page));
    return PageKind::Skipped;
}

// Trusts nothing: cell offsets and key varints are checked against the page; a key that cannot be read
// leaves its child the range of the keys around it.
void TableWalk::CollectChildren(std::uint64_t page, const std::uint8_t* bytes, const KeyRange& keys,
                                std::vector<Child>& children)
{
    const std::uint32_t header = BtreeHeaderOffset(page);
    const std::uint32_t pageSize = m_pages.PageSize();
    const std::uint32_t pointerArray = header + kInteriorHeaderSize;
    const std::uint32_t cellCount = ConsistentCellCount(bytes, header, pointerArray, pageSize);
    const std::uint32_t pointerArrayEnd = pointerArray + cellCount * kCellPointerSize;
    children.reserve(cellCount + 1);
    KeyRange below = keys; // the next child's keys start above the last key read
    for (std::uint32_t i = 0; i < cellCount; ++i)
    {
        const std::uint32_t offset = ReadU16(bytes + pointerArray + i * kCellPointerSize);
        if (offset < pointerArrayEnd || offset + kChildPointerSize > pageSize)
        {
            m_host.AppendLogLine(DamagedCellLine(page, i));
            continue;
        }
        Child child{ReadU32(bytes + offset), below};
        std::uint64_t key = 0;
        if (ReadVarint(bytes + offset + kChildPointerSize, bytes + pageSize, key) != 0)
        {
            const auto signedKey = static_cast<std::int64_t>(key);
            child.keys.high = std::min(signedKey, keys.high);
            below.low = below.hasLow ? std::max(below.low, signedKey) : signedKey;
            below.hasLow = true;
        }
        children.push_back(child);
    }
    children.push_back({ReadU32(bytes + header + kHeaderRightChild), below});
}

void TableWalk::DecodeLeaf(std::uint64_t page, const std::uint8_t* bytes)
{
    const std::uint32_t header = BtreeHeaderOffset(page);
    const std::uint32_t usable = m_pages.UsableSize();
    const std::uint32_t pointerArray = header + kLeafHeaderSize;
    const std::uint32_t cellCount = ConsistentCellCount(bytes, header, pointerArray, usable);
    const std::uint32_t pointerArrayEnd = pointerArray + cellCount * kCellPointerSize;

    m_vCellOffsets.resize(cellCount);
    for (std::uint32_t i = 0; i < cellCount; ++i)
        m_vCellOffsets[i] = ReadU16(bytes + pointerArray + i * kCellPointerSize);
    // Each cell may reach up to the usable end of the page; the record decoder checks the rest.
    m_vCellLimits.assign(cellCount, usable);
    m_leafRows.Clear(static_cast<std::size_t>(std::max(m_layout.columnCount, 0)));

    for (std::uint32_t i = 0; i < cellCount; ++i)
    {
        if (StopRequested())
            return;
        m_progress.Advance();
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
    // A payload of many megabytes with a sound chain keeps its large blobs in the file until stored.
    const bool compact = CompactLargePayload(m_pages, cell, m_visited, m_compact);
    AssembledPayload payload;
    if (compact)
    {
        payload.data = m_compact.record.data();
        payload.size = m_compact.record.size();
    }
    else
    {
        payload = m_assembler.Assemble(m_pages, cell, m_visited);
        ReportPayloadFault(payload, page);
    }
    if (m_layout.columnCount <= 0)
        return;

    PageRows::Slot& row = m_leafRows.Next();
    row.key = cell.rowid;
    if (cell.hasOverflow)
        m_leafRows.NoteLongValues();
    for (RecoveredValue& value : row.values)
        value.large.reset();
    const RecordResult result = m_decoder.Decode(payload.data, payload.size, compact ? payload.size : cell.payloadLength,
                                                 cell.rowid, m_layout, row.values);
    if (compact)
        for (auto& [field, source] : m_compact.large)
            if (field < row.values.size() && static_cast<int>(field) < result.decoded)
                row.values[field].large = source;
    if (result.fault != RecordFault::None && result.decoded == 0)
    {
        m_leafRows.DropLast();
        m_host.AppendLogLine(DamagedCellLine(page, cellIndex));
        return;
    }
    row.fits = m_table.fit.Fits(m_decoder.SerialTypes());
    if (result.fault == RecordFault::None)
    {
        if (result.shortRecord)
        {
            const std::vector<RecoveredValue>& defaults = m_defaults();
            for (std::size_t c = static_cast<std::size_t>(result.decoded); c < row.values.size(); ++c)
                row.values[c] = c < defaults.size() ? defaults[c] : RecoveredValue::Null();
        }
        return;
    }
    // Kept as far as it was decoded.
    m_host.AppendLogLine(RowCutShortLine(page, cellIndex, result.decoded));
    row.count = static_cast<std::size_t>(result.decoded);
}

} // namespace varnel::v3
