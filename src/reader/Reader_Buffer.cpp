/*
 * Holds the whole source in one heap block: Open reads all of it, and Read, ReadAt and Seek then
 * serve from that block alone, with no descriptor kept. The block, size and path are set only
 * after every byte has arrived, so a failed Open leaves any earlier ones in place.
 */
#include "reader/Reader.h"
#include "reader/OpenReadOnly.h"

#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace varnel {

// Loads the whole file (1 byte .. kBufferReaderLimit - 1) into one block.
bool Reader_Buffer::Open(std::string path, std::uint32_t)
{
    const int fd = OpenReadOnly(path);
    if (fd < 0)
        return false;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
        static_cast<std::uint64_t>(st.st_size) >= kBufferReaderLimit)
    {
        ::close(fd);
        return false;
    }
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    // The nothrow allocation turns a lack of memory into a failed Open, so CreateSourceReader
    // moves on to the next kind.
    std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[size]);
    if (!block)
    {
        ::close(fd);
        return false;
    }
    std::uint64_t done = 0;
    while (done < size)
    {
        const ssize_t got = ::pread(fd, block.get() + done, size - done, static_cast<off_t>(done));
        // An error or an early end stops the loop, and the size check below then rejects the
        // partial block.
        if (got <= 0)
            break;
        done += static_cast<std::uint64_t>(got);
    }
    ::close(fd);
    if (done != size)
        return false;
    m_pData = std::move(block);
    m_nFileSize = size;
    m_nPosition = 0;
    m_strPath = std::move(path);
    return true;
}

bool Reader_Buffer::ReadAt(std::uint64_t offset, void* dest, std::uint32_t count)
{
    if (!m_pData || offset > m_nFileSize || count > m_nFileSize - offset)
        return false;
    // A zero count copies nothing, so an offset equal to the size succeeds.
    if (count > 0)
        std::memcpy(dest, m_pData.get() + offset, count);
    return true;
}

bool Reader_Buffer::Read(void* dest, std::uint32_t count)
{
    if (!m_pData || m_nPosition > m_nFileSize || count > m_nFileSize - m_nPosition)
        return false;
    std::memcpy(dest, m_pData.get() + m_nPosition, count);
    m_nPosition += count;
    return true;
}

bool Reader_Buffer::Seek(std::uint64_t offset, std::int64_t)
{
    // Only offsets inside the data are accepted, so Seek never leaves the position at the end.
    if (!m_pData || offset >= m_nFileSize)
        return false;
    m_nPosition = offset;
    return true;
}

} // namespace varnel
