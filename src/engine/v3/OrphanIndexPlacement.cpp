// Where the rows of an orphaned index leaf go when they are rows of a table without row ids. The rules
// are those of orphaned table leaves, with record keys in place of row ids: keys compare as the
// library orders them in the table's tree, and a range whose bound cannot be read takes nothing.
#include "engine/BtreePageHeader.h"
#include "engine/v3/LeafRecords.h"
#include "engine/v3/PageCensusBuild.h"
#include "engine/v3/PointerMap.h"
#include "engine/v3/Sqlite3Format.h"

#include <algorithm>
#include <optional>

namespace varnel::v3 {

namespace {

// Holds the state of one placement pass: the page being placed, its records, the table the pointer
// map names for it, and, per table, the sorted keys its tree already holds, which are read lazily.
class OrphanIndexPlacement
{
public:
    // The per-table key vectors and read flags are sized to tableCount, so every index below
    // tableCount is valid for them.
    OrphanIndexPlacement(PageSource& pages, const CensusInput& input, PageCensus& census)
        : m_pages(pages), m_input(input), m_census(census), m_pointerMap(pages, input.pointerMaps),
          m_vKeysOf(input.tableCount), m_vKeysRead(input.tableCount, false)
    {
    }

    void Run()
    {
        // Pages are placed one at a time in increasing page order, so an earlier adoption's keys
        // are already in the table's key set when a later page is scored.
        for (std::uint64_t page = 1; page <= m_census.PageCount(); ++page)
        {
            const PageEntry& entry = m_census.Entry(page);
            // An interior page of such a table holds rows in its cells too.
            if (entry.role != PageRole::Orphaned ||
                (entry.btreeType != kPageLeafIndex && entry.btreeType != kPageInteriorIndex))
                continue;
            // Unreadable pages are skipped and end up neither adopted nor lost.
            const std::uint8_t* bytes = m_pages.Page(page, m_vBuffer);
            if (!bytes)
                continue;
            ReadIndexRecords(bytes, page, m_pages.UsableSize(), m_records);
            // A page with no readable records has nothing to place.
            if (m_records.local.empty())
                continue;
            m_nParentTable = TableOfParent(page);
            // Set when some keyed table's shape fits every record, even if scoring then rejects
            // that table. Only such a page becomes a lost leaf; a page that fits no table is left
            // unlisted.
            bool rowsOfSomeTable = false;
            const int table = BestTable(rowsOfSomeTable);
            if (table >= 0)
            {
                // Adopted pages keep their orphaned role, so KeysOf never reads them. AddKeys puts
                // their keys into the table's set so that a later page repeating one of them is
                // rejected.
                m_census.m_vAdoptedLeaves[static_cast<std::size_t>(table)].push_back(page);
                AddKeys(static_cast<std::size_t>(table));
            }
            else if (rowsOfSomeTable)
                m_census.m_vLostLeaves.push_back(page);
        }
        // This pass appends after any pages already in the list, and sorting restores one
        // increasing order.
        std::sort(m_census.m_vLostLeaves.begin(), m_census.m_vLostLeaves.end());
    }

private:
    // Only tables with a key order of at least one field and a known row shape can take an index
    // page here; both per-table lists are bounds-checked against t.
    bool KeyedTable(std::size_t t) const
    {
        return t < m_input.keyOrders.size() && m_input.keyOrders[t].Fields() > 0 && t < m_input.fits.size() &&
               m_input.fits[t].Known();
    }

    // As for table leaves: the table whose tree holds the parent the pointer map names.
    int TableOfParent(std::uint64_t page)
    {
        return TableOfMapParent(m_pointerMap, m_census, page, PageRole::IndexInterior, m_input.tableCount);
    }

    // Picks the highest score; a later equal score sets the tie, and only a strictly higher score
    // clears it. With scores 5, 7, 7 the result is -1; with 7, 5, 9 it is the table scoring 9.
    int BestTable(bool& rowsOfSomeTable)
    {
        int best = -1;
        long bestScore = -1;
        bool tie = false;
        for (std::size_t t = 0; t < m_input.tableCount; ++t)
        {
            if (!KeyedTable(t))
                continue;
            long exact = 0;
            if (!AllFit(t, exact))
                continue;
            rowsOfSomeTable = true;
            const long score = Score(t, exact);
            if (score < 0)
                continue;
            if (score > bestScore)
                best = static_cast<int>(t), bestScore = score, tie = false;
            else if (score == bestScore)
                tie = true;
        }
        return tie ? -1 : best;
    }

