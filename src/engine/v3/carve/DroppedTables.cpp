/*
 * Finds tables dropped from the database by carving freed sqlite_master records out of the schema
 * tree's leaves and out of older copies of those leaves, then turning each record whose CREATE
 * TABLE statement reads completely into a shape for the carver. FindDroppedTables walks the schema
 * tree once for its leaf list. It passes each current leaf to CarveSchemaLeaf and each matching
 * older copy to CarveOlderSchemaLeaf, and both fill one record list through one CellCarver built
 * on the sqlite_master shape. TableOf then filters and converts the records, and FindDroppedTables
 * drops repeated names and caps the count.
 */
#include "engine/v3/carve/DroppedTables.h"

#include "engine/BtreePageHeader.h"
#include "engine/SideTables.h"
#include "engine/v3/BigEndian.h"
#include "engine/v3/BtreeWalker.h"
#include "engine/v3/StatementAnalysis.h"
#include "engine/v3/VisitedPages.h"
#include "engine/v3/WithoutRowidWalk.h"
#include "engine/v3/carve/CellCarve.h"
#include "platform/TextConvert.h"

#include <algorithm>
#include <string_view>

namespace varnel::v3::carve {

namespace {

// Offsets in a B-tree page header: first freeblock at 1, cell count at 3, content-area start at 5;
// a leaf header is 8 bytes and each cell pointer 2.
constexpr std::uint32_t kFirstFreeblock = 1, kCellCount = 3, kContentStart = 5;
constexpr std::uint32_t kLeafHeader = 8, kPointerSize = 2;
constexpr std::uint32_t kFreeblockHeader = 4;
// Each dropped table is one more shape every freed page is tried against: a damaged or hostile schema
// must not make that walk quadratic in the file.
constexpr std::size_t kMaxDroppedTables = 256;
// Field positions in a sqlite_master record, which has five fields.
constexpr std::size_t kTypeField = 0, kNameField = 1, kRootField = 3, kSqlField = 4, kSchemaFields = 5;

// sqlite_master(type text, name text, tbl_name text, rootpage integer, sql text).
CarveTable SchemaTable()
{
    CarveTable schema;
    schema.name = "sqlite_master";
    schema.fit = RowFit(TableShape{{{u"text"}, {u"text"}, {u"text"}, {u"integer"}, {u"text"}}});
    schema.affinities = {Affinity::Text, Affinity::Text, Affinity::Text, Affinity::Integer, Affinity::Text};
    return schema;
}

// The leaves of the schema's tree, page 1 first.
std::vector<std::uint32_t> SchemaLeaves(PageSource& pages)
{
    // Only leaf numbers are collected, and damage is ignored, so a broken schema tree still yields
    // the leaves reached before the damage.
    class LeafList : public BtreeVisitor
    {
    public:
        void OnLeaf(const WalkedPage& page) override { leaves.push_back(static_cast<std::uint32_t>(page.number)); }
        void OnDamage(WalkDamage, std::uint64_t, std::uint64_t, std::uint32_t) override {}
        std::vector<std::uint32_t> leaves;
    } list;
    VisitedPages visited(pages.PageCount());
    BtreeWalker(pages, visited, BtreeKind::Table).Walk(sqlite3fmt::kSchemaRootPage, list);
    // Sorting puts page 1 first and lets FindDroppedTables binary_search this list for older
    // copies' page numbers.
    std::sort(list.leaves.begin(), list.leaves.end());
    return list.leaves;
}

// Freed schema records of one leaf: its freeblocks and its unallocated space.
void CarveSchemaLeaf(PageSource& pages, CellCarver& carver, std::uint32_t page, const std::uint8_t* bytes,
                     std::vector<CarvedRow>& rows)
{
    const std::uint32_t usable = pages.UsableSize();
    const std::uint32_t header = BtreeHeaderOffset(page);
    // The end of the cell pointer array: with the header at 0 and 3 cells it is 0 + 8 + 3 * 2 =
    // 14.
    const std::uint32_t pointerEnd = header + kLeafHeader + ReadU16(bytes + header + kCellCount) * kPointerSize;
    std::uint32_t contentStart = ReadU16(bytes + header + kContentStart);
    // A stored content start of 0 stands for 65536 in the SQLite format.
    if (contentStart == 0)
        contentStart = 65536;
    // A pointer array that runs into the content area, or content that starts past the usable
    // size, marks a damaged header, and nothing is carved.
    if (pointerEnd > contentStart || contentStart > usable)
        return;
    std::uint32_t block = ReadU16(bytes + header + kFirstFreeblock);
    std::uint32_t floor = contentStart;
    // Freeblocks must ascend. floor starts at the content start and then holds the previous
    // block's end, so a chain pointing backward or into a block already read stops, which bounds
    // the loop.
    while (block != 0 && block >= floor && block + kFreeblockHeader <= usable)
    {
        // Bytes 2–3 of a freeblock give its size, including its 4-byte header; a smaller size or
        // one running past the usable space ends the walk.
        const std::uint32_t size = ReadU16(bytes + block + 2);
        if (size < kFreeblockHeader || block + size > usable)
            break;
        carver.CarveFreeRun(page, bytes, block, block + size, CarveSource::Freeblock, rows);
        floor = block + size;
        block = ReadU16(bytes + block);
    }
    // The gap between the pointer array and the content start is carved after the freeblocks.
    carver.CarveUnallocated(page, bytes, pointerEnd, contentStart, rows);
}

// The schema records of an older copy of a schema leaf: its cells, then its free space.
void CarveOlderSchemaLeaf(PageSource& pages, CellCarver& carver, const OlderPage& copy, std::vector<CarvedRow>& rows)
{
    const std::uint8_t* bytes = copy.bytes.data();
    const std::uint32_t header = BtreeHeaderOffset(copy.page);
    // Only a copy that is still a table leaf holds records to read.
    if (bytes[header] != kPageLeafTable)
        return;
    const std::uint32_t usable = pages.UsableSize();
    const std::uint32_t array = header + kLeafHeader;
    // The count is capped to the pointers that fit in the usable space: with usable 4096 and the
    // array at 8, at most 2044, so a damaged count cannot read past the page.
    const std::uint32_t count = std::min<std::uint32_t>(ReadU16(bytes + header + kCellCount), (usable - array) / kPointerSize);
    for (std::uint32_t i = 0; i < count; ++i)
    {
        CellReading reading;
        const std::uint32_t offset = ReadU16(bytes + array + i * kPointerSize);
        // A pointer into the header or pointer array, or a cell that does not read whole, is
        // skipped.
        if (offset < array + count * kPointerSize || !carver.ReadIntact(bytes, offset, usable, reading))
            continue;
        CarvedRow row;
        row.page = copy.page;
        row.cellOffset = offset;
        row.source = CarveSource::WalFrame;
        row.values = std::move(reading.values);
        rows.push_back(std::move(row));
    }
    // The copy's free space is carved as well, as for a current leaf.
    CarveSchemaLeaf(pages, carver, copy.page, bytes, rows);
}

bool IsText(const RecoveredValue& v) { return v.kind == RecoveredValue::Kind::Text; }

// The dropped table a carved schema record describes, when it is a table with row ids whose
// statement reads completely.
std::optional<DroppedTable> TableOf(const CarvedRow& record)
{
    const RecoveredRow& v = record.values;
    // Only a five-field record of type "table" with a non-empty text name, an integer root of at
    // least 2 (page 1 is the schema's own root) and a text statement is taken.
    if (v.size() != kSchemaFields || !IsText(v[kTypeField]) || v[kTypeField].bytes != "table" ||
        !IsText(v[kNameField]) || v[kNameField].bytes.empty() || v[kRootField].kind != RecoveredValue::Kind::Integer ||
        v[kRootField].integer < 2 || !IsText(v[kSqlField]))
        return std::nullopt;
    const std::string& sql = v[kSqlField].bytes;
    const StatementMatch match = FindStatement<char>(std::string_view(sql));
    if (match.kind != StatementKind::Table)
        return std::nullopt;
    const TableAnalysis<char> analysis = AnalyseTable<char>(std::string_view(sql), match.keywordPos);
    if (analysis.result != AnalysisResult::Done || analysis.columns.empty())
        return std::nullopt;
    DroppedTable dropped;
    dropped.name = v[kNameField].bytes;
    // A root above UINT32_MAX is clamped rather than wrapped.
    dropped.table.formerRoot = static_cast<std::uint32_t>(std::min<std::int64_t>(v[kRootField].integer, UINT32_MAX));
    TableShape shape;
    shape.strict = analysis.strict;
    for (const AnalysedColumn& column : analysis.columns)
    {
        shape.columns.push_back({column.declaredType, column.rowidAlias, column.generated});
        // Virtual generated columns stay in the shape but get no affinity or name, since their
        // values are not stored in the record.
        if (column.generated == kColumnGeneratedVirtual)
            continue;
        if (column.rowidAlias)
            dropped.table.rowidColumn = static_cast<int>(dropped.table.affinities.size());
        dropped.table.affinities.push_back(AffinityOf(column.declaredType));
        dropped.columns.push_back(UnquotedName(Utf16ToUtf8(column.name)));
    }
    dropped.table.name = dropped.name;
    dropped.table.dropped = true;
    if (!analysis.withoutRowid)
    {
        dropped.table.fit = RowFit(shape);
        return dropped;
    }
    // Its records hold the key columns first; the library tells which they are.
    shape.withoutRowid = true;
    // order lists stored column positions in record order; a length that disagrees with the
    // analysis leaves the table out.
    std::vector<int> order = WithoutRowidColumnOrder(sql);
    if (order.size() != dropped.table.affinities.size())
        return std::nullopt;
    std::vector<Affinity> inRecord;
    // With order {2,0,1}, the third column's affinity comes first.
    for (int column : order)
        inRecord.push_back(dropped.table.affinities[static_cast<std::size_t>(column)]);
    dropped.table.affinities = std::move(inRecord);
    dropped.table.fit = RowFit(shape, order);
    dropped.table.withoutRowid = true;
    dropped.table.rowidColumn = -1;
    dropped.table.recordOrder = std::move(order);
    return dropped;
}

} // namespace

std::vector<DroppedTable> FindDroppedTables(PageSource& pages, TextEncoding encoding,
                                            const std::set<std::string>& liveNameKeys, const ChainPages& chain,
                                            const std::vector<OlderPage>& older)
{
    const CarveTable schema = SchemaTable();
    // Overflow chains of long statements are followed only through pages that chain allows.
    CellCarver carver(pages, &schema, encoding, &chain);
    std::vector<CarvedRow> records;
    std::vector<std::uint8_t> buffer;
    const std::vector<std::uint32_t> leaves = SchemaLeaves(pages);
    for (std::uint32_t page : leaves)
        if (const std::uint8_t* bytes = pages.Page(page, buffer))
            CarveSchemaLeaf(pages, carver, page, bytes, records);
    // An older copy of a schema page (a superseded log frame) still lists what was dropped since.
    for (const OlderPage& copy : older)
        if (copy.bytes.size() == pages.PageSize() && std::binary_search(leaves.begin(), leaves.end(), copy.page))
            CarveOlderSchemaLeaf(pages, carver, copy, records);
    std::vector<DroppedTable> dropped;
    // Seeded with the live names, so a dropped table named like a live one is left out; among
    // repeated names, the first record is kept.
    std::set<std::string> seen = liveNameKeys;
    for (const CarvedRow& record : records)
    {
        if (dropped.size() == kMaxDroppedTables)
            break;
        std::optional<DroppedTable> table = TableOf(record);
        // rfind at position 0 tests for a prefix, so SQLite's internal tables are excluded.
        if (!table || table->name.rfind("sqlite_", 0) == 0 || !seen.insert(NameKey(table->name)).second)
            continue;
        dropped.push_back(std::move(*table));
    }
    return dropped;
}

} // namespace varnel::v3::carve
