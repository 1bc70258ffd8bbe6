// Where the rows of an orphaned table leaf go. A live table takes the leaf only when all of its
// records fit the table, none of its keys is a key the table still has, and either all of its keys
// lie in one key range the table's tree lost or the pointer map names a page of the table's tree as
// the leaf's parent. When several tables qualify, only a strictly better fit (more records of exactly
// the table's width) wins; between equal fits the one the pointer map names does. Everything else
// goes to the lost-and-found table: freed pages look exactly like orphans once the freelist is
// damaged, and must not feed a live table.
#include "engine/BtreePageHeader.h"
#include "engine/v3/LeafRecords.h"
#include "engine/v3/PageCensusBuild.h"
#include "engine/v3/PointerMap.h"
#include "engine/v3/Sqlite3Format.h"

#include <algorithm>

namespace varnel::v3 {

namespace {

class OrphanPlacement
{
public:
    OrphanPlacement(PageSource& pages, const CensusInput& input, PageCensus& census)
        : m_pages(pages), m_input(input), m_census(census), m_pointerMap(pages, input.pointerMaps),
          m_vKeysOf(input.tableCount), m_vMayAdopt(input.tableCount, false)
    {
        for (std::size_t t = 0; t < input.tableCount; ++t)
            m_vMayAdopt[t] = !census.m_vLostRanges[t].empty();
    }

    void Run()
    {
        std::vector<std::uint64_t> orphans;
        std::vector<int> parentTables;
        for (std::uint64_t page = 1; page <= m_census.PageCount(); ++page)
        {
            const PageEntry& entry = m_census.Entry(page);
            if (entry.role != PageRole::Orphaned || entry.btreeType != kPageLeafTable)
                continue;
            orphans.push_back(page);
            parentTables.push_back(TableOfParent(page));
            if (parentTables.back() >= 0)
                m_vMayAdopt[static_cast<std::size_t>(parentTables.back())] = true;
        }
        for (std::size_t i = 0; i < orphans.size(); ++i)
        {
            const std::uint64_t page = orphans[i];
            const std::uint8_t* bytes = m_pages.Page(page, m_vBuffer);
            if (!bytes)
                continue;
            ReadLeafRecords(bytes, page, m_pages.UsableSize(), m_records);
            if (m_records.keys.empty())
                continue;
            m_nParentTable = parentTables[i];
            const int table = BestTable();
            if (table < 0)
                m_census.m_vLostLeaves.push_back(page);
            else
            {
                m_census.m_vAdoptedLeaves[static_cast<std::size_t>(table)].push_back(page);
                std::vector<std::int64_t>& keys = m_vKeysOf[static_cast<std::size_t>(table)];
                keys.insert(keys.end(), m_records.keys.begin(), m_records.keys.end());
                std::sort(keys.begin(), keys.end());
            }
        }
    }

private:
    // The table whose tree holds the orphan's parent as the pointer map names it, following the map up
    // through orphaned pages (a lost subtree); -1 when the map names none.
    int TableOfParent(std::uint64_t page)
    {
        return TableOfMapParent(m_pointerMap, m_census, page, PageRole::TableInterior, m_input.tableCount);
    }

    int BestTable()
    {
        int best = -1;
        long bestScore = -1;
        bool tie = false;
        for (std::size_t t = 0; t < m_input.tableCount; ++t)
        {
            const long score = Score(t);
            if (score < 0)
                continue;
            if (score > bestScore)
                best = static_cast<int>(t), bestScore = score, tie = false;
            else if (score == bestScore)
                tie = true;
        }
        return tie ? -1 : best;
    }