    // A record with no serial types, or one the table's shape rejects, rules the table out. exact
    // counts records with exactly the table's stored columns, added onto the caller's zero.
    bool AllFit(std::size_t t, long& exact) const
    {
        const RowFit& fit = m_input.fits[t];
        for (const std::vector<std::uint64_t>& types : m_records.serialTypes)
        {
            if (types.empty() || !fit.Fits(types))
                return false;
            exact += types.size() == fit.StoredColumns() ? 1 : 0;
        }
        return true;
    }

    // -1 when the table cannot take the leaf, else twice its exact fits, one more when the pointer map
    // names its tree.
    long Score(std::size_t t, long exact)
    {
        const RecordKeyOrder& order = m_input.keyOrders[t];
        const bool named = m_nParentTable == static_cast<int>(t);
        const std::vector<LostRecordRange>& lost = m_census.m_vLostRecordRanges[t];
        // Without lost ranges, only the table the pointer map names may take the page. A key order
        // that cannot be compared under m_input.encoding rules the table out.
        if ((lost.empty() && !named) || !order.Comparable(m_input.encoding))
            return -1;
        // Every record must yield a key; a single unreadable key rules the table out.
        std::vector<RecordKey> keys(m_records.local.size());
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (!ReadRecordKey(m_records.local[i].data(), m_records.local[i].size(), order, keys[i]))
                return -1;
        const auto less = [&](const RecordKey& a, const RecordKey& b) { return CompareRecordKeys(a, b, order) < 0; };
        // Only the lowest and highest keys need testing against a range, since every key between
        // them lies inside it too. minmax_element gets a non-empty list because Run skips pages
        // without records.
        const auto extremes = std::minmax_element(keys.begin(), keys.end(), less);
        const RecordKey& low = *extremes.first;
        const RecordKey& high = *extremes.second;
        // Bounds are strict on both sides. An open end (page 0) accepts anything, and a bound
        // whose record cannot be read accepts nothing.
        const bool inOneRange = std::any_of(lost.begin(), lost.end(), [&](const LostRecordRange& r) {
            return Above(low, r.low, order) && Below(high, r.high, order);
        });
        if (!inOneRange && !named)
            return -1;
        const std::vector<RecordKey>& had = KeysOf(t);
        // A key the table's tree still holds, or that an earlier adopted page added, means this
        // page is not a lost part of the tree.
        for (const RecordKey& key : keys)
            if (std::binary_search(had.begin(), had.end(), key, less))
                return -1;
        // Example: three records of exactly the table's width on a page the pointer map names
        // score 3*2+1 = 7; the same page unnamed scores 6.
        return exact * 2 + (named ? 1 : 0);
    }

    // Reads only cell bound.cell of the bound's page into m_bound, through its own buffer;
    // anything but exactly one readable record yields no key. Each call reads the page again.
    std::optional<RecordKey> BoundKey(const RecordBound& bound, const RecordKeyOrder& order)
    {
        const std::uint8_t* bytes = m_pages.Page(bound.page, m_vBoundBuffer);
        if (!bytes)
            return std::nullopt;
        ReadIndexRecords(bytes, bound.page, m_pages.UsableSize(), m_bound, bound.cell);
        RecordKey key;
        if (m_bound.local.size() != 1 || !ReadRecordKey(m_bound.local[0].data(), m_bound.local[0].size(), order, key))
            return std::nullopt;
        return key;
    }

    bool Above(const RecordKey& key, const RecordBound& bound, const RecordKeyOrder& order)
    {
        if (bound.page == 0)
            return true;
        const std::optional<RecordKey> low = BoundKey(bound, order);
        return low && CompareRecordKeys(key, *low, order) > 0;
    }

    bool Below(const RecordKey& key, const RecordBound& bound, const RecordKeyOrder& order)
    {
        if (bound.page == 0)
            return true;
        const std::optional<RecordKey> high = BoundKey(bound, order);
        return high && CompareRecordKeys(key, *high, order) < 0;
    }

