#pragma once
// The cell count of a B-tree page as far as the page itself bears it out: cut to the pointers that fit
// before limit, and to those before the cell content area when the header's count runs into it (a
// raised count would read cell bytes as pointers and lose every cell of the page).
#include "engine/v3/BigEndian.h"
#include "engine/v3/Sqlite3Format.h"

#include <algorithm>
#include <cstdint>

namespace varnel::v3 {

inline std::uint32_t ConsistentCellCount(const std::uint8_t* bytes, std::uint32_t header, std::uint32_t pointerArray,
                                         std::uint32_t limit)
{
    constexpr std::uint32_t kContentStartField = 5;
    if (pointerArray >= limit)
        return 0;
    std::uint32_t cells = std::min<std::uint32_t>(ReadU16(bytes + header + sqlite3fmt::kHeaderCellCount),
                                                  (limit - pointerArray) / sqlite3fmt::kCellPointerSize);
    const std::uint32_t contentStart = ReadU16(bytes + header + kContentStartField);
    if (contentStart >= pointerArray && contentStart <= limit &&
        pointerArray + cells * sqlite3fmt::kCellPointerSize > contentStart)
        cells = (contentStart - pointerArray) / sqlite3fmt::kCellPointerSize;
    return cells;
}

} // namespace varnel::v3
