/*
 * Implements the page-layout helpers declared in PageGeometry.h. ReadBtreePageHeader takes the 12
 * header bytes of a page, skipping the database header on page 1. ReadCellPointers then uses that
 * header's type and cell count to locate and read the page's cell pointer array.
 */
#include "engine/v3/PageGeometry.h"

namespace varnel {

using namespace sqlite3fmt;

std::uint32_t PageGeometry::CellPointerArrayOffset(std::uint64_t page, std::uint8_t type)
{
    // Interior headers are longer because they carry the right-child pointer. Page 1 adds the
    // database header in front, so its array starts past both.
    return BtreeHeaderOffset(page) + (IsInteriorPageType(type) ? kInteriorHeaderSize : kLeafHeaderSize);
}

bool IsInteriorPageType(std::uint8_t type) { return type == kPageInteriorIndex || type == kPageInteriorTable; }

bool IsKnownPageType(std::uint8_t type)
{
    switch (type)
    {
    case 0: case 1: case 3: case 4: // overflow, freelist and pointer-map pages
    case kPageInteriorIndex: case kPageInteriorTable: case kPageLeafIndex: case kPageLeafTable:
        return true;
    default:
        return false;
    }
}

// b must hold the 12 bytes read by ReadBtreePageHeader. rightChild is filled for every type but
// means something only on interior pages, since on a leaf those bytes already belong to the cell
// pointer array.
BtreePageHeader ParseBtreePageHeader(const std::uint8_t* b)
{
    BtreePageHeader h;
    h.type = b[0];
    h.firstFreeblock = ReadBe16(b + 1);
    h.cellCount = ReadBe16(b + 3);
    h.contentStart = ReadBe16(b + 5);
    h.fragmentedBytes = b[7];
    h.rightChild = ReadBe32(b + 8);
    return h;
}

bool ReadBtreePageHeader(const SourceBytes& src, const PageGeometry& geometry, std::uint64_t page,
                         BtreePageHeader& header)
{
    if (!geometry.IsValidPage(page))
        return false;
    std::uint8_t bytes[kBtreeHeaderBytesRead];
    if (!src.Read(geometry.PageStart(page) + PageGeometry::BtreeHeaderOffset(page), bytes, sizeof bytes))
        return false;
    header = ParseBtreePageHeader(bytes);
    return true;
}

// offsets is cleared first, so on a false return it is always empty. A zero cell count returns
// true with no read.
bool ReadCellPointers(const SourceBytes& src, const PageGeometry& geometry, std::uint64_t page,
                      const BtreePageHeader& header, std::vector<std::uint16_t>& offsets, bool* truncated)
{
    offsets.clear();
    if (truncated)
        *truncated = false;
    if (!geometry.IsValidPage(page))
        return false;
    const std::uint32_t arrayOffset = PageGeometry::CellPointerArrayOffset(page, header.type);
    // This guard keeps the subtraction below from wrapping around when the array would start
    // outside the page.
    if (arrayOffset >= geometry.pageSize)
        return false;
    std::uint32_t count = header.cellCount;
    // Worked case: pageSize 4096 on a leaf page other than page 1 gives arrayOffset 8 and room
    // (4096-8)/2 = 2044. A damaged cellCount of 65535 is cut to 2044, and truncated is set.
    const std::uint32_t room = (geometry.pageSize - arrayOffset) / kCellPointerSize;
    if (count > room)
    {
        count = room;
        if (truncated)
            *truncated = true;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count) * kCellPointerSize);
    if (count > 0 && !src.Read(geometry.PageStart(page) + arrayOffset, bytes.data(),
                               static_cast<std::uint32_t>(bytes.size())))
        return false;
    offsets.resize(count);
    for (std::uint32_t i = 0; i < count; ++i)
        offsets[i] = ReadBe16(bytes.data() + i * kCellPointerSize);
    return true;
}

} // namespace varnel
