/*
 * Gives page-level access to a source file holding a database. A constructor fixes the page
 * geometry, checking the page size and clipping the page count to the whole pages the file holds.
 * Page and PagesForPass then hand out bytes of one page or a run of pages, either straight from
 * the reader's view or copied into a caller's buffer.
 */
#include "engine/v3/PageSource.h"

#include "engine/v3/BigEndian.h"
#include "engine/v3/DatabaseHeader.h"

namespace varnel::v3 {

using namespace sqlite3fmt;

namespace {

// Worked case: a 10000-byte file with the header at 0 and 4096-byte pages gives 2, so the partial
// page at the end is dropped. A header offset at or past the file's end gives 0.
std::uint64_t WholePages(const Reader& reader, std::uint64_t headerOffset, std::uint32_t pageSize)
{
    const std::uint64_t size = reader.FileSize();
    return size > headerOffset ? (size - headerOffset) / pageSize : 0;
}

} // namespace

PageSource::PageSource(Reader& reader, std::uint64_t headerOffset, std::uint64_t pageSize, std::uint64_t pageCount,
                       std::uint64_t usableSize)
    : m_reader(reader), m_pView(reader.View())
{
    // In the header's page-size field, the value 1 stands for 65536.
    if (pageSize == 1)
        pageSize = kMaxPageSize;
    // On a rejected size the geometry keeps its zero defaults.
    if (!IsPageSizeAllowed(pageSize))
        return;
    m_geometry.baseOffset = headerOffset;
    m_geometry.pageSize = static_cast<std::uint32_t>(pageSize);
    m_geometry.usableSize = m_geometry.pageSize;
    const std::uint64_t wholePages = WholePages(reader, headerOffset, m_geometry.pageSize);
    // The caller's count is trusted only as far as the file really reaches.
    m_geometry.pageCount = pageCount < wholePages ? pageCount : wholePages;

    std::uint8_t header[kHeaderSize];
    if (reader.ReadAt(headerOffset, header, sizeof header) && HeaderMagicMatches(header))
    {
        // The reserved byte count comes from the header only when its magic matches. A reserve
        // that would leave fewer than kMinUsableSize bytes is ignored. Example: 4096 less 32
        // reserved gives 4064 usable bytes.
        const std::uint32_t reserved = header[kReservedBytesField];
        if (m_geometry.pageSize - reserved >= kMinUsableSize)
            m_geometry.usableSize = m_geometry.pageSize - reserved;
        m_nHeaderEncoding = ReadU32(header + kTextEncodingField);
    }
    // An in-range usableSize from the caller wins over the header's value.
    if (usableSize >= kMinUsableSize && usableSize <= m_geometry.pageSize)
        m_geometry.usableSize = static_cast<std::uint32_t>(usableSize);
}

PageSource::PageSource(Reader& reader, const PageGeometry& geometry)
    : m_reader(reader), m_pView(reader.View())
{
    // A geometry failing these checks is not taken at all.
    if (!IsPageSizeAllowed(geometry.pageSize) || geometry.usableSize < kMinUsableSize ||
        geometry.usableSize > geometry.pageSize)
        return;
    m_geometry = geometry;
    const std::uint64_t wholePages = WholePages(reader, geometry.baseOffset, geometry.pageSize);
    if (m_geometry.pageCount > wholePages)
        m_geometry.pageCount = wholePages;
    std::uint8_t field[4];
    // The encoding field is read here without the magic check the other constructor makes.
    if (reader.ReadAt(geometry.baseOffset + kTextEncodingField, field, sizeof field))
        m_nHeaderEncoding = ReadU32(field);
}

const std::uint8_t* PageSource::Page(std::uint64_t page, std::vector<std::uint8_t>& buffer)
{
    if (!Contains(page))
        return nullptr;
    const std::uint64_t offset = m_geometry.PageStart(page);
    // With a view the pointer goes straight into it and buffer is left untouched. Otherwise the
    // result points into buffer and lives only as long as buffer keeps its contents.
    if (m_pView)
        return m_pView + offset;
    buffer.resize(m_geometry.pageSize);
    if (!m_reader.ReadAt(offset, buffer.data(), m_geometry.pageSize))
        return nullptr;
    return buffer.data();
}

const std::uint8_t* PageSource::PagesForPass(std::uint64_t first, std::uint64_t count,
                                            std::vector<std::uint8_t>& buffer)
{
    if (count == 0 || !Contains(first) || !Contains(first + count - 1))
        return nullptr;
    const std::uint64_t bytes = count * m_geometry.pageSize;
    // The reader takes a 32-bit length. For example, 16 pages of 4096 bytes make 65536 bytes, well
    // within the limit.
    if (bytes > UINT32_MAX)
        return nullptr;
    return m_reader.BytesForPass(m_geometry.PageStart(first), static_cast<std::uint32_t>(bytes), buffer);
}

} // namespace varnel::v3
