#include "engine/v3/WithoutRowidWalk.h"

#include "engine/BtreePageHeader.h"
#include "engine/GuardedConnection.h"
#include "engine/sqlite_base.h"
#include "engine/v3/BigEndian.h"
#include "engine/v3/RecoveryMessages.h"
#include "engine/v3/Varint.h"
#include "engine/v3/Sqlite3Format.h"
#include "engine/EngineHost.h"

#include <algorithm>
#include <sqlite3.h>

namespace varnel::v3 {

using namespace sqlite3fmt;

std::vector<int> WithoutRowidColumnOrder(std::string_view createTableSql)
{
    GuardedConnection db;
    std::string error;
    if (!db.Open({}, error) || !db.ExecRecovered(createTableSql, RecoveredStatementKind::CreateTable, error))
        return {};
    sqlite3_stmt* stmt = db.PrepareTrusted("SELECT pk, hidden FROM pragma_table_xinfo(?1)", error);
    if (!stmt)
        return {};
    const std::string& table = db.LastCreatedTable();
    sqlite3_bind_text(stmt, 1, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
    std::vector<std::pair<int, int>> keys; // position in the key, stored column
    std::vector<int> others;
    for (int stored = 0; sqlite3_step(stmt) == SQLITE_ROW;)
    {
        if (sqlite3_column_int(stmt, 1) == kHiddenVirtualGenerated)
            continue;
        const int pk = sqlite3_column_int(stmt, 0);
        if (pk > 0)
            keys.emplace_back(pk, stored);
        else
            others.push_back(stored);
        ++stored;
    }
    sqlite3_finalize(stmt);
    std::sort(keys.begin(), keys.end());
    std::vector<int> order;
    for (const auto& key : keys)
        order.push_back(key.second);
    order.insert(order.end(), others.begin(), others.end());
    return order;
}

WithoutRowidWalk::WithoutRowidWalk(sqlite_base& engine, EngineHost& host, PageSource& pages, const RecordLayout& layout,
                                   std::vector<int> columnOrder, DefaultsProvider defaults, WalkTable table,
                                   IRowSink& rows)
    : m_rows(rows), m_host(host), m_pages(pages), m_layout(layout), m_vColumnOrder(std::move(columnOrder)),
      m_defaults(std::move(defaults)), m_table(std::move(table)), m_visited(pages.PageCount()),
      m_progress(engine, host)
{
    const auto columns = static_cast<std::size_t>(std::max(layout.columnCount, 0));
    m_layout.rowidColumn = -1; // no row id: every column is stored
    if (m_vColumnOrder.size() != columns)
    {
        // The key columns are unknown (a statement that does not compile): keep the record's order.
        m_vColumnOrder.resize(columns);
        for (std::size_t i = 0; i < columns; ++i)
            m_vColumnOrder[i] = static_cast<int>(i);
    }
    m_record.resize(columns);
}

void WithoutRowidWalk::Run(std::uint64_t rootPage, std::uint64_t progressTotal)
{
    m_progress.Start(progressTotal);
    Enter(rootPage, 0);
    m_progress.Finish();
}

bool WithoutRowidWalk::StopRequested() { return m_progress.StopRequested(); }

void WithoutRowidWalk::Enter(std::uint64_t page, int depth)
{
    if (StopRequested())
        return;
    if (!m_pages.Contains(page) || depth > kMaxBtreeDepth)
        return m_host.ReportOnce(kMsgFileCorrupted, kAppTitle, MsgIcon::Information, PageDetail(page));
    if (!m_visited.Enter(page))
        return m_host.AppendLogLine(PageRevisitedLine(page));
    // This page's bytes stay valid while its children are read into their own buffers.
    std::vector<std::uint8_t> buffer;
    const std::uint8_t* bytes = m_pages.Page(page, buffer);
    if (!bytes)
        return m_host.ReportOnce(kMsgFileCorrupted, kAppTitle, MsgIcon::Information, PageDetail(page));
    const std::uint32_t header = BtreeHeaderOffset(page);
    const std::uint8_t type = bytes[header];
    if (type != kPageLeafIndex && type != kPageInteriorIndex)
        return m_host.AppendLogLine(NotATablePageLine(page));

    const bool interior = type == kPageInteriorIndex;
    m_host.m_damageTally.NotePageRead();
    const std::uint32_t usable = m_pages.UsableSize();
    const std::uint32_t pointerArray = header + (interior ? kInteriorHeaderSize : kLeafHeaderSize);
    const std::uint32_t cellCount =
        std::min<std::uint32_t>(ReadU16(bytes + header + kHeaderCellCount), (usable - pointerArray) / kCellPointerSize);
    const std::uint32_t pointerArrayEnd = pointerArray + cellCount * kCellPointerSize;
    auto cellOffset = [&](std::uint32_t i, std::uint32_t& offset, std::uint32_t& payloadAt) {
        offset = ReadU16(bytes + pointerArray + i * kCellPointerSize);
        payloadAt = offset + (interior ? kChildPointerSize : 0);
        return offset >= pointerArrayEnd && payloadAt < usable;
    };

    // Every row of the page is decoded before any is handed over: a page whose records mostly do not fit
    // the table gives none.
    if (m_vLevelRows.size() <= static_cast<std::size_t>(depth))
        m_vLevelRows.resize(static_cast<std::size_t>(depth) + 1);
    m_vLevelRows[static_cast<std::size_t>(depth)].Clear(m_record.size());
    for (std::uint32_t i = 0; i < cellCount && !StopRequested(); ++i)
    {
        std::uint32_t offset = 0, payloadAt = 0;
        if (!cellOffset(i, offset, payloadAt))
        {
            m_host.AppendLogLine(DamagedCellLine(page, i));
            continue;
        }
        m_progress.Advance();
        DecodeCell(page, bytes, i, payloadAt, m_vLevelRows[static_cast<std::size_t>(depth)]);
    }
    const PageRows& decoded = m_vLevelRows[static_cast<std::size_t>(depth)];
    const std::size_t fitting = decoded.Fitting();
    const bool fits = PageIsTheTablesOwn(fitting, decoded.Size());
    if (!fits)
        m_host.AppendLogLine(PageDoesNotFitLine(page, m_table.name));
    else if (fitting < decoded.Size())
        m_host.AppendLogLine(RowsDoNotFitLine(page, decoded.Size() - fitting, m_table.name));

    // Key order: an interior cell's row comes after the rows of the child to its left.
    std::size_t next = 0;
    for (std::uint32_t i = 0; i < cellCount; ++i)
    {
        std::uint32_t offset = 0, payloadAt = 0;
        if (!cellOffset(i, offset, payloadAt))
            continue;
        if (interior)
            Enter(ReadU32(bytes + offset), depth + 1);
        PageRows& rows = m_vLevelRows[static_cast<std::size_t>(depth)];
        if (next < rows.Size() && rows[next].key == static_cast<std::int64_t>(i))
        {
            if (fits && rows[next].fits)
                m_rows.OnRow(rows[next].values);
            ++next;
        }
    }
    m_vLevelRows[static_cast<std::size_t>(depth)].ReleaseLargeValues();
    if (interior)
        Enter(ReadU32(bytes + header + kHeaderRightChild), depth + 1);
}

bool WithoutRowidWalk::DecodeCell(std::uint64_t page, const std::uint8_t* bytes, std::size_t index,
                                  std::uint32_t payloadAt, PageRows& rows)
{
    const std::uint32_t usable = m_pages.UsableSize();
    const std::uint8_t* end = bytes + usable;
    // An index cell: payload length, the local part by the index rule, then the first overflow page.
    TableLeafCell cell;
    const std::size_t lengthBytes = ReadVarint(bytes + payloadAt, end, cell.payloadLength);
    if (lengthBytes == 0)
    {
        m_host.AppendLogLine(DamagedCellLine(page, index));
        return true;
    }
    cell.local = bytes + payloadAt + lengthBytes;
    const std::uint32_t local = LocalPayloadSize(cell.payloadLength, usable, PayloadPage::Index);
    cell.hasOverflow = local < cell.payloadLength;
    const auto room = static_cast<std::size_t>(end - cell.local);
    if (local + (cell.hasOverflow ? kOverflowPointerSize : 0) > room)
    {
        cell.localCut = true;
        cell.localSize = static_cast<std::uint32_t>(std::min<std::size_t>(room, local));
        cell.hasOverflow = false;
    }
    else
    {
        cell.localSize = local;
        if (cell.hasOverflow)
            cell.firstOverflowPage = ReadU32(cell.local + local);
    }
    const AssembledPayload payload = m_assembler.Assemble(m_pages, cell, m_visited);
    if (payload.fault == PayloadFault::FirstOverflowOutOfRange)
        m_host.ReportOnce(kMsgCellContentCorruption, kAppTitle, MsgIcon::Information, PageDetail(page));
    else if (payload.fault == PayloadFault::ChainLeavesFile || payload.fault == PayloadFault::ChainLoops)
        m_host.ReportOnce(kMsgErrorInReading, kAppTitle, MsgIcon::Information, PageDetail(page));
    if (m_layout.columnCount <= 0)
        return true;

    const RecordResult result = m_decoder.Decode(payload.data, payload.size, cell.payloadLength, 0, m_layout, m_record);
    if (result.fault != RecordFault::None && result.decoded == 0)
    {
        m_host.AppendLogLine(DamagedCellLine(page, index));
        return true;
    }
    // Back into the table's column order; columns the record does not reach take their defaults.
    PageRows::Slot& row = rows.Next();
    row.key = static_cast<std::int64_t>(index);
    if (cell.hasOverflow)
        rows.NoteLongValues();
    std::fill(row.values.begin(), row.values.end(), RecoveredValue::Null());
    for (std::size_t k = 0; k < m_record.size(); ++k)
    {
        const auto column = static_cast<std::size_t>(m_vColumnOrder[k]);
        if (column >= row.values.size())
            continue;
        if (k < static_cast<std::size_t>(result.decoded))
            row.values[column] = m_record[k];
        else if (result.fault == RecordFault::None)
        {
            const std::vector<RecoveredValue>& defaults = m_defaults();
            if (column < defaults.size())
                row.values[column] = defaults[column];
        }
    }
    if (result.fault != RecordFault::None)
        m_host.AppendLogLine(RowCutShortLine(page, index, result.decoded));
    row.fits = m_table.fit.Fits(m_decoder.SerialTypes());
    return row.fits;
}

} // namespace varnel::v3
