#include "engine/v3/PageCensusBuild.h"

#include "engine/BtreePageHeader.h"
#include "engine/v3/BigEndian.h"
#include "engine/v3/LeafRecords.h"
#include "engine/v3/Payload.h"
#include "engine/v3/PointerMap.h"
#include "engine/v3/Sqlite3Format.h"
#include "engine/v3/Varint.h"

#include <algorithm>

namespace varnel::v3 {

using namespace sqlite3fmt;

namespace {

constexpr std::uint64_t kLockBytePosition = 1073741824; // the page holding this byte is never used
constexpr std::uint32_t kFreelistTrunkHeader = 8; // next trunk, leaf count
constexpr std::uint32_t kFreelistLeafPointer = 4;

struct Pending
{
    std::uint64_t page = 0;
    LostKeyRange keys;
    int depth = 0;
    LostRecordRange records; // the keys of a table without row ids the page may hold
};

// A page a second tree reached: decided once every tree is walked.
struct Contest
{
    std::uint64_t page = 0;
    std::int32_t challenger = kNoOwner;
    LostKeyRange keys;
};

bool AllZero(const std::uint8_t* bytes, std::uint32_t size)
{
    return std::all_of(bytes, bytes + size, [](std::uint8_t b) { return b == 0; });
}

class CensusBuilder
{
public:
    CensusBuilder(PageSource& pages, const CensusInput& input, PageCensus& census)
        : m_pages(pages), m_input(input), m_census(census), m_nPages(pages.PageCount()),
          m_nUsable(pages.UsableSize()), m_pointerMap(pages, input.pointerMaps)
    {
        census.m_vEntries.assign(static_cast<std::size_t>(m_nPages), PageEntry{});
        m_vAssigned.assign(static_cast<std::size_t>(m_nPages), false);
        m_vClaimKeys.assign(static_cast<std::size_t>(m_nPages), LostKeyRange{});
        census.m_vForeignPages.assign(input.tableCount, {});
        census.m_vLostRanges.assign(input.tableCount, {});
        census.m_vLostRecordRanges.assign(input.tableCount, {});
        census.m_vAdoptedLeaves.assign(input.tableCount, {});
    }

    void Run()
    {
        for (const CensusRoot& root : m_input.roots)
        {
            m_census.m_vOwners.push_back({root.name, root.table});
            WalkTree(static_cast<std::int32_t>(m_census.m_vOwners.size() - 1), root);
        }
        for (const Contest& contest : m_vContests)
            Decide(contest);
        for (std::size_t table : m_input.treeless)
            if (table < m_census.m_vLostRanges.size())
                m_census.m_vLostRanges[table].push_back(LostKeyRange{});
        WalkFreelist();
        MarkPointerMaps();
        MarkLockBytePage();
        ClassifyTheRest();
        for (std::vector<std::uint64_t>& foreign : m_census.m_vForeignPages)
            std::sort(foreign.begin(), foreign.end());
        if (m_input.fromLog)
            for (std::uint64_t p = 1; p <= m_nPages; ++p)
                Entry(p).fromLog = m_input.fromLog(p);
        for (const PageEntry& entry : m_census.m_vEntries)
            ++m_census.m_vCounts[static_cast<std::size_t>(entry.role)];
        if (m_input.headerPages > m_nPages)
        {
            m_census.m_nBeyondFirst = m_nPages + 1;
            m_census.m_vCounts[static_cast<std::size_t>(PageRole::BeyondEnd)] = m_input.headerPages - m_nPages;
        }
    }

private:
    PageEntry& Entry(std::uint64_t page) { return m_census.m_vEntries[page - 1]; }
    std::int32_t TableOf(std::int32_t owner) const { return m_census.m_vOwners[static_cast<std::size_t>(owner)].table; }

    void Assign(std::uint64_t page, PageRole role, std::int32_t owner, std::uint8_t type = 0)
    {
        PageEntry& entry = Entry(page);
        entry.role = role;
        entry.owner = owner;
        entry.btreeType = type;
        m_vAssigned[page - 1] = true;
    }

    void NoteLostRecords(std::int32_t owner, const LostRecordRange& records)
    {
        const std::int32_t table = TableOf(owner);
        if (table >= 0 && static_cast<std::size_t>(table) < m_census.m_vLostRecordRanges.size())
            m_census.m_vLostRecordRanges[static_cast<std::size_t>(table)].push_back(records);
    }

    // A damaged pointer of the tree: the keys below it are lost.
    void NoteLost(std::int32_t owner, bool tableTree, const Pending& at)
    {
        if (tableTree)
            NoteLostRange(owner, at.keys);
        else if (TableOf(owner) >= 0)
            NoteLostRecords(owner, at.records);
    }

