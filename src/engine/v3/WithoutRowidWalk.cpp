/*
 * Compiles a WITHOUT ROWID definition to learn which stored column each record field fills, then
 * walks the table's index B-tree as a BtreeVisitor. DecodePage decodes a whole page into the
 * LevelRows of its depth. Leaves hand their rows over at once; interior pages hand each row over
 * in AfterChild, once the subtree to its left is done. Because each depth has its own slot, a
 * parent's rows stay put while deeper pages are decoded. Overflow pages share the visited set with
 * tree pages, and WalkProgress supplies per-cell progress and Stop.
 */
#include "engine/v3/WithoutRowidWalk.h"

#include "engine/GuardedConnection.h"
#include "engine/sqlite_base.h"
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
        // Virtual generated columns are not stored, so they take no stored index.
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
    // Example: (a, b, c, PRIMARY KEY(c, a)) gives keys (2,0) and (1,2), sorted to (1,2) and (2,0),
    // so the order is 2, 0, 1 and the record's first field fills c.
    std::sort(keys.begin(), keys.end());
    std::vector<int> order;
    for (const auto& key : keys)
        order.push_back(key.second);
    order.insert(order.end(), others.begin(), others.end());
    return order;
}

// m_walker is built on m_visited, which the header declares before it, so the set exists when the
// walker takes it.
WithoutRowidWalk::WithoutRowidWalk(sqlite_base& engine, EngineHost& host, PageSource& pages, const RecordLayout& layout,
                                   std::vector<int> columnOrder, DefaultsProvider defaults, WalkTable table,
                                   IRowSink& rows)
    : m_rows(rows), m_host(host), m_pages(pages), m_layout(layout), m_vColumnOrder(std::move(columnOrder)),
      m_defaults(std::move(defaults)), m_table(std::move(table)), m_visited(pages.PageCount()),
      m_walker(pages, m_visited, BtreeKind::Index), m_progress(engine, host)
{
    // A negative column count gives an empty order and an empty record; DecodeCell then decodes
    // nothing.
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
    // The step is set before the walk so that the first Advance already uses it.
    m_progress.Start(progressTotal);
    m_walker.Walk(rootPage, *this);
    // An adopted page alone: its children are orphans placed on their own.
    WalkAdoptedPages(m_table.adoptedLeaves, m_nRowsHanded, m_adoptedYield, [this] { return StopRequested(); },
                     [this](std::uint64_t page) { m_walker.WalkPageOnly(page, *this); });
    m_progress.Finish();
}

bool WithoutRowidWalk::Admit(std::uint64_t page) { return AdmitOwnPage(m_host, m_table, page); }

bool WithoutRowidWalk::StopRequested() { return m_progress.StopRequested(); }

void WithoutRowidWalk::OnDamage(WalkDamage damage, std::uint64_t page, std::uint64_t, std::uint32_t)
{
    // An interior cell outside its page: its row was already found damaged and logged.
    ReportTreeDamage(m_host, damage, page);
}

void WithoutRowidWalk::OnLeaf(const WalkedPage& page)
{
    // Cells are emitted in index order, and EmitRowOf passes over cells that left no row. Large
    // values are released only after the whole page is handed over.
    LevelRows& level = DecodePage(page);
    for (std::uint32_t i = 0; i < page.cellCount; ++i)
        EmitRowOf(level, i);
    level.rows.ReleaseLargeValues();
}

void WithoutRowidWalk::OnInterior(const WalkedPage& page) { DecodePage(page); }

// Key order: an interior cell's row comes after the rows of the child to its left.
void WithoutRowidWalk::AfterChild(const WalkedPage& page, std::uint32_t cell)
{
    // The slot is looked up by depth on each call instead of being held, because decoding a deeper
    // page can grow m_vLevelRows and move its elements.
    EmitRowOf(m_vLevelRows[static_cast<std::size_t>(page.depth)], cell);
}

void WithoutRowidWalk::OnInteriorDone(const WalkedPage& page)
{
    m_vLevelRows[static_cast<std::size_t>(page.depth)].rows.ReleaseLargeValues();
}

