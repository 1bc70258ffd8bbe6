// Where the rows of an orphaned table leaf go. A live table takes the leaf only when all of its
// records fit the table, all of its keys lie in one key range the table's tree lost, and none of them
// is a key the table still has; when several tables qualify, only a strictly better fit (more records
// of exactly the table's width) wins. Everything else goes to the lost-and-found table: freed pages
// look exactly like orphans once the freelist is damaged, and must not feed a live table.
#include "engine/BtreePageHeader.h"
#include "engine/v3/LeafRecords.h"
#include "engine/v3/PageCensusBuild.h"

#include <algorithm>

namespace varnel::v3 {

namespace {

class OrphanPlacement
{
public:
    OrphanPlacement(PageSource& pages, const CensusInput& input, PageCensus& census)
        : m_pages(pages), m_input(input), m_census(census), m_vKeysOf(input.tableCount)
    {
    }

    void Run()
    {
        for (std::uint64_t page = 1; page <= m_census.PageCount(); ++page)
        {
            const PageEntry& entry = m_census.Entry(page);
            if (entry.role != PageRole::Orphaned || entry.btreeType != kPageLeafTable)
                continue;
            const std::uint8_t* bytes = m_pages.Page(page, m_vBuffer);
            if (!bytes)
                continue;
            ReadLeafRecords(bytes, page, m_pages.UsableSize(), m_records);
            if (m_records.keys.empty())
                continue;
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

    // -1 when the table cannot take the leaf, else the number of records of exactly its width.
    long Score(std::size_t table)
    {
        const std::vector<LostKeyRange>& lost = m_census.m_vLostRanges[table];
        if (lost.empty() || table >= m_input.fits.size() || !m_input.fits[table].Known())
            return -1;
        // Plain variables, not a structured binding: clang 14 cannot capture one in a lambda.
        const auto extremes = std::minmax_element(m_records.keys.begin(), m_records.keys.end());
        const auto low = *extremes.first, high = *extremes.second;
        const bool inOneRange = std::any_of(lost.begin(), lost.end(), [&](const LostKeyRange& r) {
            return r.Contains(low) && r.Contains(high);
        });
        if (!inOneRange)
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
        return exact > 0 || m_records.serialTypes.empty() ? exact : -1;
    }

    // The keys the table's own leaves hold. Read in one pass for every table whose tree lost a range,
    // on the first orphan that may join one.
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
                m_census.m_vLostRanges[static_cast<std::size_t>(owner)].empty())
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
    std::vector<std::vector<std::int64_t>> m_vKeysOf;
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

} // namespace varnel::v3
