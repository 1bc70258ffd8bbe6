#pragma once
// The page layer of the SQLite 3 decoder: where the pages lie in the source file (PageGeometry) and the
// one way to get a page's bytes (PageSource), straight out of the reader's in-memory view when it has
// one (no copy, no virtual call per read), else copied into a caller's buffer with one read per page.
// Every page number is checked against the page count, every read against the file.
#include "engine/v3/Sqlite3Format.h"
#include "reader/Reader.h"

#include <cstdint>
#include <vector>

namespace varnel::v3 {

enum class TextEncoding { Utf8, Utf16le, Utf16be };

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
};

// A page size the format allows (the header's 1 standing for 65536 is not one: callers convert it).
constexpr bool IsPageSizeAllowed(std::uint64_t pageSize)
{
    return pageSize >= sqlite3fmt::kMinPageSize && pageSize <= sqlite3fmt::kMaxPageSize &&
           pageSize % sqlite3fmt::kPageSizeStep == 0;
}

class PageSource
{
public:
    // pageSize 1 stands for 65536, as in the database header. pageCount bounds every page number (cut to
    // the whole pages the file holds). usableSize: the usable bytes per page the scan settled on
    // (inferred when the header is gone); 0 reads them from the header's reserved bytes.
    PageSource(Reader& reader, std::uint64_t headerOffset, std::uint64_t pageSize, std::uint64_t pageCount,
               std::uint64_t usableSize = 0);
    // Pages exactly as geometry says (a scan that settled the usable size itself); the page count is
    // still cut to the whole pages the file holds.
    PageSource(Reader& reader, const PageGeometry& geometry);

    bool IsValid() const { return m_geometry.pageSize != 0; }
    std::uint32_t PageSize() const { return m_geometry.pageSize; }
    // Page size minus the reserved bytes of the database header (the whole page when that field is
    // unreadable or leaves less than the format's minimum).
    std::uint32_t UsableSize() const { return m_geometry.usableSize; }
    std::uint64_t PageCount() const { return m_geometry.pageCount; }
    const PageGeometry& Geometry() const { return m_geometry; }
    std::uint64_t FileSize() const { return m_reader.FileSize(); }
    // Text encoding field of the database header; 0 when it cannot be read.
    std::uint32_t HeaderTextEncoding() const { return m_nHeaderEncoding; }

    // True when page lies in 1..page count (and so wholly inside the file).
    bool Contains(std::uint64_t page) const { return m_geometry.IsValidPage(page); }
    // The page's bytes (PageSize() of them), or null when the page is not wholly inside the file. The
    // pointer stays valid until buffer is used again.
    const std::uint8_t* Page(std::uint64_t page, std::vector<std::uint8_t>& buffer);
    // count pages from first, back to back, for a pass over every page (a mapped file is read through
    // its file into buffer, not through the mapping); null when any of them is not wholly in the file.
    const std::uint8_t* PagesForPass(std::uint64_t first, std::uint64_t count, std::vector<std::uint8_t>& buffer);

private:
    Reader& m_reader;
    const std::uint8_t* m_pView = nullptr;
    PageGeometry m_geometry;
    std::uint32_t m_nHeaderEncoding = 0;
};

// Offset of the B-tree page header within a page: page 1 carries the database header first.
inline std::uint32_t BtreeHeaderOffset(std::uint64_t page)
{
    return page == sqlite3fmt::kSchemaRootPage ? sqlite3fmt::kHeaderSize : 0;
}

// The decoder's files name the overflow pointer unqualified, beside the record layer's names.
using sqlite3fmt::kOverflowPointerSize;

} // namespace varnel::v3
