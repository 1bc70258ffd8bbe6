#pragma once
// Pages, cells and payloads of a SQLite 2.1 file, read through the host's reader. Page N starts at
// (N - 1) * 1024 counted from the banner's position (a carved file has foreign bytes before it).
#include "engine/v2/Sqlite2Format.h"
#include "reader/Reader.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace varnel::v2 {

// One page copied out of the file; bytes past the file's end stay zero and are not counted in size.
struct PageImage
{
    std::uint32_t number = 0;
    std::uint32_t size = 0; // real bytes (kPageSize unless the file ends inside the page)
    std::array<std::uint8_t, kPageSize> bytes{};
};

struct PageHeader
{
    std::uint32_t rightChild = 0;
    std::uint16_t firstCell = 0;
    std::uint16_t firstFree = 0;
};

struct CellHeader
{
    std::uint32_t leftChild = 0;
    std::uint32_t keySize = 0;
    std::uint16_t nextCell = 0;
    std::uint32_t dataSize = 0; // high byte * 65536 + low 16 bits
};

class Sqlite2Pages
{
public:
    Sqlite2Pages(Reader& reader, std::uint64_t bannerOffset);

    // Pages that start inside the file; the last one may be cut short.
    std::uint32_t PageCount() const { return m_nPageCount; }
    bool HasPage(std::uint32_t page) const { return page >= 1 && page <= m_nPageCount; }
    // Bytes from the banner to the end of the file.
    std::uint64_t DatabaseBytes() const { return m_nDatabaseBytes; }

    // Copies page into out. Trusts nothing: false when the page does not start inside the file or
    // cannot be read; a page cut by the file's end is copied as far as the file goes.
    bool ReadPage(std::uint32_t page, PageImage& out) const;

private:
    Reader& m_reader;
    std::uint64_t m_nBannerOffset = 0;
    std::uint64_t m_nDatabaseBytes = 0;
    std::uint32_t m_nPageCount = 0;
};

// The 8-byte header at the start of a B-tree page; false when the page is shorter than that.
bool ReadPageHeader(const PageImage& page, PageHeader& out);

// The 12-byte cell header at offset; false unless the header and a row key lie inside the page's
// real bytes, after the page header.
bool ReadCellHeader(const PageImage& page, std::uint32_t offset, CellHeader& out);

struct CellChain
{
    std::vector<std::uint16_t> offsets; // cells in chain order, each with a readable header
    bool broken = false;                // the chain left the page, looped or outgrew the page
    std::uint32_t brokenAt = 0;         // offset where it broke
};

// Follows the page's cell chain from its first cell. Bounded: stops at an offset outside the page, a
// repeated offset, or after kMaxCellsPerPage cells.
CellChain ReadCellChain(const PageImage& page);

struct Payload
{
    std::string bytes;     // row key then data, as far as they were found
    bool complete = false; // every declared byte was found
};

// Key and data of the cell at offset: the local part, then the overflow chain up to the declared size
// (each overflow page: next page number, then up to 1020 bytes). The key is taken as the 4-byte row key.
// Stops on a page outside the file or already in this chain, and at the file's end.
Payload ReadCellPayload(const Sqlite2Pages& pages, const PageImage& page, std::uint32_t offset,
                        const CellHeader& header);

} // namespace varnel::v2