WithoutRowidWalk::LevelRows& WithoutRowidWalk::DecodePage(const WalkedPage& page)
{
    m_host.m_damageTally.NotePageRead();
    const auto depth = static_cast<std::size_t>(page.depth);
    if (m_vLevelRows.size() <= depth)
        m_vLevelRows.resize(depth + 1);
    // Each depth's slot is reused for every page at that depth, so a parent's rows survive while
    // its children, one level deeper, are decoded.
    LevelRows& level = m_vLevelRows[depth];
    level.rows.Clear(m_record.size());
    level.next = 0;
    const std::uint32_t usable = m_pages.UsableSize();
    const std::uint32_t childPointer = page.IsLeaf() ? 0 : kChildPointerSize;
    // A Stop ends decoding mid-page; the rows already decoded are still judged below.
    for (std::uint32_t i = 0; i < page.cellCount && !StopRequested(); ++i)
    {
        const std::uint32_t offset = page.CellOffset(i);
        const std::uint32_t payloadAt = offset + childPointer;
        // A cell that points into the header or pointer array, or whose payload would start past
        // the usable size, adds no row and no progress.
        if (offset < page.PointerArrayEnd() || payloadAt >= usable)
        {
            m_host.ReportDamage(page.number, DamagedCellLine(page.number, i));
            continue;
        }
        m_progress.Advance();
        DecodeCell(page.number, page.bytes, i, payloadAt, level.rows);
    }
    // The page is judged on all its decoded rows together before any row is handed over. An unfit
    // page is logged once as a whole; a fit page that has some unfit rows logs how many.
    const std::size_t fitting = level.rows.Fitting();
    level.fits = PageIsTheTablesOwn(fitting, level.rows.Size());
    if (!level.fits)
        m_host.ReportDamage(page.number, PageDoesNotFitLine(page.number, m_table.name));
    else if (fitting < level.rows.Size())
        m_host.ReportDamage(page.number, RowsDoNotFitLine(page.number, level.rows.Size() - fitting, m_table.name));
    return level;
}

void WithoutRowidWalk::EmitRowOf(LevelRows& level, std::uint32_t cell)
{
    // Only a row whose key equals cell is handed over, because a skipped cell leaves a gap.
    // Example: if cells 0 and 2 are decoded, the keys are 0 and 2; cell 1 finds key 2 at next and
    // returns, and cell 2 then matches.
    if (level.next >= level.rows.Size() || level.rows[level.next].key != static_cast<std::int64_t>(cell))
        return;
    // A row of an unfit page, or an unfit row, is used up without being handed over.
    if (level.fits && level.rows[level.next].fits)
    {
        m_rows.OnRow(level.rows[level.next].values);
        ++m_nRowsHanded;
    }
    ++level.next;
}

bool WithoutRowidWalk::DecodeCell(std::uint64_t page, const std::uint8_t* bytes, std::size_t index,
                                  std::uint32_t payloadAt, PageRows& rows)
{
    const std::uint32_t usable = m_pages.UsableSize();
    TableLeafCell cell;
    // A cell that does not parse adds no slot, so EmitRowOf passes over its index.
    if (!ParseCell(bytes, payloadAt, usable, usable, PayloadPage::Index, cell))
    {
        m_host.ReportDamage(page, DamagedCellLine(page, index));
        return true;
    }
    // Overflow pages are marked in the same set as tree pages. Chain faults are logged once per
    // page, and the bytes that were assembled are still decoded.
    const AssembledPayload payload = m_assembler.Assemble(m_pages, cell, m_visited);
    if (payload.fault == PayloadFault::FirstOverflowOutOfRange)
        m_host.ReportDamageOnce(page, kMsgCellContentCorruption, PageDetail(page));
    else if (payload.fault == PayloadFault::ChainLeavesFile || payload.fault == PayloadFault::ChainLoops)
        m_host.ReportDamageOnce(page, kMsgErrorInReading, PageDetail(page));
    if (m_layout.columnCount <= 0)
        return true;

    const RecordResult result = m_decoder.Decode(payload.data, payload.size, cell.payloadLength, 0, m_layout, m_record);
    // A record that failed before its first field gives no row; a record cut short later keeps the
    // fields it reached.
    if (result.fault != RecordFault::None && result.decoded == 0)
    {
        m_host.ReportDamage(page, DamagedCellLine(page, index));
        return true;
    }
    // Back into the table's column order; columns the record does not reach take their defaults.
    PageRows::Slot& row = rows.Next();
    row.key = static_cast<std::int64_t>(index);
    if (cell.hasOverflow)
        rows.NoteLongValues();
    // Every value starts as NULL, so a column that no field maps to, or one beyond the defaults,
    // stays NULL.
    std::fill(row.values.begin(), row.values.end(), RecoveredValue::Null());
    // Example: with order 2, 0, 1 and a clean record of two fields, field 0 fills column 2, field
    // 1 fills column 0, and column 1 takes its default. After a fault, the missing columns stay
    // NULL instead.
    for (std::size_t k = 0; k < m_record.size(); ++k)
    {
        const auto column = static_cast<std::size_t>(m_vColumnOrder[k]);
        if (column >= row.values.size())
            continue;
        if (k < static_cast<std::size_t>(result.decoded))
            row.values[column] = m_record[k];
        else if (result.fault == RecordFault::None)
        {
            // Defaults are asked for only when a column lacks a value from the record.
            const std::vector<RecoveredValue>& defaults = m_defaults();
            if (column < defaults.size())
                row.values[column] = defaults[column];
        }
    }
    if (result.fault != RecordFault::None)
        m_host.ReportDamage(page, RowCutShortLine(page, index, result.decoded));
    // Fit is judged on the record's own serial types, in record order, not on the reordered
    // values.
    row.fits = m_table.fit.Fits(m_decoder.SerialTypes());
    return row.fits;
}

} // namespace varnel::v3
