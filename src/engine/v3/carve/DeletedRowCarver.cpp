#include "engine/v3/carve/DeletedRowCarver.h"

#include "engine/BtreePageHeader.h"
#include "engine/v3/BigEndian.h"
#include "engine/v3/VisitedPages.h"
#include "engine/v3/carve/CellCarve.h"
#include "engine/v3/carve/FreePages.h"
#include "engine/v3/carve/RecordCarve.h"

#include <algorithm>
#include <functional>
#include <map>

namespace varnel::v3::carve {

namespace {

constexpr std::uint32_t kFirstFreeblock = 1, kCellCount = 3, kContentStart = 5, kRightChild = 8;
constexpr std::uint32_t kLeafHeader = 8, kInteriorHeader = 12, kPointerSize = 2, kChildSize = 4;
constexpr std::uint32_t kFreeblockHeader = 4;
constexpr int kSchemaPage = -2; // m_vPageTable: a page of the schema's own tree

struct LeafLayout
{
    std::uint32_t header = 0;
    std::uint32_t cellCount = 0;
    std::uint32_t pointerEnd = 0;
    std::uint32_t contentStart = 0;
    std::uint32_t firstFreeblock = 0;
};

// The header of a table leaf page, when it is sound enough to read its free space.
bool ReadLeafLayout(const std::uint8_t* bytes, std::uint32_t pageNumber, std::uint32_t usable, LeafLayout& out)
{
    out.header = BtreeHeaderOffset(pageNumber);
    if (bytes[out.header] != kPageLeafTable)
        return false;
    out.cellCount = ReadU16(bytes + out.header + kCellCount);
    out.pointerEnd = out.header + kLeafHeader + out.cellCount * kPointerSize;
    out.contentStart = ReadU16(bytes + out.header + kContentStart);
    if (out.contentStart == 0)
        out.contentStart = 65536;
    out.firstFreeblock = ReadU16(bytes + out.header + kFirstFreeblock);
    return out.pointerEnd <= out.contentStart && out.contentStart <= usable;
}

// A live row's values by a 64-bit digest, not the values themselves: a file's live rows are many, and a
// set of their texts cost more time and memory than the carving. Two different rows share a digest
// with odds of about one in 2^64 per pair, and then a deleted row would be left out, never one added.
std::uint64_t LiveKeyOf(const std::string& key) { return std::hash<std::string>{}(key); }

// Values as the live rows are keyed: the row id alias stays NULL as stored.
std::string KeyOf(const CarvedRow& row) { return RowValuesKey(row.values); }

} // namespace

DeletedRowCarver::DeletedRowCarver(PageSource& pages, std::vector<CarveTable> tables, TextEncoding encoding)
    : m_pages(pages), m_vTables(std::move(tables)), m_encoding(encoding)
{
}

// Every page of the table tree from root that no tree claimed before is marked with owner; each leaf is
// handed to onLeaf(page, bytes, cell pointer array offset, cell count bounded by the page).
template <class OnLeaf>
void DeletedRowCarver::WalkTablePages(std::uint32_t root, int owner, OnLeaf&& onLeaf)
{
    std::vector<std::uint32_t> pending{root};
    std::vector<std::uint8_t> buffer;
    const std::uint32_t usable = m_pages.UsableSize();
    while (!pending.empty())
    {
        const std::uint32_t page = pending.back();
        pending.pop_back();
        if (!m_pages.Contains(page) || m_vPageTable[page] != -1)
            continue;
        const std::uint8_t* bytes = m_pages.Page(page, buffer);
        if (!bytes)
            continue;
        const std::uint32_t header = BtreeHeaderOffset(page);
        const std::uint8_t type = bytes[header];
        if (type != kPageLeafTable && type != kPageInteriorTable)
            continue;
        m_vPageTable[page] = owner;
        const std::uint32_t array = header + (type == kPageLeafTable ? kLeafHeader : kInteriorHeader);
        const std::uint32_t count = std::min<std::uint32_t>(ReadU16(bytes + header + kCellCount),
                                                            (usable - array) / kPointerSize);
        if (type == kPageLeafTable)
        {
            onLeaf(page, bytes, array, count);
            continue;
        }
        pending.push_back(ReadU32(bytes + header + kRightChild));
        for (std::uint32_t i = 0; i < count; ++i)
        {
            const std::uint32_t offset = ReadU16(bytes + array + i * kPointerSize);
            if (offset >= array && offset + kChildSize <= usable)
                pending.push_back(ReadU32(bytes + offset));
        }
    }
}

void DeletedRowCarver::WalkTree(std::size_t table)
{
    CellCarver reader(m_pages, nullptr, m_encoding);
    CellReading reading;
    const std::uint32_t usable = m_pages.UsableSize();
    WalkTablePages(m_vTables[table].rootPage, static_cast<int>(table),
                   [&](std::uint32_t page, const std::uint8_t* bytes, std::uint32_t array, std::uint32_t count) {
                       m_vLeaves[table].push_back(page);
                       for (std::uint32_t i = 0; i < count; ++i)
                       {
                           const std::uint32_t offset = ReadU16(bytes + array + i * kPointerSize);
                           reading = {};
                           if (reader.ReadIntact(bytes, offset, usable, reading))
                               m_vLiveKeys[table].push_back(LiveKeyOf(RowValuesKey(reading.values)));
                       }
                   });
}

void DeletedRowCarver::MarkSchemaTree()
{
    // Older copies of the schema's pages hold former schema rows, not deleted rows of a table.
    WalkTablePages(1, kSchemaPage, [](std::uint32_t, const std::uint8_t*, std::uint32_t, std::uint32_t) {});
}

void DeletedRowCarver::CarveFreeSpace(std::size_t table, std::uint32_t pageNumber, const std::uint8_t* bytes,
                                      CarveSource freeblockSource)
{
    LeafLayout layout;
    const std::uint32_t usable = m_pages.UsableSize();
    if (!ReadLeafLayout(bytes, pageNumber, usable, layout))
        return;
    CellCarver carver(m_pages, &m_vTables[table], m_encoding);
    std::vector<CarvedRow>& rows = m_vFound[table];
    // Freeblocks lie in ascending order inside the content area: anything else ends the chain, so a
    // looping or wild chain stops at once.
    std::uint32_t block = layout.firstFreeblock;
    std::uint32_t floor = layout.contentStart;
    while (block != 0 && block >= floor && block + kFreeblockHeader <= usable)
    {
        const std::uint32_t size = ReadU16(bytes + block + 2);
        if (size < kFreeblockHeader || block + size > usable)
            break;
        carver.CarveFreeRun(pageNumber, bytes, block, block + size, freeblockSource, rows);
        floor = block + size;
        block = ReadU16(bytes + block);
    }
    carver.CarveUnallocated(pageNumber, bytes, layout.pointerEnd, layout.contentStart, rows);
}

void DeletedRowCarver::CarveLivePage(std::size_t table, std::uint32_t page)
{
    const std::uint8_t* bytes = m_pages.Page(page, m_vBuffer);
    if (bytes)
        CarveFreeSpace(table, page, bytes, CarveSource::Freeblock);
}

int DeletedRowCarver::AttributeByShape(const std::vector<std::vector<std::uint64_t>>& cellTypes, int preferred) const
{
    auto fitsAll = [&](std::size_t t, bool exactCount) {
        const RowFit& fit = m_vTables[t].fit;
        if (!fit.Known())
            return false;
        return std::all_of(cellTypes.begin(), cellTypes.end(), [&](const std::vector<std::uint64_t>& types) {
            return fit.Fits(types) && (!exactCount || types.size() == fit.StoredColumns());
        });
    };
    if (preferred >= 0 && fitsAll(static_cast<std::size_t>(preferred), false))
        return preferred;
    // Records with every column first; a table fitting only through shorter records (added columns)
    // is taken when it is the only one.
    for (bool exact : {true, false})
    {
        int found = -1;
        int matches = 0;
        for (std::size_t t = 0; t < m_vTables.size(); ++t)
            if (fitsAll(t, exact))
            {
                found = static_cast<int>(t);
                ++matches;
            }
        if (matches == 1)
            return found;
        if (matches > 1)
            return -1;
    }
    return -1;
}

void DeletedRowCarver::CarveFormerLeaf(std::uint32_t pageNumber, const std::uint8_t* bytes, CarveSource source,
                                       int preferred)
{
    LeafLayout layout;
    const std::uint32_t usable = m_pages.UsableSize();
    if (!ReadLeafLayout(bytes, pageNumber, usable, layout))
        return;
    CellCarver reader(m_pages, nullptr, m_encoding);
    std::vector<CellReading> cells;
    std::vector<std::uint32_t> offsets;
    std::vector<std::vector<std::uint64_t>> types;
    for (std::uint32_t i = 0; i < layout.cellCount; ++i)
    {
        const std::uint32_t offset = ReadU16(bytes + layout.header + kLeafHeader + i * kPointerSize);
        CellReading reading;
        if (offset < layout.pointerEnd || !reader.ReadIntact(bytes, offset, usable, reading))
            continue;
        types.push_back(reading.types);
        offsets.push_back(offset);
        cells.push_back(std::move(reading));
    }
    const int table = AttributeByShape(types, preferred);
    for (std::size_t i = 0; i < cells.size(); ++i)
    {
        CarvedRow row;
        row.page = pageNumber;
        row.cellOffset = offsets[i];
        row.source = source;
        row.rowid = cells[i].rowid;
        row.values = std::move(cells[i].values);
        (table >= 0 ? m_vFound[static_cast<std::size_t>(table)] : m_vUnassigned).push_back(std::move(row));
    }
    if (table >= 0 && !cells.empty())
        CarveFreeSpace(static_cast<std::size_t>(table), pageNumber, bytes,
                       source == CarveSource::WalFrame ? CarveSource::WalFrame : CarveSource::Freelist);
}

void DeletedRowCarver::CarveFormerTrunk(std::uint32_t pageNumber, const std::uint8_t* bytes)
{
    constexpr std::uint32_t kTrunkHeader = 8, kPageNumberSize = 4;
    const std::uint32_t usable = m_pages.UsableSize();
    const std::uint32_t listed = std::min(ReadU32(bytes + kPageNumberSize), usable / kPageNumberSize - 2);
    CellCarver reader(m_pages, nullptr, m_encoding);
    CellReading reading;
    for (std::uint32_t pos = kTrunkHeader + listed * kPageNumberSize; pos < usable;)
    {
        reading = {};
        if (!reader.ReadIntact(bytes, pos, usable, reading))
        {
            ++pos;
            continue;
        }
        // Each cell on its own: a trunk page keeps no sign of which table it served, unless it was
        // a dropped table's root.
        const int table = AttributeByShape({reading.types}, DroppedTableRootedAt(pageNumber));
        const std::uint32_t next = reading.end;
        if (!CellCarver(m_pages, table >= 0 ? &m_vTables[static_cast<std::size_t>(table)] : nullptr, m_encoding)
                 .Plausible(reading))
        {
            ++pos;
            continue;
        }
        CarvedRow row;
        row.page = pageNumber;
        row.cellOffset = pos;
        row.source = CarveSource::Freelist;
        row.rowid = reading.rowid;
        row.values = std::move(reading.values);
        (table >= 0 ? m_vFound[static_cast<std::size_t>(table)] : m_vUnassigned).push_back(std::move(row));
        pos = next;
    }
}

int DeletedRowCarver::DroppedTableRootedAt(std::uint32_t page) const
{
    for (std::size_t t = 0; t < m_vTables.size(); ++t)
        if (m_vTables[t].dropped && m_vTables[t].formerRoot == page)
            return static_cast<int>(t);
    return -1;
}

void DeletedRowCarver::KeepDistinct(CarveResult& result)
{
    auto keep = [](std::vector<CarvedRow>& rows, const std::vector<const std::vector<std::uint64_t>*>& live) {
        // Rows that kept their row id first: a copy without one is then the same row found again.
        std::stable_partition(rows.begin(), rows.end(), [](const CarvedRow& r) { return r.rowid.has_value(); });
        std::set<std::string> seen;
        std::set<std::string> seenWithRowid;
        std::vector<CarvedRow> kept;
        for (CarvedRow& row : rows)
        {
            const std::string key = KeyOf(row);
            const std::uint64_t liveKey = LiveKeyOf(key);
            if (std::any_of(live.begin(), live.end(), [&](const std::vector<std::uint64_t>* s) {
                    return std::binary_search(s->begin(), s->end(), liveKey);
                }))
                continue;
            if (row.rowid)
            {
                if (!seenWithRowid.insert(std::to_string(*row.rowid) + "#" + key).second)
                    continue;
            }
            else if (seen.count(key))
                continue;
            seen.insert(key);
            kept.push_back(std::move(row));
        }
        rows = std::move(kept);
    };
    std::vector<const std::vector<std::uint64_t>*> all;
    for (std::size_t t = 0; t < m_vTables.size(); ++t)
    {
        keep(m_vFound[t], {&m_vLiveKeys[t]});
        all.push_back(&m_vLiveKeys[t]);
        const int alias = m_vTables[t].rowidColumn;
        const std::vector<Affinity>& affinities = m_vTables[t].affinities;
        for (CarvedRow& row : m_vFound[t])
        {
            if (row.rowid && alias >= 0 && static_cast<std::size_t>(alias) < row.values.size() &&
                row.values[static_cast<std::size_t>(alias)].kind == RecoveredValue::Kind::Null)
                row.values[static_cast<std::size_t>(alias)] = RecoveredValue::Integer(*row.rowid);
            // The library stores a REAL column's whole numbers as integers and reads them back as
            // REAL; the side tables have no declared types to do that for them.
            for (std::size_t i = 0; i < row.values.size() && i < affinities.size(); ++i)
                if (affinities[i] == Affinity::Real && row.values[i].kind == RecoveredValue::Kind::Integer)
                    row.values[i] = RecoveredValue::Real(static_cast<double>(row.values[i].integer));
        }
    }
    keep(m_vUnassigned, all);
    result.tableRows = std::move(m_vFound);
    result.unassigned = std::move(m_vUnassigned);
}

CarveResult DeletedRowCarver::Run()
{
    CarveResult result;
    const std::size_t tables = m_vTables.size();
    m_vLeaves.assign(tables, {});
    m_vLiveKeys.assign(tables, {});
    m_vFound.assign(tables, {});
    m_vUnassigned.clear();
    m_vPageTable.assign(static_cast<std::size_t>(m_pages.PageCount()) + 1, -1);
    MarkSchemaTree();
    for (std::size_t t = 0; t < tables; ++t)
        if (!m_vTables[t].dropped)
        {
            WalkTree(t);
            std::sort(m_vLiveKeys[t].begin(), m_vLiveKeys[t].end());
        }
    for (std::size_t t = 0; t < tables; ++t)
        for (std::uint32_t page : m_vLeaves[t])
            CarveLivePage(t, page);
    const FreePages free = WalkFreelist(m_pages);
    for (std::uint32_t page : free.leaves)
    {
        if (m_vPageTable[page] != -1)
            continue; // a damaged list naming a live page
        if (const std::uint8_t* bytes = m_pages.Page(page, m_vBuffer))
            CarveFormerLeaf(page, bytes, CarveSource::Freelist, DroppedTableRootedAt(page));
    }
    for (std::uint32_t page : free.trunks)
    {
        if (m_vPageTable[page] != -1)
            continue;
        if (const std::uint8_t* bytes = m_pages.Page(page, m_vBuffer))
            CarveFormerTrunk(page, bytes);
    }
    for (const OlderPage& older : m_vOlder)
        if (older.bytes.size() == m_pages.PageSize() && m_pages.Contains(older.page) &&
            m_vPageTable[older.page] != kSchemaPage)
            CarveFormerLeaf(older.page, older.bytes.data(), CarveSource::WalFrame, m_vPageTable[older.page]);
    KeepDistinct(result);
    return result;
}

} // namespace varnel::v3::carve
