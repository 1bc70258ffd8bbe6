/*
 * Finds and reads pointer-map entries. The constructor fixes the span each map page covers and the
 * lock-byte page. MapPageOf rounds a page number down to its map page, and EntryOf reads the
 * five-byte entry through PageSource into m_vBuffer. Any failed check yields a default Unknown
 * entry.
 */
#include "engine/v3/PointerMap.h"

#include "engine/v3/BigEndian.h"

namespace varnel::v3 {

namespace {

constexpr std::uint32_t kEntrySize = 5; // kind, parent page (big-endian u32)
constexpr std::uint64_t kFirstMapPage = 2;
constexpr std::uint64_t kLockBytePosition = 1073741824;

} // namespace

PointerMap::PointerMap(PageSource& pages, bool present) : m_pages(pages), m_bPresent(present && pages.IsValid())
{
    if (!m_bPresent)
        return;
    // One entry per following page, plus the map page itself; e.g. 4096 usable bytes give 819
    // entries and a span of 820.
    m_nPagesPerMap = pages.UsableSize() / kEntrySize + 1;
    // The page holding byte 2^30; with 4096-byte pages, 1073741824 / 4096 + 1 = 262145.
    m_nLockBytePage = kLockBytePosition / pages.PageSize() + 1;
}

std::uint64_t PointerMap::MapPageOf(std::uint64_t page) const
{
    if (page < kFirstMapPage)
        return 0;
    // Rounds down to the span's start: with span 820, page 900 gives 898 / 820 * 820 + 2 = 822.
    std::uint64_t map = (page - kFirstMapPage) / m_nPagesPerMap * m_nPagesPerMap + kFirstMapPage;
    // The library never writes the lock-byte page: a map that would fall on it moves one on.
    if (map == m_nLockBytePage)
        ++map;
    return map;
}

bool PointerMap::IsMapPage(std::uint64_t page) const
{
    return m_bPresent && page >= kFirstMapPage && MapPageOf(page) == page;
}

PointerMapEntry PointerMap::EntryOf(std::uint64_t page)
{
    const std::uint64_t map = m_bPresent ? MapPageOf(page) : 0;
    // Page 1, a map page itself, or no map at all has no entry.
    if (map == 0 || page <= map)
        return {};
    const std::uint64_t offset = (page - map - 1) * kEntrySize;
    // Keeps the five-byte entry inside the usable bytes.
    if (offset + kEntrySize > m_pages.UsableSize())
        return {};
    const std::uint8_t* bytes = m_pages.Page(map, m_vBuffer);
    if (!bytes)
        return {};
    const std::uint8_t kind = bytes[offset];
    // Kinds outside RootPage..BtreePage are taken as damage.
    if (kind < static_cast<std::uint8_t>(PointerMapKind::RootPage) || kind > static_cast<std::uint8_t>(PointerMapKind::BtreePage))
        return {};
    return {static_cast<PointerMapKind>(kind), ReadU32(bytes + offset + 1)};
}

} // namespace varnel::v3
