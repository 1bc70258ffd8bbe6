/*
 * Presents the consistent database state as one byte range. The constructor fixes its size from
 * the header offset and page count. Read and ReadAt check bounds against that size and hand the
 * work to CopyRange, which walks the range page by page. Each piece comes from the companion when
 * the page map names its page, and from the source otherwise. Read advances the shared position
 * and ReadAt leaves it alone. ReadVersion skips the map and reads one listed copy straight from
 * the companion.
 */
#include "reader/OverlayReader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace varnel {

OverlayReader::OverlayReader(std::unique_ptr<Reader> source, std::unique_ptr<Reader> companion,
                             std::uint64_t headerOffset, std::uint32_t pageSize, std::uint64_t databasePages,
                             PageMap pages, std::vector<PageVersion> versions)
    : m_pSource(std::move(source)), m_pCompanion(std::move(companion)), m_nHeaderOffset(headerOffset),
      m_nPageSize(pageSize), m_nDatabasePages(databasePages), m_mapPages(std::move(pages)),
      m_vVersions(std::move(versions))
{
    m_strPath = m_pSource->Path();
    // Example: header offset 100, page size 4096 and 3 pages give 100 + 12288 = 12388 bytes,
    // whatever the source's own size.
    m_nFileSize = m_nHeaderOffset + m_nDatabasePages * m_nPageSize;
}

bool OverlayReader::Seek(std::uint64_t offset, std::int64_t)
{
    if (offset >= m_nFileSize)
        return false;
    m_nPosition = offset;
    return true;
}

bool OverlayReader::Read(void* dest, std::uint32_t count)
{
    // The count is compared with the room left rather than added to the position, so position +
    // count cannot overflow.
    if (m_nPosition > m_nFileSize || count > m_nFileSize - m_nPosition)
        return false;
    if (!CopyRange(m_nPosition, static_cast<std::uint8_t*>(dest), count))
        return false;
    m_nPosition += count;
    return true;
}

bool OverlayReader::ReadAt(std::uint64_t offset, void* dest, std::uint32_t count)
{
    if (offset > m_nFileSize || count > m_nFileSize - offset)
        return false;
    return CopyRange(offset, static_cast<std::uint8_t*>(dest), count);
}

bool OverlayReader::CopyRange(std::uint64_t offset, std::uint8_t* dest, std::uint32_t count) const
{
    const std::uint64_t sourceSize = m_pSource->FileSize();
    while (count > 0)
    {
        std::uint32_t piece = count;
        bool fromCompanion = false;
        std::uint64_t companionAt = 0;
        // Bytes before the header offset belong to no page: they come from the source in one piece
        // that ends at the header offset.
        if (offset >= m_nHeaderOffset)
        {
            const std::uint64_t relative = offset - m_nHeaderOffset;
            // Pages are 1-based. With header offset 100 and page size 4096, offset 4200 gives
            // relative 4100, page 2 and inPage 4, and the piece is at most 4092 bytes, so it never
            // crosses into page 3.
            const std::uint64_t page = relative / m_nPageSize + 1;
            const std::uint32_t inPage = static_cast<std::uint32_t>(relative % m_nPageSize);
            piece = std::min(count, m_nPageSize - inPage);
            // A page number above 32 bits cannot be a key of the map, so its bytes fall to the
            // source.
            const auto it = page <= UINT32_MAX ? m_mapPages.find(static_cast<std::uint32_t>(page)) : m_mapPages.end();
            if (it != m_mapPages.end())
            {
                fromCompanion = true;
                companionAt = it->second + inPage;
            }
        }
        else
            piece = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, m_nHeaderOffset - offset));

        if (fromCompanion)
        {
            if (!m_pCompanion->ReadAt(companionAt, dest, piece))
                return false;
        }
        else
        {
            // What the source has of the piece; past its end the consistent state reads zeros.
            const std::uint32_t present =
                offset < sourceSize ? static_cast<std::uint32_t>(std::min<std::uint64_t>(piece, sourceSize - offset)) : 0;
            if (present > 0 && !m_pSource->ReadAt(offset, dest, present))
                return false;
            // The part past the source's end is zero-filled; present is 0 when the whole piece
            // lies past it.
            std::memset(dest + present, 0, piece - present);
        }
        offset += piece;
        dest += piece;
        count -= piece;
    }
    return true;
}

bool OverlayReader::ReadVersion(const PageVersion& version, void* dest) const
{
    // Reads the copy at its recorded offset, whether or not it is the current one.
    return m_pCompanion->ReadAt(version.offset, dest, m_nPageSize);
}

} // namespace varnel