    void NoteLostRange(std::int32_t owner, const LostKeyRange& keys)
    {
        const std::int32_t table = TableOf(owner);
        if (table >= 0 && static_cast<std::size_t>(table) < m_census.m_vLostRanges.size())
            m_census.m_vLostRanges[static_cast<std::size_t>(table)].push_back(keys);
    }

    void WalkTree(std::int32_t owner, const CensusRoot& root)
    {
        const bool tableTree = !root.indexTree;
        std::vector<Pending> pending{{root.rootPage, LostKeyRange{}, 0, {}}};
        while (!pending.empty())
        {
            const Pending next = pending.back();
            pending.pop_back();
            if (!m_pages.Contains(next.page) || next.depth > kMaxBtreeDepth)
            {
                NoteLost(owner, tableTree, next);
                continue;
            }
            PageEntry& entry = Entry(next.page);
            if (m_vAssigned[next.page - 1] && entry.owner == owner)
            {
                // Reached twice from one tree: one of the two pointers is damaged, and the key range
                // behind it is lost. The page keeps the range its keys belong to.
                if (tableTree && IsTreeRole(entry.role))
                    KeepBetterRange(next.page, owner, next.keys);
                else if (!tableTree)
                    NoteLost(owner, tableTree, next);
                continue;
            }
            const std::uint8_t* bytes = m_pages.Page(next.page, m_vBuffer);
            const std::uint8_t type = bytes ? bytes[BtreeHeaderOffset(next.page)] : 0;
            const bool interior = type == (tableTree ? kPageInteriorTable : kPageInteriorIndex);
            const bool leaf = type == (tableTree ? kPageLeafTable : kPageLeafIndex);
            if (!interior && !leaf)
            {
                if (!m_vAssigned[next.page - 1])
                    Assign(next.page, bytes && !AllZero(bytes, m_pages.PageSize()) ? PageRole::Unreadable : PageRole::Zeroed,
                           owner);
                NoteLost(owner, tableTree, next);
                continue;
            }
            if (m_vAssigned[next.page - 1])
            {
                if (entry.owner != kNoOwner && IsTreeRole(entry.role))
                {
                    m_vContests.push_back({next.page, owner, next.keys});
                    if (!tableTree)
                        NoteLost(owner, tableTree, next);
                }
                else
                    NoteLost(owner, tableTree, next);
                continue;
            }
            Assign(next.page,
                   tableTree ? (interior ? PageRole::TableInterior : PageRole::TableLeaf)
                             : (interior ? PageRole::IndexInterior : PageRole::IndexLeaf),
                   owner, type);
            m_vClaimKeys[next.page - 1] = next.keys;
            if (interior)
                PushChildren(next, bytes, tableTree, pending);
            if (type != kPageInteriorTable)
                MarkOverflowChains(next.page, bytes, type, owner);
        }
    }

    void KeepBetterRange(std::uint64_t page, std::int32_t owner, const LostKeyRange& keys)
    {
        const LostKeyRange held = m_vClaimKeys[page - 1];
        if (Score(page, owner, keys) > Score(page, owner, held))
        {
            m_vClaimKeys[page - 1] = keys;
            NoteLostRange(owner, held);
        }
        else
            NoteLostRange(owner, keys);
    }

    static bool IsTreeRole(PageRole role)
    {
        return role == PageRole::TableInterior || role == PageRole::TableLeaf || role == PageRole::IndexInterior ||
               role == PageRole::IndexLeaf;
    }

    void PushChildren(const Pending& at, const std::uint8_t* bytes, bool tableTree, std::vector<Pending>& pending)
    {
        const std::uint32_t header = BtreeHeaderOffset(at.page);
        const std::uint32_t pageSize = m_pages.PageSize();
        const std::uint32_t pointerArray = header + kInteriorHeaderSize;
        const std::uint32_t cells =
            std::min<std::uint32_t>(ReadU16(bytes + header + kHeaderCellCount), (pageSize - pointerArray) / kCellPointerSize);
        const std::uint32_t arrayEnd = pointerArray + cells * kCellPointerSize;
        std::vector<Pending> children;
        LostKeyRange below = at.keys;
        RecordBound recordsLow = at.records.low;
        for (std::uint32_t i = 0; i < cells; ++i)
        {
            const std::uint32_t offset = ReadU16(bytes + pointerArray + i * kCellPointerSize);
            if (offset < arrayEnd || offset + kChildPointerSize > pageSize)
                continue;
            Pending child{ReadU32(bytes + offset), below, at.depth + 1, {recordsLow, {at.page, i}}};
            std::uint64_t key = 0;
            if (tableTree && ReadVarint(bytes + offset + kChildPointerSize, bytes + pageSize, key) != 0)
            {
                const auto signedKey = static_cast<std::int64_t>(key);
                child.keys.high = std::min(signedKey, at.keys.high);
                below.low = below.hasLow ? std::max(below.low, signedKey) : signedKey;
                below.hasLow = true;
            }
            children.push_back(child);
            if (!tableTree)
                recordsLow = {at.page, i};
        }
        children.push_back({ReadU32(bytes + header + kHeaderRightChild), below, at.depth + 1, {recordsLow, at.records.high}});
        // Left-most child on top of the stack.
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }

