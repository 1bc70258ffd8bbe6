#pragma once
// Whole pages of the source database, read through the host's reader: straight out of the reader's
// in-memory view when it has one (no copy, no virtual call per read), else copied into a caller's
// buffer with one read per page. Also the geometry the record decoder needs from the database header.
#include "reader/Reader.h"

#include <cstdint>
#include <vector>

namespace varnel::v3 {

inline constexpr std::uint32_t kDatabaseHeaderSize = 100;
inline constexpr std::uint32_t kHeaderReservedBytesOffset = 20; // bytes reserved at the end of each page
inline constexpr std::uint32_t kHeaderTextEncodingOffset = 56;  // 1 UTF-8, 2 UTF-16le, 3 UTF-16be
inline constexpr std::uint32_t kMinPageSize = 512;
inline constexpr std::uint32_t kMaxPageSize = 65536;
inline constexpr std::uint32_t kMinUsableSize = 480; // smallest usable size the file format allows

enum class TextEncoding { Utf8, Utf16le, Utf16be };

class PageSource
{
public:
    // pageSize 1 stands for 65536, as in the database header. pageCount bounds every page number.
    // usableSize: the usable bytes per page the scan settled on (inferred when the header is gone);
    // 0 reads them from the header.
    PageSource(Reader& reader, std::uint64_t headerOffset, std::uint64_t pageSize, std::uint64_t pageCount,
               std::uint64_t usableSize = 0);

    bool IsValid() const { return m_nPageSize != 0; }
    std::uint32_t PageSize() const { return m_nPageSize; }
    // Page size minus the reserved bytes of the database header (the whole page when that field is
    // unreadable or leaves less than the format's minimum).
    std::uint32_t UsableSize() const { return m_nUsableSize; }
    std::uint64_t PageCount() const { return m_nPageCount; }
    // Text encoding field of the database header; 0 when it cannot be read.
    std::uint32_t HeaderTextEncoding() const { return m_nHeaderEncoding; }

    // True when page lies in 1..page count and wholly inside the file.
    bool Contains(std::uint64_t page) const;
    // The page's bytes (PageSize() of them), or null when the page is not wholly inside the file. The
    // pointer stays valid until buffer is used again.
    const std::uint8_t* Page(std::uint64_t page, std::vector<std::uint8_t>& buffer);

private:
    Reader& m_reader;
    const std::uint8_t* m_pView = nullptr;
    std::uint64_t m_nHeaderOffset = 0;
    std::uint32_t m_nPageSize = 0;
    std::uint32_t m_nUsableSize = 0;
    std::uint64_t m_nPageCount = 0;
    std::uint32_t m_nHeaderEncoding = 0;
};

// Offset of the B-tree page header within a page: page 1 carries the database header first.
inline std::uint32_t BtreeHeaderOffset(std::uint64_t page) { return page == 1 ? kDatabaseHeaderSize : 0; }

} // namespace varnel::v3
