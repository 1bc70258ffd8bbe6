#pragma once
// What every page of a SQLite 3 source is: reached by which tree, on the freelist or an overflow chain,
// or reached by nothing (an orphaned B-tree page, a zeroed page, other bytes). Built once after the
// scan; the record recovery takes the orphaned table leaves from it, the front ends show it.
#include <cstdint>
#include <string>
#include <vector>

namespace varnel::v3 {

enum class PageRole : std::uint8_t
{
    TableInterior,
    TableLeaf,
    IndexInterior,
    IndexLeaf,
    Overflow,
    FreelistTrunk,
    FreelistLeaf,
    PointerMap,
    LockByte,
    Orphaned,     // a B-tree page no root reaches
    Zeroed,       // nothing but zero bytes, reached by nothing
    Unreadable,   // reached by a tree but not a page of its kind, or not wholly in the file
    Unreferenced, // other bytes reached by nothing (e.g. an overflow page of a deleted record)
    BeyondEnd,    // counted by the header but missing from a truncated file
};
inline constexpr std::size_t kPageRoleCount = static_cast<std::size_t>(PageRole::BeyondEnd) + 1;

// Short lower-case name of a role, as printed.
const char* PageRoleName(PageRole role);

inline constexpr std::int32_t kNoOwner = -1;

struct PageEntry
{
    PageRole role = PageRole::Unreferenced;
    std::uint8_t btreeType = 0;   // the page's B-tree type byte when it is one (orphans too), else 0
    bool fromLog = false;         // the bytes come from the write-ahead log or journal
    std::int32_t owner = kNoOwner; // index into PageCensus::Owners(): the tree that reaches it
};

// A key range a table's tree lost: the child pointer that should lead to it is damaged.
struct LostKeyRange
{
    bool hasLow = false;
    std::int64_t low = 0;        // keys above this
    std::int64_t high = INT64_MAX; // up to and including this
    bool Contains(std::int64_t key) const { return (!hasLow || key > low) && key <= high; }
};

// One end of a key range a table without row ids lost: the separator record of cell `cell` of interior
// page `page` (read again when needed); page 0 leaves that end open.
struct RecordBound
{
    std::uint64_t page = 0;
    std::uint32_t cell = 0;
};

// Keys strictly between two separator records.
struct LostRecordRange
{
    RecordBound low;
    RecordBound high;
};

// An owner of pages: a table (index into the engine's table lists), an index, or the schema.
struct PageOwner
{
    std::u16string name;
    std::int32_t table = -1; // table index, -1 for an index or the schema
};

class PageCensus
{
public:
    // Entry of page (1 .. PageCount()); pages beyond the file are counted, not listed.
    const PageEntry& Entry(std::uint64_t page) const { return m_vEntries[page - 1]; }
    std::uint64_t PageCount() const { return m_vEntries.size(); }
    const std::vector<PageOwner>& Owners() const { return m_vOwners; }
    // Name of the tree that reaches page; empty when none.
    std::u16string OwnerName(std::uint64_t page) const;
    std::uint64_t Count(PageRole role) const { return m_vCounts[static_cast<std::size_t>(role)]; }
    std::uint64_t BeyondEndFirst() const { return m_nBeyondFirst; }
    // Pages of a role in increasing order.
    std::vector<std::uint64_t> PagesOf(PageRole role) const;

    // Pages a table's walk must not enter: another tree's pages that a damaged pointer leads it to.
    const std::vector<std::uint64_t>& ForeignPages(std::size_t table) const;
    // Orphaned table leaves that belong to this table's lost key ranges, in page order.
    const std::vector<std::uint64_t>& AdoptedLeaves(std::size_t table) const;
    // Orphaned leaves (of tables, or holding rows a table without row ids could have) no live table
    // takes: their rows go to the lost-and-found table.
    const std::vector<std::uint64_t>& LostLeaves() const { return m_vLostLeaves; }

    // ---- filled by the builder and the orphan placement ----
    std::vector<PageEntry> m_vEntries;
    std::vector<PageOwner> m_vOwners;
    std::vector<std::uint64_t> m_vCounts = std::vector<std::uint64_t>(kPageRoleCount, 0);
    std::uint64_t m_nBeyondFirst = 0;
    std::vector<std::vector<std::uint64_t>> m_vForeignPages; // per table
    std::vector<std::vector<LostKeyRange>> m_vLostRanges;    // per table
    std::vector<std::vector<LostRecordRange>> m_vLostRecordRanges; // per table without row ids
    std::vector<std::vector<std::uint64_t>> m_vAdoptedLeaves; // per table
    std::vector<std::uint64_t> m_vLostLeaves;
};

// "5-9,12": page numbers (increasing) with runs compressed.
std::string CompressedRanges(const std::vector<std::uint64_t>& pages);

} // namespace varnel::v3
