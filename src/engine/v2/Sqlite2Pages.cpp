/*
 * Reads 1024-byte pages of a SQLite 2.1 database that starts at a banner offset inside a file, and
 * parses page headers, cell headers, a page's cell chain and a cell's payload with its overflow
 * pages. Every parser works on a PageImage from ReadPage and checks offsets against the image's
 * real size. Each chain is bounded by a seen set or a count, so damaged data ends the parse
 * instead of looping.
 */
#include "engine/v2/Sqlite2Pages.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

namespace varnel::v2 {

Sqlite2Pages::Sqlite2Pages(Reader& reader, std::uint64_t bannerOffset)
    : m_reader(reader), m_nBannerOffset(bannerOffset)
{
    const std::uint64_t size = reader.FileSize();
    m_nDatabaseBytes = size > bannerOffset ? size - bannerOffset : 0;
    // Rounds up so a cut last page still counts: 2100 database bytes give 3 pages, the last
    // holding 52 bytes.
    const std::uint64_t pages = (m_nDatabaseBytes + kPageSize - 1) / kPageSize;
    m_nPageCount = static_cast<std::uint32_t>(std::min<std::uint64_t>(pages, std::numeric_limits<std::uint32_t>::max()));
}

bool Sqlite2Pages::ReadPage(std::uint32_t page, PageImage& out) const
{
    // Cleared first so a failed read leaves number 0, which callers compare against a page number
    // to decide whether to read again.
    out.number = 0;
    out.size = 0;
    if (!HasPage(page))
        return false;
    const std::uint64_t start = static_cast<std::uint64_t>(page - 1) * kPageSize;
    const auto size = static_cast<std::uint32_t>(std::min<std::uint64_t>(kPageSize, m_nDatabaseBytes - start));
    // The image may still hold an earlier page; zeroing keeps its tail past the file's end at
    // zero.
    if (size < kPageSize)
        out.bytes.fill(0);
    if (!m_reader.ReadAt(m_nBannerOffset + start, out.bytes.data(), size))
        return false;
    out.number = page;
    out.size = size;
    return true;
}

bool ReadPageHeader(const PageImage& page, PageHeader& out)
{
    if (page.size < kPageHeaderSize)
        return false;
    const std::uint8_t* p = page.bytes.data();
    out.rightChild = LoadU32(p + kRightChildField);
    out.firstCell = LoadU16(p + kFirstCellField);
    out.firstFree = LoadU16(p + kFirstFreeField);
    return true;
}

bool ReadCellHeader(const PageImage& page, std::uint32_t offset, CellHeader& out)
{
    if (offset < kPageHeaderSize || offset + kMinCellSize > page.size)
        return false;
    const std::uint8_t* p = page.bytes.data() + offset;
    out.leftChild = LoadU32(p + kLeftChildField);
    // The key size is the low 16 bits plus a high byte times 65536: low 0x0010 with high byte 1
    // gives 65552.
    out.keySize = LoadU16(p + kKeySizeField) + (static_cast<std::uint32_t>(p[kKeySizeHighField]) << 16);
    out.nextCell = LoadU16(p + kNextCellField);
    out.dataSize = LoadU16(p + kDataSizeField) + (static_cast<std::uint32_t>(p[kDataSizeHighField]) << 16);
    return true;
}

CellChain ReadCellChain(const PageImage& page)
{
    CellChain chain;
    PageHeader header;
    if (!ReadPageHeader(page, header))
        return chain;
    std::array<bool, kPageSize> seen{};
    std::uint32_t offset = header.firstCell;
    CellHeader cell;
    while (offset != 0)
    {
        // Stops at an offset outside the page, one met before, the 63-cell limit, or a header that
        // does not fit the real bytes.
        if (offset >= kPageSize || seen[offset] || chain.offsets.size() >= kMaxCellsPerPage ||
            !ReadCellHeader(page, offset, cell))
        {
            chain.broken = true;
            chain.brokenAt = offset;
            break;
        }
        seen[offset] = true;
        chain.offsets.push_back(static_cast<std::uint16_t>(offset));
        offset = cell.nextCell;
    }
    return chain;
}

Payload ReadCellPayload(const Sqlite2Pages& pages, const PageImage& page, std::uint32_t offset,
                        const CellHeader& header)
{
    Payload payload;
    // The key is counted as the fixed 4-byte row key whatever keySize says.
    const std::uint64_t total = static_cast<std::uint64_t>(kRowKeySize) + header.dataSize;
    const std::uint32_t start = offset + kCellHeaderSize;
    if (start > page.size)
        return payload;
    // dataSize 300 gives total 304: 236 bytes stay in the cell and 68 come from overflow; dataSize
    // 100 gives 104, all local and complete.
    const std::uint64_t local = std::min<std::uint64_t>(total, kMaxLocalPayload);
    const auto inPage = static_cast<std::uint32_t>(std::min<std::uint64_t>(local, page.size - start));
    payload.bytes.assign(reinterpret_cast<const char*>(page.bytes.data() + start), inPage);
    // The page ended inside the local part, so no overflow link can be read.
    if (inPage < local)
        return payload;
    if (total == local)
    {
        payload.complete = true;
        return payload;
    }

    const std::uint32_t link = start + kMaxLocalPayload;
    if (link + kOverflowLinkSize > page.size)
        return payload;
    std::uint32_t next = LoadU32(page.bytes.data() + link);
    std::unordered_set<std::uint32_t> chain;
    PageImage overflow;
    while (payload.bytes.size() < total)
    {
        // Ends short on a zero link, a page already in this chain, an unreadable page or one with
        // no payload bytes.
        if (next == 0 || !chain.insert(next).second || !pages.ReadPage(next, overflow) ||
            overflow.size <= kOverflowLinkSize)
            return payload;
        const std::uint64_t want = std::min<std::uint64_t>(total - payload.bytes.size(), kOverflowPayloadSize);
        const auto have = static_cast<std::uint32_t>(std::min<std::uint64_t>(want, overflow.size - kOverflowLinkSize));
        payload.bytes.append(reinterpret_cast<const char*>(overflow.bytes.data() + kOverflowLinkSize), have);
        if (have < want)
            return payload;
        // Each overflow page starts with the next page's number.
        next = LoadU32(overflow.bytes.data());
    }
    payload.complete = true;
    return payload;
}

} // namespace varnel::v2
