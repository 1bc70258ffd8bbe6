/*
 * Builds the page census of a SQLite 3 source. Each root's tree is walked by a BtreeWalker that
 * calls back into CensusBuilder as its visitor. Every page reached gets a role and the root's
 * owner index, each interior page hands its children the key or record range they may hold, and a
 * damaged pointer records that range as lost for the owning table. A page that a second tree
 * reaches becomes a contest, settled only after every tree is walked. The freelist, the pointer
 * maps, the lock-byte page and finally the bytes of the remaining pages fill in the rest, and each
 * pass takes only pages no earlier step assigned.
 */
#include "engine/v3/PageCensusBuild.h"

#include "engine/BtreePageHeader.h"
#include "engine/v3/BigEndian.h"
#include "engine/v3/BtreeWalker.h"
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

// What a child pointer hands down to the page it leads to: the row-id range (table trees), the
// record range between separator cells (index trees), and the depth.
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
    // The owner whose walk reached the page after the holder had claimed it.
    std::int32_t challenger = kNoOwner;
    // The range the challenger's pointer gave the page, weighed against the holder's claim.
    LostKeyRange keys;
};

bool AllZero(const std::uint8_t* bytes, std::uint32_t size)
{
    return std::all_of(bytes, bytes + size, [](std::uint8_t b) { return b == 0; });
}

// True only for a table B-tree type byte, leaf or interior; index pages and other bytes give
// false.
bool IsTablePageType(std::uint8_t type) { return type == kPageLeafTable || type == kPageInteriorTable; }

// Private inheritance keeps the visitor callbacks out of the public interface, while the walkers
// still call them through the base.
class CensusBuilder : private BtreeVisitor
{
public:
    CensusBuilder(PageSource& pages, const CensusInput& input, PageCensus& census)
        : m_pages(pages), m_input(input), m_census(census), m_nPages(pages.PageCount()),
          m_nUsable(pages.UsableSize()), m_pointerMap(pages, input.pointerMaps), m_visited(m_nPages),
          m_tableWalker(pages, m_visited, BtreeKind::Table), m_indexWalker(pages, m_visited, BtreeKind::Index),
          m_vChildren(static_cast<std::size_t>(kMaxBtreeDepth) + 1)
    {
        // Every per-page vector gets one slot per page, indexed by page-1. The per-table lists are
        // sized to tableCount, which the orphan placements check before running.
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
            // The owner index is the root's position in m_vOwners, so the i-th root tags its pages
            // with i.
            m_census.m_vOwners.push_back({root.name, root.table});
            WalkTree(static_cast<std::int32_t>(m_census.m_vOwners.size() - 1), root);
        }
        // Contests wait until every tree is walked, so each Score weighs the holder's final claim.
        for (const Contest& contest : m_vContests)
            Decide(contest);
        // A treeless table gets one open range (no low bound, high INT64_MAX), so any orphan's
        // keys lie inside it.
        for (std::size_t table : m_input.treeless)
            if (table < m_census.m_vLostRanges.size())
                m_census.m_vLostRanges[table].push_back(LostKeyRange{});
        // Each pass below takes only unassigned pages, so a tree's claim beats the freelist, the
        // freelist beats the pointer maps, and so on down to the byte classification.
        WalkFreelist();
        MarkPointerMaps();
        MarkLockBytePage();
        ClassifyTheRest();
        for (std::vector<std::uint64_t>& foreign : m_census.m_vForeignPages)
            std::sort(foreign.begin(), foreign.end());
        if (m_input.fromLog)
            for (std::uint64_t p = 1; p <= m_nPages; ++p)
                Entry(p).fromLog = m_input.fromLog(p);
        // Counts come from the final roles; BeyondEnd is set afterwards, since those pages have no
        // entries.
        for (const PageEntry& entry : m_census.m_vEntries)
            ++m_census.m_vCounts[static_cast<std::size_t>(entry.role)];
        // Example: the header says 12 pages and the source holds 10, so BeyondEnd counts 2
        // starting at page 11.
        if (m_input.headerPages > m_nPages)
        {
            m_census.m_nBeyondFirst = m_nPages + 1;
            m_census.m_vCounts[static_cast<std::size_t>(PageRole::BeyondEnd)] = m_input.headerPages - m_nPages;
        }
    }

