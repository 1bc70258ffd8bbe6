/*
 * Reads the header and cell pointer array of a SQLite 3 B-tree page from its raw bytes.
 * ReadBtreePageHeader fetches a page through PageSource and parses the header found at
 * BtreeHeaderOffset. ConsistentCellCount then bounds the declared cell count by what the page can
 * hold.
 */
#include "engine/v3/BtreePage.h"

#include <algorithm>

namespace varnel::v3 {

using namespace sqlite3fmt;

bool IsInteriorPageType(std::uint8_t type) { return type == kPageInteriorIndex || type == kPageInteriorTable; }

bool IsKnownPageType(std::uint8_t type)
{
    switch (type)
    {
    // These small values are accepted alongside the four B-tree type bytes.
    case 0: case 1: case 3: case 4: // overflow, freelist and pointer-map pages
    case kPageInteriorIndex: case kPageInteriorTable: case kPageLeafIndex: case kPageLeafTable:
        return true;
    default:
        return false;
    }
}

std::uint32_t CellPointerArrayOffset(std::uint64_t page, std::uint8_t type)
{
    // An interior header also carries the right-child field, so its pointer array starts further
    // in than a leaf's.
    return BtreeHeaderOffset(page) + (IsInteriorPageType(type) ? kInteriorHeaderSize : kLeafHeaderSize);
}

BtreePageHeader ParseBtreePageHeader(const std::uint8_t* b)
{
    BtreePageHeader h;
    h.type = b[0];
    h.firstFreeblock = ReadU16(b + kHeaderFirstFreeblock);
    h.cellCount = ReadU16(b + kHeaderCellCount);
    h.contentStart = ReadU16(b + kHeaderContentStart);
    h.fragmentedBytes = b[kHeaderFragmentedBytes];
    h.rightChild = ReadU32(b + kHeaderRightChild);
    return h;
}

bool ReadBtreePageHeader(PageSource& pages, std::uint64_t page, std::vector<std::uint8_t>& buffer,
                         BtreePageHeader& header)
{
    const std::uint8_t* bytes = pages.Page(page, buffer);
    if (!bytes)
        return false;
    header = ParseBtreePageHeader(bytes + BtreeHeaderOffset(page));
    return true;
}

std::uint32_t ConsistentCellCount(const std::uint8_t* bytes, std::uint32_t header, std::uint32_t pointerArray,
                                  std::uint32_t limit)
{
    if (pointerArray >= limit)
        return 0;
    // First cut: only as many 2-byte pointers as fit between the array and limit.
    std::uint32_t cells =
        std::min<std::uint32_t>(ReadU16(bytes + header + kHeaderCellCount), (limit - pointerArray) / kCellPointerSize);
    const std::uint32_t contentStart = ReadU16(bytes + header + kHeaderContentStart);
    // Second cut, applied only when contentStart lies inside the array's span. For example, with
    // pointerArray 8, limit 4096 and a count of 3000, the first cut gives 2044; a contentStart of
    // 100 then gives (100 - 8) / 2 = 46.
    if (contentStart >= pointerArray && contentStart <= limit && pointerArray + cells * kCellPointerSize > contentStart)
        cells = (contentStart - pointerArray) / kCellPointerSize;
    return cells;
}

} // namespace varnel::v3
