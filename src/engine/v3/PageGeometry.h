#pragma once
// Where the pages of a SQLite 3 database lie in the source file, and the reads of a page's B-tree
// header and cell pointer array. Shared by the scan and the record recovery.
#include "engine/BtreePageHeader.h"
#include "engine/v3/Sqlite3Format.h"
#include "engine/v3/SourceBytes.h"

#include <cstdint>
#include <vector>

namespace varnel {

struct PageGeometry
{
    std::uint64_t baseOffset = 0; // file position of the database header = first byte of page 1
    std::uint32_t pageSize = 0;   // 512 .. 65536
    std::uint32_t usableSize = 0; // page size less the reserved bytes at the end of each page
    std::uint64_t pageCount = 0;  // whole pages from baseOffset to the end of the file

    // A page number taken from the file may be used only when this holds (1 .. pageCount).
    bool IsValidPage(std::uint64_t page) const { return page >= 1 && page <= pageCount; }
    // File position of the first byte of page (1-based); page must be valid.
    std::uint64_t PageStart(std::uint64_t page) const { return baseOffset + (page - 1) * pageSize; }
    // Offset of the B-tree header inside the page: page 1 carries the database header first.
    static std::uint32_t BtreeHeaderOffset(std::uint64_t page)
    {
        return page == sqlite3fmt::kSchemaRootPage ? sqlite3fmt::kHeaderSize : 0;
    }
    // Offset of the cell pointer array inside the page, for a page of that type.
    static std::uint32_t CellPointerArrayOffset(std::uint64_t page, std::uint8_t type);
};

bool IsInteriorPageType(std::uint8_t type);
// The first bytes a page may start with: B-tree types and the small values that overflow, freelist
// and pointer-map pages begin with.
bool IsKnownPageType(std::uint8_t type);
// The 12 bytes at the start of a B-tree page, big-endian fields converted.
BtreePageHeader ParseBtreePageHeader(const std::uint8_t* bytes);

// Reads the 12 header bytes of page (page 1: behind the database header). Trusts nothing: false when
// the page is not valid or the bytes lie outside the file.
bool ReadBtreePageHeader(const SourceBytes& src, const PageGeometry& geometry, std::uint64_t page,
                         BtreePageHeader& header);

// Reads the cell pointer array of page as described by header. The count is cut to what fits inside
// the page (truncated is set then); every offset is returned as stored, unchecked.
bool ReadCellPointers(const SourceBytes& src, const PageGeometry& geometry, std::uint64_t page,
                      const BtreePageHeader& header, std::vector<std::uint16_t>& offsets, bool* truncated = nullptr);

} // namespace varnel
