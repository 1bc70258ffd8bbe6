/*
 * Reads one table's B-tree as the visitor of BtreeWalker. Interior pages record the key range each
 * child may hold. Leaves are decoded whole into PageRows, then their rows are handed to the row
 * sink or kept for the end. Run reads the root's tree, then the adopted leaves, then the kept rows
 * whose keys fell outside their page's range, skipping any key already handed over. Pages whose
 * header is destroyed are searched for cells, and their rows are handed over in key order. Each
 * cell's payload is assembled or compacted, decoded against the layout, and marked by whether its
 * serial types fit the table.
 */
#include "engine/v3/TableWalk.h"

#include "engine/sqlite_base.h"
#include "engine/v3/BigEndian.h"
#include "engine/v3/HeaderlessPage.h"
#include "engine/v3/RecoveryMessages.h"
#include "engine/v3/Varint.h"
#include "engine/v3/Sqlite3Format.h"
#include "engine/EngineHost.h"

#include <algorithm>

namespace varnel::v3 {

using namespace sqlite3fmt;

// m_visited is declared before m_walker, so it is sized and built before the walker takes a
// reference to it.
TableWalk::TableWalk(sqlite_base& engine, EngineHost& host, PageSource& pages, const RecordLayout& layout,
                     DefaultsProvider defaults, WalkTable table, IRowSink& rows)
    : m_rows(rows), m_host(host), m_pages(pages), m_layout(layout), m_defaults(std::move(defaults)),
      m_table(std::move(table)), m_visited(pages.PageCount()), m_walker(pages, m_visited, BtreeKind::Table),
      m_progress(engine, host)
{
}

bool TableWalk::StopRequested() { return m_progress.StopRequested(); }

// The order matters: the tree is read first, then the adopted leaves, and the kept rows only after
// both. This way every row handed in place has its key in m_keysRead before any out-of-range row
// is checked against it.
void TableWalk::Run(std::uint64_t rootPage, std::uint64_t progressTotal)
{
    m_progress.Start(progressTotal);
    if (StopRequested())
        return;
    // A root of 0 means there is no tree; only the adopted leaves are read.
    if (rootPage != 0)
        m_walker.Walk(rootPage, *this);
    // The running m_nRowsHanded lets the yield count what each adopted leaf adds, kept rows
    // included.
    WalkAdoptedPages(m_table.adoptedLeaves, m_nRowsHanded, m_adoptedYield, [this] { return StopRequested(); },
                     [this](std::uint64_t leaf) { m_walker.Walk(leaf, *this); });
    // After a stop, the kept rows are never handed over.
    if (!StopRequested())
        EmitDeferredRows();
    m_progress.Finish();
}

bool AdmitOwnPage(EngineHost& host, const WalkTable& table, std::uint64_t page)
{
    // foreignPages must be sorted for binary_search; any page not in it is admitted.
    if (!std::binary_search(table.foreignPages.begin(), table.foreignPages.end(), page))
        return true;
    host.ReportDamage(page, ForeignPageLine(page, table.name));
    return false;
}

bool ReportTreeDamage(EngineHost& host, WalkDamage damage, std::uint64_t page)
{
    switch (damage)
    {
    case WalkDamage::InvalidChildPage:
    case WalkDamage::InvalidRightChild:
    case WalkDamage::TooDeep:
    case WalkDamage::PageUnreadable:
        host.ReportDamageOnce(page, kMsgFileCorrupted, PageDetail(page));
        return true;
    case WalkDamage::PageVisitedTwice:
        host.ReportDamage(page, PageRevisitedLine(page));
        return true;
    case WalkDamage::UnexpectedPageType:
        host.ReportDamage(page, NotATablePageLine(page));
        return true;
    // Nothing is logged for a cut pointer array, and the walk goes on with the cells before the
    // cut.
    case WalkDamage::CellPointersCut: // the cells before the cut are read as usual
        return true;
    case WalkDamage::CellOutsidePage:
        // Returns false so that each caller words its own line for a cell outside the page.
        break;
    }
    return false;
}

bool TableWalk::Admit(std::uint64_t page) { return AdmitOwnPage(m_host, m_table, page); }

void TableWalk::OnDamage(WalkDamage damage, std::uint64_t page, std::uint64_t, std::uint32_t cell)
{
    if (!ReportTreeDamage(m_host, damage, page)) // an interior cell outside its page
        m_host.ReportDamage(page, DamagedCellLine(page, cell));
}

void TableWalk::OnUnexpectedPage(const WalkedPage& page)
{
    // An index page belongs to another tree; any other first byte may be a destroyed header.
    if (page.type == kPageLeafIndex || page.type == kPageInteriorIndex)
        return;
    // Built on the first headerless page and kept for the rest of the walk, bounded by the page
    // count.
    if (!m_pHeaderlessChains)
        m_pHeaderlessChains = std::make_unique<carve::ChainPages>(carve::ChainPages::AnyBounded(m_pages.PageCount()));
    const KeyRange keys = KeysOf(page);
    // A parent vouches when it set a low bound or a high bound below INT64_MAX. The start page's
    // range is unbounded, so it vouches for nothing.
    const bool keysVouched = keys.hasLow || keys.high != INT64_MAX;
    const HeaderlessCells cells =
        FindHeaderlessCells(m_pages, page.bytes, page.header + kLeafHeaderSize, m_table.fit, m_layout.encoding,
                            *m_pHeaderlessChains);
    // With no parent to vouch for the keys, one cell that happens to end where the page ends is not
    // enough.
    if (cells.offsets.size() < (keysVouched ? 1u : 2u))
        return;
    // For example, one cell is accepted under a vouching parent, but a headerless start page needs
    // at least two.
    m_host.ReportDamage(page.number, HeaderlessPageLine(page.number, cells.offsets.size()));
    m_leafRows.Clear(static_cast<std::size_t>(std::max(m_layout.columnCount, 0)));
    for (std::size_t i = 0; i < cells.offsets.size(); ++i)
    {
        if (StopRequested())
            return;
        // A pointerArrayEnd of 0 means no offset is refused for lying in a pointer array, since
        // this page has no trusted one.
        DecodeCell(page.number, page.bytes, i, cells.offsets[i], m_pages.UsableSize(), 0);
    }
    // Cells stand on a page in the order they were written, not in key order: rows are handed over in
    // key order, as a leaf's are.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < m_leafRows.Size(); ++i)
    {
        const PageRows::Slot& row = m_leafRows[i];
        // Unlike on a leaf, rows that do not fit, were cut short, or lie outside the range are
        // dropped, not kept for the end.
        if (row.fits && row.count == row.values.size() && keys.Contains(row.key))
            order.push_back(i);
    }
    // stable_sort keeps write order among equal keys.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return m_leafRows[a].key < m_leafRows[b].key; });
    for (const std::size_t i : order)
    {
        ++m_nRowsHanded;
        m_keysRead.Add(m_leafRows[i].key);
        m_rows.OnRow(m_leafRows[i].values);
    }
    m_leafRows.ReleaseLargeValues();
}

void TableWalk::OnLeaf(const WalkedPage& page)
{
    m_host.m_damageTally.NotePageRead();
    // The range is set before decoding so that EmitOrDefer can test each row against it.
    m_leafKeys = KeysOf(page);
    m_nLeafDeferred = 0;
    DecodeLeaf(page);
    EmitLeaf(page.number);
    if (m_nLeafDeferred > 0)
        m_host.ReportDamage(page.number, RowsOutsideKeyRangeLine(page.number, m_nLeafDeferred));
}

TableWalk::KeyRange TableWalk::KeysOf(const WalkedPage& page) const
{
    // The start page has no parent and may hold any key. Other pages rely on their parent's
    // OnInterior having filled depth - 1 before they are visited.
    if (page.depth == 0)
        return KeyRange{};
    return m_vChildKeys[static_cast<std::size_t>(page.depth) - 1][page.slot];
}

// Trusts nothing: key varints are checked against the page; a key that cannot be read leaves its child
// the range of the keys around it.
void TableWalk::OnInterior(const WalkedPage& page)
{
    m_host.m_damageTally.NotePageRead();
    const KeyRange keys = KeysOf(page);
    const auto depth = static_cast<std::size_t>(page.depth);
    if (m_vChildKeys.size() <= depth)
        m_vChildKeys.resize(depth + 1);
    std::vector<KeyRange>& children = m_vChildKeys[depth];
    // Every child starts with this page's range. A cell whose child pointer cannot be read keeps
    // that range.
    children.assign(page.cellCount + 1, keys);
    KeyRange below = keys; // the next child's keys start above the last key read
    for (std::uint32_t i = 0; i < page.cellCount; ++i)
    {
        std::uint32_t child = 0;
        if (!page.ChildOf(i, child))
            continue;
        // For a page range of all keys with cell keys 10 and 20: child 0 gets (none, 10], child 1
        // gets (10, 20], and the right child gets (20, MAX]. If key 20 cannot be read, child 1 and
        // the right child both get (10, MAX].
        children[i] = below;
        std::uint64_t key = 0;
        const std::uint8_t* keyAt = page.bytes + page.CellOffset(i) + kChildPointerSize;
        if (ReadVarint(keyAt, page.bytes + page.pageSize, key) != 0)
        {
            const auto signedKey = static_cast<std::int64_t>(key);
            // min keeps a child's high inside the parent's, even when a damaged key exceeds it.
            children[i].high = std::min(signedKey, keys.high);
            // max keeps the low bound from falling when a smaller key follows a larger one.
            below.low = below.hasLow ? std::max(below.low, signedKey) : signedKey;
            below.hasLow = true;
        }
    }
    // The right child gets everything above the last key read.
    children[page.cellCount] = below;
}

void TableWalk::EmitLeaf(std::uint64_t page)
{
    const std::size_t fitting = m_leafRows.Fitting();
    // A page judged not this table's hands over no rows and gets one line. Otherwise the rows that
    // do not fit are counted, logged and skipped.
    if (!PageIsTheTablesOwn(fitting, m_leafRows.Size()))
        m_host.ReportDamage(page, PageDoesNotFitLine(page, m_table.name));
    else
    {
        if (fitting < m_leafRows.Size())
            m_host.ReportDamage(page, RowsDoNotFitLine(page, m_leafRows.Size() - fitting, m_table.name));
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
    // Counted whether handed over now or kept, so the adopted-leaf yield includes kept rows.
    ++m_nRowsHanded;
    if (m_leafKeys.Contains(key))
    {
        m_keysRead.Add(key);
        m_rows.OnRow(row);
        return;
    }
    m_vDeferredRows.push_back(row);
    m_vDeferredKeys.push_back(key);
    ++m_nLeafDeferred;
}

void TableWalk::EmitDeferredRows()
{
    std::size_t repeated = 0;
    for (std::size_t i = 0; i < m_vDeferredRows.size(); ++i)
    {
        if (StopRequested())
            return;
        // A kept key that was already handed over is the same row seen again. Among kept rows with
        // one key, the first wins, because the key is added below.
        if (m_keysRead.Contains(m_vDeferredKeys[i]))
        {
            ++repeated;
            continue;
        }
        m_keysRead.Add(m_vDeferredKeys[i]);
        m_rows.OnRow(m_vDeferredRows[i]);
    }
    if (repeated > 0)
        m_host.AppendLogLine(RepeatedKeysLine(repeated));
    m_vDeferredRows.clear();
    m_vDeferredKeys.clear();
}

void TableWalk::DecodeLeaf(const WalkedPage& page)
{
    // Each cell may reach up to the usable end of the page; the record decoder checks the rest.
    const std::uint32_t usable = m_pages.UsableSize();
    // Cells that start inside the header or pointer array are refused in DecodeCell.
    const std::uint32_t pointerArrayEnd = page.PointerArrayEnd();
    m_leafRows.Clear(static_cast<std::size_t>(std::max(m_layout.columnCount, 0)));
    for (std::uint32_t i = 0; i < page.cellCount; ++i)
    {
        if (StopRequested())
            return;
        m_progress.Advance();
        DecodeCell(page.number, page.bytes, i, page.CellOffset(i), usable, pointerArrayEnd);
    }
}

void TableWalk::ReportPayloadFault(const AssembledPayload& payload, std::uint64_t page)
{
    switch (payload.fault)
    {
    case PayloadFault::FirstOverflowOutOfRange:
        m_host.ReportDamageOnce(page, kMsgCellContentCorruption, PageDetail(page));
        break;
    case PayloadFault::ChainLeavesFile:
    case PayloadFault::ChainLoops:
        m_host.ReportDamageOnce(page, kMsgErrorInReading, PageDetail(page));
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
    // A cell offset below the pointer array's end or past the usable size is damaged without being
    // parsed.
    if (cellOffset < pointerArrayEnd || cellOffset >= limit ||
        !ParseTableLeafCell(bytes, cellOffset, limit, m_pages.UsableSize(), cell))
    {
        m_host.ReportDamage(page, DamagedCellLine(page, cellIndex));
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
    // With no columns, the payload is still read and its faults logged, but no row slot is taken.
    if (m_layout.columnCount <= 0)
        return;

    PageRows::Slot& row = m_leafRows.Next();
    row.key = cell.rowid;
    if (cell.hasOverflow)
        m_leafRows.NoteLongValues();
    // Slots are reused across cells, so large sources left by an earlier cell are cleared first.
    for (RecoveredValue& value : row.values)
        value.large.reset();
    // For a compacted record, its own size replaces the cell's declared payload length.
    const RecordResult result = m_decoder.Decode(payload.data, payload.size, compact ? payload.size : cell.payloadLength,
                                                 cell.rowid, m_layout, row.values);
    if (compact)
        for (auto& [field, source] : m_compact.large)
            if (field < row.values.size() && static_cast<int>(field) < result.decoded)
                row.values[field].large = source;
    // A record that fails before its first field gives no row, and its slot is given back.
    if (result.fault != RecordFault::None && result.decoded == 0)
    {
        m_leafRows.DropLast();
        m_host.ReportDamage(page, DamagedCellLine(page, cellIndex));
        return;
    }
    row.fits = m_table.fit.Fits(m_decoder.SerialTypes());
    if (result.fault == RecordFault::None)
    {
        // Missing trailing columns take their DEFAULT, else NULL. With 2 of 4 decoded and 3
        // defaults, column 2 gets defaults[2] and column 3 gets NULL.
        if (result.shortRecord)
        {
            const std::vector<RecoveredValue>& defaults = m_defaults();
            for (std::size_t c = static_cast<std::size_t>(result.decoded); c < row.values.size(); ++c)
                row.values[c] = c < defaults.size() ? defaults[c] : RecoveredValue::Null();
        }
        return;
    }
    // Kept as far as it was decoded.
    m_host.ReportDamage(page, RowCutShortLine(page, cellIndex, result.decoded));
    // Only the first decoded values are handed over; see EmitLeaf.
    row.count = static_cast<std::size_t>(result.decoded);
}

} // namespace varnel::v3