    // -1 when the table cannot take the leaf, else twice the number of records of exactly its width,
    // one more when the pointer map names the table's tree as the leaf's parent.
    long Score(std::size_t table)
    {
        const std::vector<LostKeyRange>& lost = m_census.m_vLostRanges[table];
        const bool named = m_nParentTable == static_cast<int>(table);
        if ((lost.empty() && !named) || table >= m_input.fits.size() || !m_input.fits[table].Known())
            return -1;
        // Plain variables, not a structured binding: clang 14 cannot capture one in a lambda.
        const auto extremes = std::minmax_element(m_records.keys.begin(), m_records.keys.end());
        const auto low = *extremes.first, high = *extremes.second;
        const bool inOneRange = std::any_of(lost.begin(), lost.end(), [&](const LostKeyRange& r) {
            return r.Contains(low) && r.Contains(high);
        });
        if (!inOneRange && !named)
            return -1;
        const RowFit& fit = m_input.fits[table];
        long exact = 0;
        for (const std::vector<std::uint64_t>& types : m_records.serialTypes)
        {
            if (!fit.Fits(types))
                return -1;
            exact += types.size() == fit.StoredColumns() ? 1 : 0;
        }
        const std::vector<std::int64_t>& had = KeysOf(table);
        for (std::int64_t key : m_records.keys)
            if (std::binary_search(had.begin(), had.end(), key))
                return -1;
        // Records all shorter than the table fit any wider table as well (the missing columns would
        // take their defaults): such a leaf is not the table's by its shape. (A leaf none of whose
        // record headers reads is placed by its keys alone.)
        if (exact == 0 && !m_records.serialTypes.empty())
            return -1;
        return exact * 2 + (named ? 1 : 0);
    }

    // The keys the table's own leaves hold. Read in one pass for every table that may adopt a leaf
    // (its tree lost a range, or the pointer map names it), on the first orphan that may join one.
    const std::vector<std::int64_t>& KeysOf(std::size_t table)
    {
        if (m_bKeysRead)
            return m_vKeysOf[table];
        m_bKeysRead = true;
        LeafRecords own;
        for (std::uint64_t page = 1; page <= m_census.PageCount(); ++page)
        {
            const PageEntry& entry = m_census.Entry(page);
            if (entry.role != PageRole::TableLeaf || entry.owner < 0)
                continue;
            const std::int32_t owner = m_census.m_vOwners[static_cast<std::size_t>(entry.owner)].table;
            if (owner < 0 || static_cast<std::size_t>(owner) >= m_vKeysOf.size() ||
                !m_vMayAdopt[static_cast<std::size_t>(owner)])
                continue;
            if (const std::uint8_t* bytes = m_pages.Page(page, m_vOwnBuffer))
            {
                ReadLeafRecords(bytes, page, m_pages.UsableSize(), own);
                std::vector<std::int64_t>& keys = m_vKeysOf[static_cast<std::size_t>(owner)];
                keys.insert(keys.end(), own.keys.begin(), own.keys.end());
            }
        }
        for (std::vector<std::int64_t>& keys : m_vKeysOf)
            std::sort(keys.begin(), keys.end());
        return m_vKeysOf[table];
    }

    PageSource& m_pages;
    const CensusInput& m_input;
    PageCensus& m_census;
    PointerMap m_pointerMap;
    std::vector<std::vector<std::int64_t>> m_vKeysOf;
    std::vector<bool> m_vMayAdopt; // per table: its tree lost a range or the pointer map names it
    int m_nParentTable = -1;       // the table the pointer map names for the orphan being placed
    bool m_bKeysRead = false;
    LeafRecords m_records;
    std::vector<std::uint8_t> m_vBuffer;
    std::vector<std::uint8_t> m_vOwnBuffer;
};

} // namespace

void PlaceOrphanedLeaves(PageSource& pages, const CensusInput& input, PageCensus& census)
{
    if (census.m_vLostRanges.size() != input.tableCount)
        return;
    OrphanPlacement(pages, input, census).Run();
}

int TableOfMapParent(PointerMap& map, const PageCensus& census, std::uint64_t page, PageRole interiorRole,
                     std::size_t tableCount)
{
    for (int depth = 0; depth < sqlite3fmt::kMaxBtreeDepth; ++depth)
    {
        const PointerMapEntry entry = map.EntryOf(page);
        if (entry.kind != PointerMapKind::BtreePage || entry.parent < 1 || entry.parent > census.PageCount())
            return -1;
        page = entry.parent;
        const PageEntry& parent = census.Entry(page);
        if (parent.role == PageRole::Orphaned)
            continue;
        if (parent.owner < 0 || static_cast<std::size_t>(parent.owner) >= census.Owners().size() ||
            (parent.role != interiorRole && parent.role != PageRole::Zeroed && parent.role != PageRole::Unreadable))
            return -1;
        const std::int32_t table = census.Owners()[static_cast<std::size_t>(parent.owner)].table;
        return table >= 0 && static_cast<std::size_t>(table) < tableCount ? table : -1;
    }
    return -1;
}

} // namespace varnel::v3
