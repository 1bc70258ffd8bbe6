#pragma once
#include "engine/v3/Sqlite3Format.h"

#include <cstdint>

namespace varnel {

// The 12 bytes at the start of a SQLite 3 B-tree page, multi-byte fields converted to host order.
struct BtreePageHeader
{
    std::uint8_t type = 0;            // 2 interior index, 5 interior table, 10 leaf index, 13 leaf table
    std::uint16_t firstFreeblock = 0; // page offset of the first freeblock, 0 = none
    std::uint16_t cellCount = 0;
    std::uint16_t contentStart = 0;   // start of the cell content area
    std::uint8_t fragmentedBytes = 0;
    std::uint32_t rightChild = 0;     // right-most child (interior pages); read for every page
};

using sqlite3fmt::kPageInteriorIndex;
using sqlite3fmt::kPageInteriorTable;
using sqlite3fmt::kPageLeafIndex;
using sqlite3fmt::kPageLeafTable;

} // namespace varnel
