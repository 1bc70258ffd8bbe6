#pragma once
// The page map of a SQLite 3 source: every page of the census as one cell of a few kinds, each with
// its colour, a legend with the counts, and the text that names a page, its role and its table. A
// copy of what the map needs, so it outlives the engine whose census it was taken from.
#include "engine/v3/PageCensus.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace varnel {

// The colours of the map; a page taken from a write-ahead log or journal shows that first, unless
// it is damaged, zeroed or orphaned.
enum class PageKind : std::uint8_t
{
    Table,
    Index,
    Overflow,
    Freelist,
    Orphaned,
    Zeroed,
    Damaged,
    FromLog,
    Other, // pointer map, lock-byte, unreferenced bytes
};
inline constexpr std::size_t kPageKindCount = static_cast<std::size_t>(PageKind::Other) + 1;

struct PageKindStyle
{
    PageKind kind;
    const char16_t* name; // legend text
    std::uint32_t rgb;    // 0xRRGGBB
};
const PageKindStyle& StyleOf(PageKind kind);
PageKind KindOf(const v3::PageEntry& entry);

class PageMapModel
{
  public:
    PageMapModel() = default;
    // tableNames: per table of the engine's lists, its name (names the tables that adopt orphans).
    PageMapModel(const v3::PageCensus& census, const std::vector<std::u16string>& tableNames);

    std::uint64_t PageCount() const { return m_vKinds.size(); }
    bool Empty() const { return m_vKinds.empty(); }
    // page 1 .. PageCount(); Other beyond.
    PageKind Kind(std::uint64_t page) const;
    std::uint64_t Count(PageKind kind) const { return m_vCounts[static_cast<std::size_t>(kind)]; }
    v3::PageRole Role(std::uint64_t page) const;
    // The table or index whose tree holds page (for an orphaned page: the table that adopts it, or
    // the lost-and-found table); empty when none.
    std::u16string TableOf(std::uint64_t page) const;
    // "Page 12: table leaf of customers" (and "taken from the write-ahead log" when so).
    std::u16string Describe(std::uint64_t page) const;
    // Pages counted by the header beyond the end of the file (not drawn).
    std::uint64_t MissingPages() const { return m_nMissing; }

  private:
    std::vector<PageKind> m_vKinds;
    std::vector<v3::PageEntry> m_vEntries;
    std::vector<std::u16string> m_vOwnerNames;
    // Orphaned leaves read with a table: page -> index into m_vAdopters (kNoOwner: lost-and-found).
    std::vector<std::pair<std::uint64_t, std::int32_t>> m_vAdopted; // sorted by page
    std::vector<std::u16string> m_vAdopters;
    std::array<std::uint64_t, kPageKindCount> m_vCounts{};
    std::uint64_t m_nMissing = 0;
};

} // namespace varnel