    // The overflow pages of the cells of a leaf or index page, given to the page's owner.
    void MarkOverflowChains(std::uint64_t page, const std::uint8_t* bytes, std::uint8_t type, std::int32_t owner)
    {
        ForEachOverflowStart(bytes, page, type, m_nUsable, [&](std::uint32_t first, std::uint64_t rest) {
            MarkChain(first, rest, owner);
        });
    }

    void MarkChain(std::uint32_t first, std::uint64_t rest, std::int32_t owner)
    {
        const std::uint32_t perPage = m_nUsable - kOverflowPointerSize;
        std::uint64_t left = (rest + perPage - 1) / perPage;
        for (std::uint64_t page = first; left > 0 && m_pages.Contains(page); --left)
        {
            // Pages still unassigned read as unreferenced until classified; nothing else is taken over.
            if (m_vAssigned[page - 1] || Entry(page).role != PageRole::Unreferenced)
                return;
            const std::uint8_t* bytes = m_pages.Page(page, m_vChainBuffer);
            if (!bytes)
                return;
            Assign(page, PageRole::Overflow, owner);
            page = ReadU32(bytes);
        }
    }

    // The page goes to the tree whose rows it fits and whose keys it holds; the loser skips it.
    void Decide(const Contest& contest)
    {
        const std::int32_t holder = Entry(contest.page).owner;
        if (holder == contest.challenger || holder == kNoOwner)
            return;
        // Index pages hold no row ids to weigh: the first tree keeps them.
        const PageRole role = Entry(contest.page).role;
        const bool tablePage = role == PageRole::TableInterior || role == PageRole::TableLeaf;
        const bool moves = tablePage && Score(contest.page, contest.challenger, contest.keys) >
                                            Score(contest.page, holder, m_vClaimKeys[contest.page - 1]);
        const std::int32_t loser = moves ? holder : contest.challenger;
        const std::int32_t table = TableOf(loser);
        if (table >= 0 && static_cast<std::size_t>(table) < m_census.m_vForeignPages.size())
            m_census.m_vForeignPages[static_cast<std::size_t>(table)].push_back(contest.page);
        NoteLostRange(loser, moves ? m_vClaimKeys[contest.page - 1] : contest.keys);
        if (moves)
        {
            m_vClaimKeys[contest.page - 1] = contest.keys;
            Reassign(contest.page, holder, contest.challenger);
        }
    }

    int Score(std::uint64_t page, std::int32_t owner, const LostKeyRange& keys)
    {
        const std::uint8_t* bytes = m_pages.Page(page, m_vBuffer);
        if (!bytes)
            return 0;
        LeafRecords records;
        ReadLeafRecords(bytes, page, m_nUsable, records);
        const std::int32_t table = TableOf(owner);
        bool fits = table >= 0 && static_cast<std::size_t>(table) < m_input.fits.size();
        if (fits)
            for (const std::vector<std::uint64_t>& types : records.serialTypes)
                fits = fits && m_input.fits[static_cast<std::size_t>(table)].Fits(types);
        const bool inRange = std::all_of(records.keys.begin(), records.keys.end(),
                                         [&](std::int64_t key) { return keys.Contains(key); });
        // A separator equal to the page's highest key is what the tree itself wrote when it split.
        const bool exact = !records.keys.empty() && keys.high != INT64_MAX &&
                           *std::max_element(records.keys.begin(), records.keys.end()) == keys.high;
        return (fits ? 4 : 0) + (inRange ? 2 : 0) + (exact ? 1 : 0);
    }

    // The subtree under page changes hands (bounded: each page of the old holder moves once).
    void Reassign(std::uint64_t top, std::int32_t from, std::int32_t to)
    {
        std::vector<std::uint64_t> pending{top};
        while (!pending.empty())
        {
            const std::uint64_t page = pending.back();
            pending.pop_back();
            if (!m_pages.Contains(page) || Entry(page).owner != from || !IsTreeRole(Entry(page).role))
                continue;
            Entry(page).owner = to;
            const std::uint8_t* bytes = m_pages.Page(page, m_vBuffer);
            if (!bytes || (Entry(page).role != PageRole::TableInterior && Entry(page).role != PageRole::IndexInterior))
                continue;
            const std::uint32_t header = BtreeHeaderOffset(page);
            const std::uint32_t pointerArray = header + kInteriorHeaderSize;
            const std::uint32_t cells = std::min<std::uint32_t>(ReadU16(bytes + header + kHeaderCellCount),
                                                                (m_pages.PageSize() - pointerArray) / kCellPointerSize);
            pending.push_back(ReadU32(bytes + header + kHeaderRightChild));
            for (std::uint32_t i = 0; i < cells; ++i)
            {
                const std::uint32_t offset = ReadU16(bytes + pointerArray + i * kCellPointerSize);
                if (offset + kChildPointerSize <= m_pages.PageSize())
                    pending.push_back(ReadU32(bytes + offset));
            }
        }
    }