    // The keys of the rows the table's tree holds (every cell of its index pages is a row), sorted.
    const std::vector<RecordKey>& KeysOf(std::size_t t)
    {
        // Each table's tree is read at most once per run; after that, AddKeys keeps the vector
        // sorted.
        if (m_vKeysRead[t])
            return m_vKeysOf[t];
        m_vKeysRead[t] = true;
        const RecordKeyOrder& order = m_input.keyOrders[t];
        IndexRecords own;
        std::vector<RecordKey>& keys = m_vKeysOf[t];
        for (std::uint64_t page = 1; page <= m_census.PageCount(); ++page)
        {
            const PageEntry& entry = m_census.Entry(page);
            // Only pages the census gave to an index tree whose owner is table t are read;
            // orphaned pages never are.
            if ((entry.role != PageRole::IndexLeaf && entry.role != PageRole::IndexInterior) || entry.owner < 0 ||
                m_census.m_vOwners[static_cast<std::size_t>(entry.owner)].table != static_cast<std::int32_t>(t))
                continue;
            if (const std::uint8_t* bytes = m_pages.Page(page, m_vOwnBuffer))
            {
                ReadIndexRecords(bytes, page, m_pages.UsableSize(), own);
                for (const std::vector<std::uint8_t>& record : own.local)
                {
                    RecordKey key;
                    // Records whose key cannot be read are skipped, so they never reject a
                    // candidate page.
                    if (ReadRecordKey(record.data(), record.size(), order, key))
                        keys.push_back(std::move(key));
                }
            }
        }
        SortKeys(t);
        return keys;
    }

    void AddKeys(std::size_t t)
    {
        const RecordKeyOrder& order = m_input.keyOrders[t];
        std::vector<RecordKey>& keys = m_vKeysOf[t];
        // Loading the tree's keys first leaves the first had entries sorted, so only the appended
        // tail needs sorting.
        KeysOf(t);
        const auto had = static_cast<std::ptrdiff_t>(keys.size());
        for (const std::vector<std::uint8_t>& record : m_records.local)
        {
            RecordKey key;
            if (ReadRecordKey(record.data(), record.size(), order, key))
                keys.push_back(std::move(key));
        }
        const auto less = [&](const RecordKey& a, const RecordKey& b) { return CompareRecordKeys(a, b, order) < 0; };
        // Example: with four keys held and three added, the three are sorted and then merged with
        // the four, keeping all seven sorted for the binary_search in Score.
        std::sort(keys.begin() + had, keys.end(), less);
        std::inplace_merge(keys.begin(), keys.begin() + had, keys.end(), less);
    }

    void SortKeys(std::size_t t)
    {
        const RecordKeyOrder& order = m_input.keyOrders[t];
        std::sort(m_vKeysOf[t].begin(), m_vKeysOf[t].end(),
                  [&](const RecordKey& a, const RecordKey& b) { return CompareRecordKeys(a, b, order) < 0; });
    }

    PageSource& m_pages;
    const CensusInput& m_input;
    PageCensus& m_census;
    PointerMap m_pointerMap;
    // Per table: the sorted keys of its tree plus those of the pages adopted into it; meaningful
    // only where m_vKeysRead is set.
    std::vector<std::vector<RecordKey>> m_vKeysOf;
    std::vector<bool> m_vKeysRead;
    IndexRecords m_records;
    // Records of a bound's cell, kept apart from m_records so that reading a bound never replaces
    // the records of the page being placed.
    IndexRecords m_bound;
    // Set for each page before BestTable runs; -1 when the pointer map names no table.
    int m_nParentTable = -1;
    // Separate buffers for the page being placed, for bound pages and for the tree's own pages.
    std::vector<std::uint8_t> m_vBuffer;
    std::vector<std::uint8_t> m_vBoundBuffer;
    std::vector<std::uint8_t> m_vOwnBuffer;
};

} // namespace

// Returns without placing anything when the census's per-table lists were not sized to this
// input's table count, as with the empty census BuildPageCensus returns for an invalid source.
void PlaceOrphanedIndexLeaves(PageSource& pages, const CensusInput& input, PageCensus& census)
{
    if (census.m_vLostRecordRanges.size() != input.tableCount || census.m_vAdoptedLeaves.size() != input.tableCount)
        return;
    OrphanIndexPlacement(pages, input, census).Run();
}

} // namespace varnel::v3