private:
    // page must lie in 1..m_nPages; there is no bounds check.
    PageEntry& Entry(std::uint64_t page) { return m_census.m_vEntries[page - 1]; }
    std::int32_t TableOf(std::int32_t owner) const { return m_census.m_vOwners[static_cast<std::size_t>(owner)].table; }

    // Also marks the page assigned so later passes leave it alone; non-tree roles keep type 0.
    void Assign(std::uint64_t page, PageRole role, std::int32_t owner, std::uint8_t type = 0)
    {
        PageEntry& entry = Entry(page);
        entry.role = role;
        entry.owner = owner;
        entry.btreeType = type;
        m_vAssigned[page - 1] = true;
    }

    // Owners whose table is -1 (an index or the schema), and tables beyond the census lists, are
    // ignored.
    void NoteLostRecords(std::int32_t owner, const LostRecordRange& records)
    {
        const std::int32_t table = TableOf(owner);
        if (table >= 0 && static_cast<std::size_t>(table) < m_census.m_vLostRecordRanges.size())
            m_census.m_vLostRecordRanges[static_cast<std::size_t>(table)].push_back(records);
    }

    // A damaged pointer of the tree: the keys below it are lost.
    void NoteLost(std::int32_t owner, bool tableTree, const Pending& at)
    {
        // A table tree loses a row-id range, and an index tree owned by a table loses a record
        // range; an index tree with no table records nothing.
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

    // One root's tree, led by the walker; the census says what each page it reaches is. The visited set
    // is the tree's own (a page two trees reach is contested, not skipped) and is emptied after it.
    void WalkTree(std::int32_t owner, const CensusRoot& root)
    {
        // Every callback reads these three fields during the walk, so they must be set before Walk
        // starts.
        m_nOwner = owner;
        m_bTableTree = !root.indexTree;
        m_pWalker = m_bTableTree ? &m_tableWalker : &m_indexWalker;
        m_pWalker->Walk(root.rootPage, *this);
        // Leaving every entered page lets the next tree reach those pages again and raise a
        // contest instead of skipping them.
        ForgetEntered();
    }

    void ForgetEntered()
    {
        for (std::uint64_t page : m_vEntered)
            m_visited.Leave(page);
        m_vEntered.clear();
    }

    // The key range (and for an index tree the record range) the pointer to the page gives it.
    Pending PendingOf(std::uint64_t page, int depth, std::uint32_t slot) const
    {
        // The root (depth 0) gets an open range. Any other page gets what NoteChildRanges stored
        // at the parent's depth for its slot; for the right child of a root with two cells, that
        // is slot 2.
        Pending at = depth == 0 ? Pending{} : m_vChildren[static_cast<std::size_t>(depth - 1)][slot];
        at.page = page;
        at.depth = depth;
        return at;
    }

    Pending PendingOfStep() const
    {
        // The walker's current step names the page, depth and slot of the pointer being followed.
        const WalkStep& step = m_pWalker->Step();
        return PendingOf(step.page, step.depth, step.slot);
    }

    bool Admit(std::uint64_t page) override
    {
        // Recorded before the check, so ForgetEntered leaves the page whether or not it is
        // admitted.
        m_vEntered.push_back(page);
        if (!m_vAssigned[page - 1])
            return true;
        // An assigned page is never entered again: the revisit is judged instead, and the walk
        // skips the page.
        Reached(PendingOfStep());
        return false;
    }

    // A page already given a role (by this tree or another) reached again.
    void Reached(const Pending& at)
    {
        const PageEntry& entry = Entry(at.page);
        if (entry.owner == m_nOwner)
        {
            // Reached twice from one tree: one of the two pointers is damaged, and the key range
            // behind it is lost. The page keeps the range its keys belong to.
            if (m_bTableTree && IsTreeRole(entry.role))
                KeepBetterRange(at.page, m_nOwner, at.keys);
            else if (!m_bTableTree)
                NoteLost(m_nOwner, m_bTableTree, at);
            return;
        }
        // A tree page keeps the type it was read with when it was given its role.
        const bool sameKind = IsTreeRole(entry.role) && IsTablePageType(entry.btreeType) == m_bTableTree;
        // Only a tree page of the same kind with an owner is contested. For an index tree the
        // challenger's record range is also noted lost, because Decide never moves index pages.
        // Any other assigned page, such as a page of the other kind or a zeroed one, only costs
        // the range behind the pointer.
        if (sameKind && entry.owner != kNoOwner)
        {
            m_vContests.push_back({at.page, m_nOwner, at.keys});
            if (!m_bTableTree)
                NoteLost(m_nOwner, m_bTableTree, at);
        }
        else
            NoteLost(m_nOwner, m_bTableTree, at);
    }

    void OnDamage(WalkDamage damage, std::uint64_t page, std::uint64_t, std::uint32_t) override
    {
        switch (damage)
        {
        // A bad child pointer or excess depth makes the subtree behind the pointer unreachable, so
        // its range is lost.
        case WalkDamage::InvalidChildPage:
        case WalkDamage::InvalidRightChild:
        case WalkDamage::TooDeep: NoteLost(m_nOwner, m_bTableTree, PendingOfStep()); break;
        case WalkDamage::PageVisitedTwice: Reached(PendingOfStep()); break;
        case WalkDamage::PageUnreadable:
            // The page keeps the tree's owner, so TableOfMapParent, which accepts Zeroed parents,
            // can still name this tree for an orphan whose map parent is this page.
            Assign(page, PageRole::Zeroed, m_nOwner);
            NoteLost(m_nOwner, m_bTableTree, PendingOfStep());
            break;
        case WalkDamage::UnexpectedPageType: // OnUnexpectedPage follows with the bytes
        // Nothing is recorded here for these cases.
        case WalkDamage::CellPointersCut:
        case WalkDamage::CellOutsidePage: break;
        }
    }

    void OnUnexpectedPage(const WalkedPage& page) override
    {
        // Zeroed when every byte is zero, Unreadable otherwise; either way the page keeps the
        // owner and the pointer's range is lost.
        Assign(page.number, AllZero(page.bytes, page.pageSize) ? PageRole::Zeroed : PageRole::Unreadable, m_nOwner);
        NoteLost(m_nOwner, m_bTableTree, PendingOf(page.number, page.depth, page.slot));
    }

    void OnLeaf(const WalkedPage& page) override
    {
        Claim(page);
        // Chains are marked during the walk, before the freelist pass, so a chain page is already
        // assigned when the freelist is read.
        MarkOverflowChains(page.number, page.bytes, page.type, m_nOwner);
    }

    void OnInterior(const WalkedPage& page) override
    {
        Claim(page);
        NoteChildRanges(page);
        // Table interior cells hold only a child pointer and a key, with no payload, so they have
        // no overflow chains; index interior cells carry records.
        if (page.type != kPageInteriorTable)
            MarkOverflowChains(page.number, page.bytes, page.type, m_nOwner);
    }

    void Claim(const WalkedPage& page)
    {
        const bool interior = !page.IsLeaf();
        Assign(page.number,
               m_bTableTree ? (interior ? PageRole::TableInterior : PageRole::TableLeaf)
                            : (interior ? PageRole::IndexInterior : PageRole::IndexLeaf),
               m_nOwner, page.type);
        // This range is what KeepBetterRange and Decide later weigh the page's claim with.
        m_vClaimKeys[page.number - 1] = PendingOf(page.number, page.depth, page.slot).keys;
    }

    void KeepBetterRange(std::uint64_t page, std::int32_t owner, const LostKeyRange& keys)
    {
        const LostKeyRange held = m_vClaimKeys[page - 1];
        // A tie keeps the held range. Example: the held range scores 4 and the new one 7, so the
        // new range is kept and the held one becomes lost.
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

    // What each child pointer of an interior page passes on: the keys between its neighbours'
    // separators (a table tree) or the records between its neighbour cells (an index tree).
    void NoteChildRanges(const WalkedPage& page)
    {
        const Pending at = PendingOf(page.number, page.depth, page.slot);
        std::vector<Pending>& children = m_vChildren[static_cast<std::size_t>(page.depth)];
        // One slot per cell plus one for the right child, indexed by the slot the walker reports.
        children.assign(page.cellCount + 1, Pending{});
        LostKeyRange below = at.keys;
        RecordBound recordsLow = at.records.low;
        for (std::uint32_t i = 0; i < page.cellCount; ++i)
        {
            std::uint32_t childPage = 0;
            // A cell whose child pointer cannot be read leaves its slot at the default open
            // Pending and does not advance the lower bounds.
            if (!page.ChildOf(i, childPage))
                continue;
            Pending& child = children[i];
            child = {childPage, below, page.depth + 1, {recordsLow, {page.number, i}}};
            std::uint64_t key = 0;
            // Example for a table tree: a page with high 100 and separators 10 and 50 gives child
            // 0 keys up to 10, child 1 keys above 10 up to 50, and the right child keys above 50
            // up to 100. A separator that fails to read (ReadVarint returns 0) neither caps the
            // child nor raises the bound.
            if (m_bTableTree &&
                ReadVarint(page.bytes + page.CellOffset(i) + kChildPointerSize, page.bytes + page.pageSize, key) != 0)
            {
                const auto signedKey = static_cast<std::int64_t>(key);
                // A separator above the parent's own high is clamped to it.
                child.keys.high = std::min(signedKey, at.keys.high);
                below.low = below.hasLow ? std::max(below.low, signedKey) : signedKey;
                below.hasLow = true;
            }
            if (!m_bTableTree)
                recordsLow = {page.number, i};
        }
        children[page.cellCount] = {page.RightChild(), below, page.depth + 1, {recordsLow, at.records.high}};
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
        // Each overflow page holds the usable size minus its next-page pointer. With usable 4096
        // that is 4092 bytes per page, so rest 10000 needs ceil(10000/4092) = 3 pages.
        const std::uint32_t perPage = m_nUsable - kOverflowPointerSize;
        std::uint64_t left = (rest + perPage - 1) / perPage;
        // The chain stops early at a page outside the source or an unreadable page. The role test
        // matters because ClassifyTheRest sets Zeroed, Orphaned and Unreadable without marking
        // pages assigned; it also ends a loop at a page the chain has just taken.
        for (std::uint64_t page = first; left > 0 && m_pages.Contains(page); --left)
        {
            // Pages still unassigned read as unreferenced until classified; nothing else is taken over.
            if (m_vAssigned[page - 1] || Entry(page).role != PageRole::Unreferenced)
                return;
            const std::uint8_t* bytes = m_pages.Page(page, m_vChainBuffer);
            if (!bytes)
                return;
            Assign(page, PageRole::Overflow, owner);
            // The next page number is the first four bytes of the overflow page.
            page = ReadU32(bytes);
        }
    }

    // The page goes to the tree whose rows it fits and whose keys it holds; the loser skips it.
    void Decide(const Contest& contest)
    {
        const std::int32_t holder = Entry(contest.page).owner;
        // Nothing is left to decide when an earlier Reassign already gave the page to the
        // challenger, or when the page has no owner.
        if (holder == contest.challenger || holder == kNoOwner)
            return;
        // Index pages hold no row ids to weigh: the first tree keeps them.
        const PageRole role = Entry(contest.page).role;
        const bool tablePage = role == PageRole::TableInterior || role == PageRole::TableLeaf;
        // The challenger wins only with a strictly higher Score, and index pages never move.
        // Example: holder 4, challenger 7, so the page moves.
        const bool moves = tablePage && Score(contest.page, contest.challenger, contest.keys) >
                                            Score(contest.page, holder, m_vClaimKeys[contest.page - 1]);
        const std::int32_t loser = moves ? holder : contest.challenger;
        const std::int32_t table = TableOf(loser);
        // The loser's table must avoid the page in its own walk, and the range its pointer gave is
        // lost.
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
        // An unreadable page scores 0 for every owner, so the holder keeps it.
        const std::uint8_t* bytes = m_pages.Page(page, m_vBuffer);
        if (!bytes)
            return 0;
        LeafRecords records;
        ReadLeafRecords(bytes, page, m_nUsable, records);
        const std::int32_t table = TableOf(owner);
        // Owners with no table never get the fit points. A page without records fits vacuously and
        // lies in any range, so it scores 6 for a table.
        bool fits = table >= 0 && static_cast<std::size_t>(table) < m_input.fits.size();
        if (fits)
            for (const std::vector<std::uint64_t>& types : records.serialTypes)
                fits = fits && m_input.fits[static_cast<std::size_t>(table)].Fits(types);
        const bool inRange = std::all_of(records.keys.begin(), records.keys.end(),
                                         [&](std::int64_t key) { return keys.Contains(key); });
        // A separator equal to the page's highest key is what the tree itself wrote when it split.
        const bool exact = !records.keys.empty() && keys.high != INT64_MAX &&
                           *std::max_element(records.keys.begin(), records.keys.end()) == keys.high;
        // Example: records that fit, all keys in range, and a highest key equal to the range's
        // high score 4+2+1 = 7.
        return (fits ? 4 : 0) + (inRange ? 2 : 0) + (exact ? 1 : 0);
    }

    // The subtree under page changes hands (bounded: each page of the old holder moves once).
    void Reassign(std::uint64_t top, std::int32_t from, std::int32_t to)
    {
        class SubtreeMove : public BtreeVisitor
        {
        public:
            SubtreeMove(CensusBuilder& census, std::int32_t from, std::int32_t to)
                : m_census(census), m_nFrom(from), m_nTo(to) {}
            bool Admit(std::uint64_t page) override
            {
                m_census.m_vEntered.push_back(page);
                PageEntry& entry = m_census.Entry(page);
                // Only pages still held by the old owner in a tree role move. A moved page then
                // carries the new owner, so a second visit refuses it and no page moves twice.
                if (entry.owner != m_nFrom || !IsTreeRole(entry.role))
                    return false;
                entry.owner = m_nTo;
                // A leaf has nothing below it to move.
                return entry.role == PageRole::TableInterior || entry.role == PageRole::IndexInterior;
            }
            void OnLeaf(const WalkedPage&) override {}
            void OnDamage(WalkDamage, std::uint64_t, std::uint64_t, std::uint32_t) override {}

        private:
            CensusBuilder& m_census;
            std::int32_t m_nFrom, m_nTo;
        } move(*this, from, to);
        // Either kind is accepted, since the moved subtree may be a table tree or an index tree;
        // the builder's visited set and entered list are reused and emptied afterwards.
        BtreeWalker(m_pages, m_visited, BtreeKind::Either).Walk(top, move);
        ForgetEntered();
    }

    void WalkFreelist()
    {
        std::uint64_t trunk = m_input.firstFreelistTrunk;
        // Example: usable 4096 holds at most (4096-8)/4 = 1022 leaf pointers, and a larger stored
        // count is cut to that.
        const std::uint32_t maxLeaves = (m_nUsable - kFreelistTrunkHeader) / kFreelistLeafPointer;
        // At most one step per page, so a trunk chain that loops still ends.
        for (std::uint64_t steps = 0; trunk != 0 && steps < m_nPages; ++steps)
        {
            // The walk stops at a trunk that is outside the source, already assigned or
            // unreadable, so tree and overflow pages are never retagged as free.
            if (!m_pages.Contains(trunk) || m_vAssigned[trunk - 1])
                return;
            const std::uint8_t* bytes = m_pages.Page(trunk, m_vBuffer);
            if (!bytes)
                return;
            Assign(trunk, PageRole::FreelistTrunk, kNoOwner);
            // The leaf count is at offset 4, and the next trunk is at offset 0.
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
        // Page 1 holds the database header and is skipped; IsMapPage decides which later pages are
        // map pages.
        for (std::uint64_t page = 2; page <= m_nPages; ++page)
            if (!m_vAssigned[page - 1] && m_pointerMap.IsMapPage(page))
                Assign(page, PageRole::PointerMap, kNoOwner);
    }

    void MarkLockBytePage()
    {
        // Example: with 4096-byte pages the lock byte falls in page 1073741824/4096 + 1 = 262145,
        // which smaller files never reach.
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
                // Assigned, so the orphan chains marked below cannot take it either.
                Assign(page, PageRole::FreelistLeaf, kNoOwner);
                continue;
            }
            const std::uint8_t* bytes = m_pages.Page(page, m_vBuffer);
            // These roles are set without marking pages assigned, and a page matching none of them
            // stays Unreferenced.
            if (!bytes)
                Entry(page).role = PageRole::Unreadable;
            else if (AllZero(bytes, m_pages.PageSize()))
                Entry(page).role = PageRole::Zeroed;
            else if (LooksLikeBtreePage(bytes, page, m_nUsable))
            {
                Entry(page).role = PageRole::Orphaned;
                // The type byte is kept so the orphan placements can tell table leaves from index
                // pages.
                Entry(page).btreeType = bytes[BtreeHeaderOffset(page)];
            }
        }
        // The overflow pages of orphaned pages' cells belong with them.
        for (std::uint64_t page = 1; page <= m_nPages; ++page)
        {
            const PageEntry& entry = Entry(page);
            // Table interior orphans are skipped because their cells carry no payload; chains
            // found here get no owner.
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
    // Set only by Assign; pages classified by ClassifyTheRest keep it false.
    std::vector<bool> m_vAssigned;
    // Per page: the range of the pointer through which its current owner claimed it.
    std::vector<LostKeyRange> m_vClaimKeys;
    // Contests in the order they were found. Decide runs them in that order, so an earlier move
    // can leave a later contest with nothing to decide.
    std::vector<Contest> m_vContests;
    std::vector<std::uint8_t> m_vBuffer;
    // Chain reads use their own buffer because MarkChain runs inside ForEachOverflowStart while
    // the orphan's bytes in m_vBuffer are still being read.
    std::vector<std::uint8_t> m_vChainBuffer;
    // The tree being walked.
    VisitedPages m_visited;
    std::vector<std::uint64_t> m_vEntered; // pages m_visited holds, to empty it after the tree
    BtreeWalker m_tableWalker;
    BtreeWalker m_indexWalker;
    BtreeWalker* m_pWalker = nullptr;
    std::int32_t m_nOwner = kNoOwner;
    bool m_bTableTree = true;
    std::vector<std::vector<Pending>> m_vChildren; // per depth: the interior page's child pointers, by slot
};

} // namespace

// An invalid source yields an empty census with no per-table lists, which the orphan placements
// detect and skip.
PageCensus BuildPageCensus(PageSource& pages, const CensusInput& input)
{
    PageCensus census;
    if (pages.IsValid())
        CensusBuilder(pages, input, census).Run();
    return census;
}

} // namespace varnel::v3