    void WalkFreelist()
    {
        std::uint64_t trunk = m_input.firstFreelistTrunk;
        const std::uint32_t maxLeaves = (m_nUsable - kFreelistTrunkHeader) / kFreelistLeafPointer;
        for (std::uint64_t steps = 0; trunk != 0 && steps < m_nPages; ++steps)
        {
            if (!m_pages.Contains(trunk) || m_vAssigned[trunk - 1])
                return;
            const std::uint8_t* bytes = m_pages.Page(trunk, m_vBuffer);
            if (!bytes)
                return;
            Assign(trunk, PageRole::FreelistTrunk, kNoOwner);
            const std::uint32_t leaves = std::min(ReadU32(bytes + 4), maxLeaves);
            for (std::uint32_t i = 0; i < leaves; ++i)
            {
                const std::uint64_t leaf = ReadU32(bytes + kFreelistTrunkHeader + i * kFreelistLeafPointer);
                if (m_pages.Contains(leaf) && !m_vAssigned[leaf - 1])
                    Assign(leaf, PageRole::FreelistLeaf, kNoOwner);
            }
            trunk = ReadU32(bytes);
        }
    }

    void MarkPointerMaps()
    {
        if (!m_pointerMap.Present())
            return;
        for (std::uint64_t page = 2; page <= m_nPages; ++page)
            if (!m_vAssigned[page - 1] && m_pointerMap.IsMapPage(page))
                Assign(page, PageRole::PointerMap, kNoOwner);
    }

    void MarkLockBytePage()
    {
        const std::uint64_t page = kLockBytePosition / m_pages.PageSize() + 1;
        if (page <= m_nPages && !m_vAssigned[page - 1])
            Assign(page, PageRole::LockByte, kNoOwner);
    }

    void ClassifyTheRest()
    {
        for (std::uint64_t page = 1; page <= m_nPages; ++page)
        {
            if (m_vAssigned[page - 1])
                continue;
            // A page the pointer map calls free was freed, whatever its bytes still look like: it is
            // never taken for an orphan a live table might adopt.
            if (m_pointerMap.EntryOf(page).kind == PointerMapKind::FreePage)
            {
                Assign(page, PageRole::FreelistLeaf, kNoOwner);
                continue;
            }
            const std::uint8_t* bytes = m_pages.Page(page, m_vBuffer);
            if (!bytes)
                Entry(page).role = PageRole::Unreadable;
            else if (AllZero(bytes, m_pages.PageSize()))
                Entry(page).role = PageRole::Zeroed;
            else if (LooksLikeBtreePage(bytes, page, m_nUsable))
            {
                Entry(page).role = PageRole::Orphaned;
                Entry(page).btreeType = bytes[BtreeHeaderOffset(page)];
            }
        }
        // The overflow pages of orphaned pages' cells belong with them.
        for (std::uint64_t page = 1; page <= m_nPages; ++page)
        {
            const PageEntry& entry = Entry(page);
            if (entry.role != PageRole::Orphaned || entry.btreeType == kPageInteriorTable)
                continue;
            const std::uint8_t* bytes = m_pages.Page(page, m_vBuffer);
            if (bytes)
                ForEachOverflowStart(bytes, page, entry.btreeType, m_nUsable,
                                     [&](std::uint32_t first, std::uint64_t rest) { MarkChain(first, rest, kNoOwner); });
        }
    }

    PageSource& m_pages;
    const CensusInput& m_input;
    PageCensus& m_census;
    std::uint64_t m_nPages;
    std::uint32_t m_nUsable;
    PointerMap m_pointerMap;
    std::vector<bool> m_vAssigned;
    std::vector<LostKeyRange> m_vClaimKeys;
    std::vector<Contest> m_vContests;
    std::vector<std::uint8_t> m_vBuffer;
    std::vector<std::uint8_t> m_vChainBuffer;
};

} // namespace

PageCensus BuildPageCensus(PageSource& pages, const CensusInput& input)
{
    PageCensus census;
    if (pages.IsValid())
        CensusBuilder(pages, input, census).Run();
    return census;
}

} // namespace varnel::v3
