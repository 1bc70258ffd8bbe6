#include "engine/v3/carve/DeletedRowCarver.h"

#include "engine/BtreePageHeader.h"
#include "engine/v3/BigEndian.h"
#include "engine/v3/BtreeWalker.h"
#include "engine/v3/VisitedPages.h"
#include "engine/v3/carve/CellCarve.h"
#include "engine/v3/carve/FreePages.h"
#include "engine/v3/carve/RecordCarve.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>

namespace varnel::v3::carve {

namespace {

constexpr std::uint32_t kFirstFreeblock = 1, kCellCount = 3, kContentStart = 5;
constexpr std::uint32_t kLeafHeader = 8, kInteriorHeader = 12, kPointerSize = 2, kChildSize = 4;
constexpr std::uint32_t kFreeblockHeader = 4;
constexpr int kSchemaPage = -2; // m_vPageTable: a page of the schema's own tree
constexpr std::uint64_t kLastIntegerType = 9, kFloatType = 7; // serial types 1-6, 8 and 9 are integers
constexpr std::uint64_t kProgressSteps = 256; // progress sent about this often over a carving

struct LeafLayout
{
    std::uint32_t header = 0;
    std::uint32_t cellCount = 0;
    std::uint32_t array = 0; // the cell pointer array
    std::uint32_t pointerEnd = 0;
    std::uint32_t contentStart = 0;
    std::uint32_t firstFreeblock = 0;
};

// The header of a leaf page of this type (or an interior index page, whose cells hold rows of a table
// without row ids too), when it is sound enough to read its free space.
bool ReadLeafLayout(const std::uint8_t* bytes, std::uint32_t pageNumber, std::uint32_t usable, std::uint8_t leafType,
                    LeafLayout& out)
{
    out.header = BtreeHeaderOffset(pageNumber);
    if (bytes[out.header] != leafType)
        return false;
    out.cellCount = ReadU16(bytes + out.header + kCellCount);
    const bool interior = leafType == kPageInteriorIndex || leafType == kPageInteriorTable;
    out.array = out.header + (interior ? kInteriorHeader : kLeafHeader);
    out.pointerEnd = out.array + out.cellCount * kPointerSize;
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

// Values as the live rows are keyed: the row id alias stays NULL as stored, a table without row ids
// keeps its record order.
std::string KeyOf(const CarvedRow& row) { return RowValuesKey(row.values); }

// Schema format 4 (the library's default since 2012) stores the integers 0 and 1 as serial types 8
// and 9; an older format, or a header that cannot be read, leaves that unknown.
bool ZeroOneTyped(PageSource& pages)
{
    constexpr std::uint32_t kSchemaFormatAt = 44, kFormatWithZeroOneTypes = 4;
    static constexpr char kMagic[] = "SQLite format 3";
    std::vector<std::uint8_t> buffer;
    const std::uint8_t* first = pages.Contains(1) ? pages.Page(1, buffer) : nullptr;
    return first && pages.PageSize() >= kSchemaFormatAt + 4 && std::memcmp(first, kMagic, sizeof kMagic) == 0 &&
           ReadU32(first + kSchemaFormatAt) == kFormatWithZeroOneTypes;
}

std::uint8_t LeafTypeOf(const CarveTable& table) { return table.withoutRowid ? kPageLeafIndex : kPageLeafTable; }

// A record's fields put back in the table's column order.
RecoveredRow InColumnOrder(RecoveredRow& record, const std::vector<int>& order)
{
    RecoveredRow row(record.size(), RecoveredValue::Null());
    for (std::size_t f = 0; f < record.size() && f < order.size(); ++f)
        if (order[f] >= 0 && static_cast<std::size_t>(order[f]) < row.size())
            row[static_cast<std::size_t>(order[f])] = std::move(record[f]);
    return row;
}

} // namespace

DeletedRowCarver::DeletedRowCarver(PageSource& pages, std::vector<CarveTable> tables, TextEncoding encoding)
    : m_pages(pages), m_vTables(std::move(tables)), m_encoding(encoding)
{
}

// Every page of the tree from root (a table tree, or with index an index tree) that no tree claimed
// before is marked with owner and handed to onPage(page, bytes, cell pointer array offset, cell count
// bounded by the page, leaf) as the walk enters it. A page of the other kind is left for a tree of that
// kind. Returns the pages claimed in the order they are carved: each interior page's children from its
// last cell's back to its first, then its right-most child (the order decides which copy of a row found
// twice is kept).
template <class OnPage>
std::vector<DeletedRowCarver::TreePage> DeletedRowCarver::WalkTreePages(std::uint32_t root, int owner, bool index,
                                                                         OnPage&& onPage)
{
    class TreePages : public BtreeVisitor
    {
    public:
        TreePages(std::vector<int>& pageTable, int owner, OnPage& onPage)
            : m_pageTable(pageTable), m_nOwner(owner), m_onPage(onPage) {}
        bool Admit(std::uint64_t page) override { return m_pageTable[page] == -1; }
        void OnLeaf(const WalkedPage& page) override { Claim(page, true); }
        void OnInterior(const WalkedPage& page) override { Claim(page, false); }
        void OnDamage(WalkDamage, std::uint64_t, std::uint64_t, std::uint32_t) override {}

        std::vector<TreePage> CarvingOrder() const
        {
            std::vector<TreePage> order;
            std::vector<std::size_t> pending;
            if (!m_vNodes.empty())
                pending.push_back(0);
            while (!pending.empty())
            {
                const Node& node = m_vNodes[pending.back()];
                pending.pop_back();
                order.push_back({node.page, node.leaf});
                for (std::size_t child : node.children)
                    if (m_vNodes[child].slot == node.cellCount)
                        pending.push_back(child);
                for (std::size_t child : node.children)
                    if (m_vNodes[child].slot != node.cellCount)
                        pending.push_back(child);
            }
            return order;
        }

    private:
        struct Node
        {
            std::uint32_t page = 0;
            bool leaf = false;
            std::uint32_t slot = 0;
            std::uint32_t cellCount = 0;
            std::vector<std::size_t> children;
        };

        void Claim(const WalkedPage& page, bool leaf)
        {
            m_pageTable[page.number] = m_nOwner;
            m_onPage(static_cast<std::uint32_t>(page.number), page.bytes, page.pointerArray, page.cellCount, leaf);
            const auto depth = static_cast<std::size_t>(page.depth);
            if (depth > 0)
                m_vNodes[m_vPath[depth - 1]].children.push_back(m_vNodes.size());
            m_vNodes.push_back({static_cast<std::uint32_t>(page.number), leaf, page.slot, page.cellCount, {}});
            if (m_vPath.size() <= depth)
                m_vPath.resize(depth + 1);
            m_vPath[depth] = m_vNodes.size() - 1;
        }

        std::vector<int>& m_pageTable;
        int m_nOwner;
        OnPage& m_onPage;
        std::vector<Node> m_vNodes;      // the pages claimed, as entered
        std::vector<std::size_t> m_vPath; // per depth: the interior page the walk is inside
    } visitor(m_vPageTable, owner, onPage);
    VisitedPages visited(m_pages.PageCount());
    BtreeWalker(m_pages, visited, index ? BtreeKind::Index : BtreeKind::Table).Walk(root, visitor);
    return visitor.CarvingOrder();
}

void DeletedRowCarver::WalkTree(std::size_t table)
{
    const bool index = m_vTables[table].withoutRowid;
    CellCarver reader(m_pages, nullptr, m_encoding, &m_anyChain, index);
    CellReading reading;
    const std::uint32_t usable = m_pages.UsableSize();
    struct LeafRowids
    {
        std::uint32_t page = 0;
        std::int64_t lowest = INT64_MAX, highest = INT64_MIN;
    };
    std::vector<LeafRowids> leaves; // in key order: the walk enters children first to last
    const std::vector<TreePage> pages = WalkTreePages(m_vTables[table].rootPage, static_cast<int>(table), index,
                  [&](std::uint32_t number, const std::uint8_t* bytes, std::uint32_t array, std::uint32_t count,
                      bool leaf) {
                      if (!leaf && !index)
                          return;
                      if (leaf && !index)
                          leaves.push_back({number});
                      for (std::uint32_t i = 0; i < count; ++i)
                      {
                          const std::uint32_t offset = ReadU16(bytes + array + i * kPointerSize) + (leaf ? 0 : kChildSize);
                          reading = {};
                          if (!reader.ReadIntact(bytes, offset, usable, reading))
                              continue;
                          m_vLiveKeys[table].push_back(LiveKeyOf(RowValuesKey(reading.values)));
                          if (leaf && !index && reading.rowid)
                          {
                              m_vLiveShapes[table].push_back(RowShapeKey(*reading.rowid, reading.types));
                              leaves.back().lowest = std::min(leaves.back().lowest, *reading.rowid);
                              leaves.back().highest = std::max(leaves.back().highest, *reading.rowid);
                          }
                      }
                  });
    for (const TreePage& page : pages)
        // A table's rows are in its leaves; one without row ids has rows in every cell.
        (page.leaf ? m_vLeaves : m_vInteriors)[table].push_back(page.page);
    // Each leaf's freed row ids lie between the live ones of the leaves around it.
    std::int64_t before = INT64_MIN;
    for (const LeafRowids& leaf : leaves)
    {
        m_vRowidBounds[table][leaf.page].first = before;
        if (leaf.highest != INT64_MIN)
            before = leaf.highest;
    }
    std::int64_t after = INT64_MAX;
    for (auto it = leaves.rbegin(); it != leaves.rend(); ++it)
    {
        m_vRowidBounds[table][it->page].second = after;
        if (it->lowest != INT64_MAX)
            after = it->lowest;
    }
}

void DeletedRowCarver::MarkSchemaTree()
{
    // Older copies of the schema's pages hold former schema rows, not deleted rows of a table.
    WalkTreePages(1, kSchemaPage, false, [](std::uint32_t, const std::uint8_t*, std::uint32_t, std::uint32_t, bool) {});
}

void DeletedRowCarver::CarveFreeSpace(std::size_t table, std::uint32_t pageNumber, const std::uint8_t* bytes,
                                      CarveSource freeblockSource, const RowidBounds* rowids)
{
    LeafLayout layout;
    const std::uint32_t usable = m_pages.UsableSize();
    if (!ReadLeafLayout(bytes, pageNumber, usable, LeafTypeOf(m_vTables[table]), layout))
        return;
    CellCarver carver(m_pages, &m_vTables[table], m_encoding, &m_chain);
    // Bounds out of order (a damaged tree's leaves not in key order) tell nothing.
    if (rowids && rowids->first <= rowids->second)
        carver.LimitRowids(rowids->first, rowids->second);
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
    // Unallocated space may hold cells from before the page was rebuilt, of other leaves' row ids.
    carver.ClearRowidLimit();
    carver.CarveUnallocated(pageNumber, bytes, layout.pointerEnd, layout.contentStart, rows);
}

void DeletedRowCarver::CarveLivePage(std::size_t table, std::uint32_t page)
{
    const std::uint8_t* bytes = m_pages.Page(page, m_vBuffer);
    const auto bounds = m_vRowidBounds[table].find(page);
    if (bytes)
        CarveFreeSpace(table, page, bytes, CarveSource::Freeblock,
                       bounds == m_vRowidBounds[table].end() ? nullptr : &bounds->second);
}

void DeletedRowCarver::CarveInteriorFreeblocks(std::size_t table, std::uint32_t pageNumber, const std::uint8_t* bytes,
                                                CarveSource source)
{
    LeafLayout layout;
    const std::uint32_t usable = m_pages.UsableSize();
    if (!ReadLeafLayout(bytes, pageNumber, usable, kPageInteriorIndex, layout))
        return;
    // An interior cell's first four bytes are its child page number: the freeblock header takes those
    // and leaves the row whole. Cells freed back to back each begin with their own child number.
    CellCarver carver(m_pages, &m_vTables[table], m_encoding, &m_chain);
    std::vector<CarvedRow>& rows = m_vFound[table];
    std::uint32_t block = layout.firstFreeblock;
    std::uint32_t floor = layout.contentStart;
    CellReading reading;
    while (block != 0 && block >= floor && block + kFreeblockHeader <= usable)
    {
        const std::uint32_t size = ReadU16(bytes + block + 2);
        if (size < kFreeblockHeader || block + size > usable)
            break;
        for (std::uint32_t cell = block; cell + kChildSize < block + size;)
        {
            reading = {};
            if (!carver.ReadIntact(bytes, cell + kChildSize, block + size, reading) || !carver.Plausible(reading))
                break;
            CarvedRow row;
            row.page = pageNumber;
            row.cellOffset = cell;
            row.source = source;
            row.values = std::move(reading.values);
            rows.push_back(std::move(row));
            cell = reading.end;
        }
        floor = block + size;
        block = ReadU16(bytes + block);
    }
}

void DeletedRowCarver::CarveInteriorUnallocated(std::size_t table, std::uint32_t pageNumber, const std::uint8_t* bytes)
{
    LeafLayout layout;
    const std::uint8_t type = m_vTables[table].withoutRowid ? kPageInteriorIndex : kPageInteriorTable;
    if (!ReadLeafLayout(bytes, pageNumber, m_pages.UsableSize(), type, layout))
        return;
    CellCarver carver(m_pages, &m_vTables[table], m_encoding, &m_chain);
    carver.CarveUnallocated(pageNumber, bytes, layout.pointerEnd, layout.contentStart, m_vFound[table]);
}

int DeletedRowCarver::AttributeByShape(const std::vector<std::vector<std::uint64_t>>& cellTypes, int preferred,
                                       bool index, bool droppedOnly) const
{
    if (index && LooksLikeIndexEntries(cellTypes))
        return -1;
    auto fitsAll = [&](std::size_t t, bool exactCount) {
        const CarveTable& table = m_vTables[t];
        if (!table.fit.Known() || table.withoutRowid != index || (droppedOnly && !table.dropped))
            return false;
        // A row without row ids holds every column; only a table with row ids has shorter old rows.
        exactCount = exactCount || index;
        return std::all_of(cellTypes.begin(), cellTypes.end(), [&](const std::vector<std::uint64_t>& types) {
            return table.fit.Fits(types) && (!exactCount || types.size() == table.fit.StoredColumns());
        });
    };
    if (preferred >= 0 && fitsAll(static_cast<std::size_t>(preferred), false))
        return preferred;
    // Of several tables that fit, the one whose columns' affinities all its values are usual for (no
    // text in a numeric column, no number in a text one), when only one is.
    auto usualAll = [&](std::size_t t) {
        const std::vector<Affinity>& affinities = m_vTables[t].affinities;
        return std::all_of(cellTypes.begin(), cellTypes.end(), [&](const std::vector<std::uint64_t>& types) {
            for (std::size_t i = 0; i < types.size() && i < affinities.size(); ++i)
                if (!UsualTypeFor(affinities[i], types[i]))
                    return false;
            return true;
        });
    };
    // Records with every column first; a table fitting only through shorter records (added columns)
    // is taken when it is the only one.
    for (bool exact : {true, false})
    {
        int found = -1;
        int matches = 0, usual = 0, foundUsual = -1;
        for (std::size_t t = 0; t < m_vTables.size(); ++t)
            if (fitsAll(t, exact))
            {
                found = static_cast<int>(t);
                ++matches;
                if (usualAll(t))
                {
                    foundUsual = static_cast<int>(t);
                    ++usual;
                }
            }
        if (matches > 1 && usual == 1)
        {
            found = foundUsual;
            matches = 1;
        }
        if (matches == 1)
        {
            // A page reached by nothing may be a live table's, cut off by damage: a dropped table
            // takes it only when no live table could.
            if (droppedOnly)
                for (std::size_t t = 0; t < m_vTables.size(); ++t)
                    if (!m_vTables[t].dropped && m_vTables[t].withoutRowid == index && m_vTables[t].fit.Known() &&
                        std::all_of(cellTypes.begin(), cellTypes.end(),
                                    [&](const std::vector<std::uint64_t>& types) { return m_vTables[t].fit.Fits(types); }))
                        return -1;
            return found;
        }
        if (matches > 1)
            return -1;
    }
    return -1;
}

bool DeletedRowCarver::LooksLikeIndexEntries(const std::vector<std::vector<std::uint64_t>>& cellTypes) const
{
    return !cellTypes.empty() &&
           std::all_of(cellTypes.begin(), cellTypes.end(), [&](const std::vector<std::uint64_t>& types) {
               return m_setIndexFieldCounts.count(types.size()) != 0 && types.back() >= 1 &&
                      types.back() <= kLastIntegerType && types.back() != kFloatType;
           });
}

void DeletedRowCarver::NoteIndexFieldCounts()
{
    // The first cell of each live index's root page tells how many fields its entries have.
    std::vector<std::uint8_t> buffer;
    const std::uint32_t usable = m_pages.UsableSize();
    CellCarver reader(m_pages, nullptr, m_encoding, &m_anyChain, true);
    for (std::uint32_t root : m_vIndexRoots)
    {
        const std::uint8_t* bytes = m_pages.Contains(root) ? m_pages.Page(root, buffer) : nullptr;
        if (!bytes)
            continue;
        const std::uint32_t header = BtreeHeaderOffset(root);
        const bool leaf = bytes[header] == kPageLeafIndex;
        if (!leaf && bytes[header] != kPageInteriorIndex)
            continue;
        const std::uint32_t array = header + (leaf ? kLeafHeader : kInteriorHeader);
        if (ReadU16(bytes + header + kCellCount) == 0 || array + kPointerSize > usable)
            continue;
        CellReading reading;
        const std::uint32_t offset = ReadU16(bytes + array) + (leaf ? 0 : kChildSize);
        if (reader.ReadIntact(bytes, offset, usable, reading))
            m_setIndexFieldCounts.insert(reading.types.size());
    }
}

void DeletedRowCarver::CarveFormerLeaf(std::uint32_t pageNumber, const std::uint8_t* bytes, CarveSource source,
                                       int preferred, bool droppedOnly)
{
    LeafLayout layout;
    const std::uint32_t usable = m_pages.UsableSize();
    const std::uint8_t type = bytes[BtreeHeaderOffset(pageNumber)];
    const bool interior = type == kPageInteriorIndex;
    const bool index = interior || type == kPageLeafIndex;
    if (!ReadLeafLayout(bytes, pageNumber, usable, index ? type : kPageLeafTable, layout))
        return;
    CellCarver reader(m_pages, nullptr, m_encoding, &m_chain, index);
    std::vector<CellReading> cells;
    std::vector<std::uint32_t> offsets;
    std::vector<std::vector<std::uint64_t>> types;
    for (std::uint32_t i = 0; i < layout.cellCount; ++i)
    {
        const std::uint32_t offset = ReadU16(bytes + layout.array + i * kPointerSize) + (interior ? kChildSize : 0);
        CellReading reading;
        if (offset < layout.pointerEnd || !reader.ReadIntact(bytes, offset, usable, reading))
            continue;
        types.push_back(reading.types);
        offsets.push_back(offset);
        cells.push_back(std::move(reading));
    }
    const int table = AttributeByShape(types, preferred, index, droppedOnly);
    // Index entries no table without row ids takes are no rows of anything: left out, not lost.
    if (table < 0 && (index || droppedOnly))
        return;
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
    {
        if (interior)
        {
            CarveInteriorFreeblocks(static_cast<std::size_t>(table), pageNumber, bytes, source);
            CarveInteriorUnallocated(static_cast<std::size_t>(table), pageNumber, bytes);
        }
        else
            CarveFreeSpace(static_cast<std::size_t>(table), pageNumber, bytes, source);
    }
}

void DeletedRowCarver::CarveFormerTrunk(std::uint32_t pageNumber, const std::uint8_t* bytes)
{
    // The page was a leaf of one kind: its cells are scanned for as table cells and, when a table
    // without row ids could have had it, as index cells; the kind that finds more rows is kept.
    std::vector<std::pair<int, CarvedRow>> rows = ScanFormerTrunk(pageNumber, bytes, false);
    if (std::any_of(m_vTables.begin(), m_vTables.end(), [](const CarveTable& t) { return t.withoutRowid; }))
    {
        std::vector<std::pair<int, CarvedRow>> indexRows = ScanFormerTrunk(pageNumber, bytes, true);
        if (indexRows.size() > rows.size())
            rows = std::move(indexRows);
    }
    for (auto& [table, row] : rows)
        (table >= 0 ? m_vFound[static_cast<std::size_t>(table)] : m_vUnassigned).push_back(std::move(row));
}

std::vector<std::pair<int, CarvedRow>> DeletedRowCarver::ScanFormerTrunk(std::uint32_t pageNumber,
                                                                        const std::uint8_t* bytes, bool index)
{
    constexpr std::uint32_t kTrunkHeader = 8, kPageNumberSize = 4;
    const std::uint32_t usable = m_pages.UsableSize();
    const std::uint32_t listed = std::min(ReadU32(bytes + kPageNumberSize), usable / kPageNumberSize - 2);
    CellCarver reader(m_pages, nullptr, m_encoding, &m_chain, index);
    CellReading reading;
    std::vector<std::pair<int, CarvedRow>> rows;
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
        const int table = AttributeByShape({reading.types}, DroppedTableRootedAt(pageNumber), index, false);
        const std::uint32_t next = reading.end;
        // Index cells no table without row ids takes are an index's entries, or no cells at all.
        if ((index && table < 0) ||
            !CellCarver(m_pages, table >= 0 ? &m_vTables[static_cast<std::size_t>(table)] : nullptr, m_encoding,
                        &m_chain)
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
        rows.emplace_back(table, std::move(row));
        pos = next;
    }
    return rows;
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
    auto keep = [](std::vector<CarvedRow>& rows, const std::vector<const std::vector<std::uint64_t>*>& live,
                   const std::vector<std::uint64_t>* liveShapes) {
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
            // In a live leaf's free space, a cell with a live row's row id and serial types is a copy
            // of that row left by a rebuild of the page, some of its bytes since overwritten (new
            // cell pointers, say), not an older version: the library rewrites a row of the same size
            // in place. Older versions on freed pages and in the log are kept.
            const bool onLivePage = row.source == CarveSource::Freeblock || row.source == CarveSource::Unallocated;
            if (liveShapes && row.rowid && onLivePage &&
                std::binary_search(liveShapes->begin(), liveShapes->end(), row.shape))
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
        keep(m_vFound[t], {&m_vLiveKeys[t]}, &m_vLiveShapes[t]);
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
            if (m_vTables[t].withoutRowid)
                row.values = InColumnOrder(row.values, m_vTables[t].recordOrder);
        }
    }
    keep(m_vUnassigned, all, nullptr);
    result.tableRows = std::move(m_vFound);
    result.unassigned = std::move(m_vUnassigned);
}

bool DeletedRowCarver::Tick()
{
    ++m_nDone;
    const std::uint64_t step = std::max<std::uint64_t>(1, m_nTotal / kProgressSteps);
    if (!m_bStopped && m_progress && (m_nDone % step == 0 || m_nDone == m_nTotal))
        m_bStopped = !m_progress(m_nDone, m_nTotal);
    return !m_bStopped;
}

CarveResult DeletedRowCarver::Run()
{
    CarveResult result;
    const std::size_t tables = m_vTables.size();
    m_vLeaves.assign(tables, {});
    m_vInteriors.assign(tables, {});
    m_vLiveKeys.assign(tables, {});
    m_vRowidBounds.assign(tables, {});
    m_vLiveShapes.assign(tables, {});
    m_vFound.assign(tables, {});
    m_vUnassigned.clear();
    m_nDone = 0;
    m_bStopped = m_progress && !m_progress(0, 0);
    m_vPageTable.assign(static_cast<std::size_t>(m_pages.PageCount()) + 1, -1);
    const bool zeroOneTyped = ZeroOneTyped(m_pages);
    for (CarveTable& table : m_vTables)
        table.zeroOneTyped = zeroOneTyped;
    MarkSchemaTree();
    for (std::size_t t = 0; t < tables && !m_bStopped; ++t)
        if (!m_vTables[t].dropped)
        {
            WalkTree(t);
            std::sort(m_vLiveKeys[t].begin(), m_vLiveKeys[t].end());
            std::sort(m_vLiveShapes[t].begin(), m_vLiveShapes[t].end());
            m_bStopped = m_progress && !m_progress(0, 0);
        }
    const FreePages free = WalkFreelist(m_pages);
    m_chain = FreeChainPages(m_pages, free, m_vUnreferenced);
    NoteIndexFieldCounts();
    m_nTotal = free.leaves.size() + free.trunks.size() + m_vOrphaned.size() + m_vOlder.size();
    for (std::size_t t = 0; t < tables; ++t)
        m_nTotal += m_vLeaves[t].size() + m_vInteriors[t].size();
    for (std::size_t t = 0; t < tables; ++t)
    {
        for (std::size_t i = 0; i < m_vLeaves[t].size() && Tick(); ++i)
            CarveLivePage(t, m_vLeaves[t][i]);
        for (std::size_t i = 0; i < m_vInteriors[t].size() && Tick(); ++i)
            if (const std::uint8_t* bytes = m_pages.Page(m_vInteriors[t][i], m_vBuffer))
            {
                if (m_vTables[t].withoutRowid)
                    CarveInteriorFreeblocks(t, m_vInteriors[t][i], bytes, CarveSource::Freeblock);
                CarveInteriorUnallocated(t, m_vInteriors[t][i], bytes);
            }
    }
    std::vector<bool> onFreelist(m_vPageTable.size(), false);
    for (std::size_t i = 0; i < free.leaves.size() && Tick(); ++i)
    {
        const std::uint32_t page = free.leaves[i];
        onFreelist[page] = true;
        if (m_vPageTable[page] != -1)
            continue; // a damaged list naming a live page
        if (const std::uint8_t* bytes = m_pages.Page(page, m_vBuffer))
            CarveFormerLeaf(page, bytes, CarveSource::Freelist, DroppedTableRootedAt(page));
    }
    for (std::size_t i = 0; i < free.trunks.size() && Tick(); ++i)
    {
        const std::uint32_t page = free.trunks[i];
        onFreelist[page] = true;
        if (m_vPageTable[page] != -1)
            continue;
        if (const std::uint8_t* bytes = m_pages.Page(page, m_vBuffer))
            CarveFormerTrunk(page, bytes);
    }
    for (std::size_t i = 0; i < m_vOrphaned.size() && Tick(); ++i)
    {
        const std::uint32_t page = m_vOrphaned[i];
        if (!m_pages.Contains(page) || m_vPageTable[page] != -1 || onFreelist[page])
            continue;
        if (const std::uint8_t* bytes = m_pages.Page(page, m_vBuffer))
            CarveFormerLeaf(page, bytes, CarveSource::Orphaned, DroppedTableRootedAt(page), true);
    }
    for (std::size_t i = 0; i < m_vOlder.size() && Tick(); ++i)
    {
        const OlderPage& older = m_vOlder[i];
        if (older.bytes.size() == m_pages.PageSize() && m_pages.Contains(older.page) &&
            m_vPageTable[older.page] != kSchemaPage)
            CarveFormerLeaf(older.page, older.bytes.data(), CarveSource::WalFrame, m_vPageTable[older.page]);
    }
    KeepDistinct(result);
    result.stopped = m_bStopped;
    return result;
}

} // namespace varnel::v3::carve
