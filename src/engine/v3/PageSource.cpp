#include "engine/v3/PageSource.h"

#include "engine/v3/BigEndian.h"
#include "engine/v3/DatabaseHeader.h"

namespace varnel::v3 {

PageSource::PageSource(Reader& reader, std::uint64_t headerOffset, std::uint64_t pageSize,
                       std::uint64_t pageCount, std::uint64_t usableSize)
    : m_reader(reader), m_pView(reader.View()), m_nHeaderOffset(headerOffset)
{
    if (pageSize == 1)
        pageSize = kMaxPageSize;
    if (pageSize < kMinPageSize || pageSize > kMaxPageSize)
        return;
    m_nPageSize = static_cast<std::uint32_t>(pageSize);
    m_nUsableSize = m_nPageSize;
    const std::uint64_t size = reader.FileSize();
    const std::uint64_t wholePages = size > headerOffset ? (size - headerOffset) / m_nPageSize : 0;
    m_nPageCount = pageCount < wholePages ? pageCount : wholePages;

    std::uint8_t header[kDatabaseHeaderSize];
    if (reader.ReadAt(headerOffset, header, sizeof header) && HeaderMagicMatches(header))
    {
        const std::uint32_t reserved = header[kHeaderReservedBytesOffset];
        if (m_nPageSize - reserved >= kMinUsableSize)
            m_nUsableSize = m_nPageSize - reserved;
        m_nHeaderEncoding = ReadU32(header + kHeaderTextEncodingOffset);
    }
    if (usableSize >= kMinUsableSize && usableSize <= m_nPageSize)
        m_nUsableSize = static_cast<std::uint32_t>(usableSize);
}

bool PageSource::Contains(std::uint64_t page) const { return page >= 1 && page <= m_nPageCount; }

const std::uint8_t* PageSource::Page(std::uint64_t page, std::vector<std::uint8_t>& buffer)
{
    if (!Contains(page))
        return nullptr;
    const std::uint64_t offset = m_nHeaderOffset + (page - 1) * m_nPageSize;
    if (m_pView)
        return m_pView + offset;
    buffer.resize(m_nPageSize);
    if (!m_reader.ReadAt(offset, buffer.data(), m_nPageSize))
        return nullptr;
    return buffer.data();
}

} // namespace varnel::v3
