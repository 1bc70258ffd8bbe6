#pragma once
// The B-tree page layer: a page's 8- or 12-byte header and its cell pointer array, read from the page's
// bytes (PageSource). Nothing here trusts the page: counts are cut to what the page can hold.
#include "engine/BtreePageHeader.h"
#include "engine/v3/BigEndian.h"
#include "engine/v3/PageSource.h"

#include <cstdint>
#include <vector>

namespace varnel::v3 {

bool IsInteriorPageType(std::uint8_t type);
// The first bytes a page may start with: B-tree types and the small values that overflow, freelist
// and pointer-map pages begin with.
bool IsKnownPageType(std::uint8_t type);

// Offset of the cell pointer array inside page, for a page of that type.
std::uint32_t CellPointerArrayOffset(std::uint64_t page, std::uint8_t type);

// The 12 bytes at the start of a B-tree page, big-endian fields converted.
BtreePageHeader ParseBtreePageHeader(const std::uint8_t* bytes);

// The header of page (page 1: behind the database header); false when the page cannot be read.
bool ReadBtreePageHeader(PageSource& pages, std::uint64_t page, std::vector<std::uint8_t>& buffer,
                         BtreePageHeader& header);

// The cell count of a B-tree page as far as the page itself bears it out: cut to the pointers that fit
// before limit, and to those before the cell content area when the header's count runs into it (a
// raised count would read cell bytes as pointers and lose every cell of the page).
std::uint32_t ConsistentCellCount(const std::uint8_t* bytes, std::uint32_t header, std::uint32_t pointerArray,
                                  std::uint32_t limit);

// The i-th entry of the cell pointer array at pointerArray, as stored (unchecked).
inline std::uint32_t CellPointer(const std::uint8_t* bytes, std::uint32_t pointerArray, std::uint32_t i)
{
    return ReadU16(bytes + pointerArray + i * sqlite3fmt::kCellPointerSize);
}

} // namespace varnel::v3
