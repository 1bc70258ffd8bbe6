#pragma once
// The pointer-map pages of an auto-vacuum database: for every page after them, what it is (a root, a
// free page, an overflow page, a B-tree page) and the page that points to it. A sound file keeps them
// exact, so they tell a freed page from an orphan and an orphaned page's parent when its tree lost the
// pointer. Every entry read is bounds-checked; a damaged map only answers "unknown".
#include "engine/v3/PageSource.h"

#include <cstdint>
#include <vector>

namespace varnel::v3 {

enum class PointerMapKind : std::uint8_t
{
    Unknown = 0,
    RootPage = 1,
    FreePage = 2,
    FirstOverflow = 3,
    NextOverflow = 4,
    BtreePage = 5,
};

struct PointerMapEntry
{
    PointerMapKind kind = PointerMapKind::Unknown;
    std::uint32_t parent = 0;
};

class PointerMap
{
public:
    // present: the header names an auto-vacuum database; else every answer is Unknown.
    PointerMap(PageSource& pages, bool present);

    bool Present() const { return m_bPresent; }
    // Whether page is one of the map's own pages.
    bool IsMapPage(std::uint64_t page) const;
    // The entry of page; Unknown when there is no map, the page is a map page or the entry is damaged.
    PointerMapEntry EntryOf(std::uint64_t page);

private:
    std::uint64_t MapPageOf(std::uint64_t page) const;

    PageSource& m_pages;
    bool m_bPresent = false;
    std::uint64_t m_nPagesPerMap = 0; // a map page and the pages it describes
    std::uint64_t m_nLockBytePage = 0;
    std::vector<std::uint8_t> m_vBuffer;
};

} // namespace varnel::v3
