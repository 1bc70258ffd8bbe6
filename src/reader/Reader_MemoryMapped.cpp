/*
 * Maps the source read-only and keeps the descriptor beside the mapping. Read copies from the
 * mapping at the shared position, while ReadAt reads through the descriptor with pread. Open
 * replaces an earlier mapping only once the new one exists, and the destructor releases both.
 */
#include "reader/Reader.h"
#include "reader/OpenReadOnly.h"

#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnel {

Reader_MemoryMapped::~Reader_MemoryMapped()
{
    if (m_pView)
        ::munmap(m_pView, m_nViewSize);
    if (m_nFd >= 0)
        ::close(m_nFd);
}

// Maps the whole file read-only; the descriptor stays open for the reads that bypass the mapping.
bool Reader_MemoryMapped::Open(std::string path, std::uint32_t)
{
    const int fd = OpenReadOnly(path);
    if (fd < 0)
        return false;
    struct stat st{};
    // Empty files are refused, because a mapping of zero length cannot be made.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0)
    {
        ::close(fd);
        return false;
    }
    const std::size_t size = static_cast<std::size_t>(st.st_size);
    void* view = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (view == MAP_FAILED)
    {
        ::close(fd);
        return false;
    }
    // On a reopen, the old mapping and descriptor are released only now that the new mapping has
    // succeeded.
    if (m_pView)
        ::munmap(m_pView, m_nViewSize);
    if (m_nFd >= 0)
        ::close(m_nFd);
    m_nFd = fd;
    ::madvise(view, size, MADV_SEQUENTIAL);
    m_pView = static_cast<std::uint8_t*>(view);
    m_nViewSize = size;
    m_nFileSize = size;
    m_nPosition = 0;
    m_strPath = std::move(path);
    return true;
}

bool Reader_MemoryMapped::ReadAt(std::uint64_t offset, void* dest, std::uint32_t count)
{
    if (!m_pView || offset > m_nFileSize || count > m_nFileSize - offset)
        return false;
    // The mapping pointer stands for "opened", so an unopened reader fails before pread is
    // reached.
    return ReadExactlyAt(m_nFd, offset, dest, count);
}

bool Reader_MemoryMapped::Read(void* dest, std::uint32_t count)
{
    if (!m_pView || m_nPosition > m_nFileSize || count > m_nFileSize - m_nPosition)
        return false;
    std::memcpy(dest, m_pView + m_nPosition, count);
    m_nPosition += count;
    return true;
}

bool Reader_MemoryMapped::Seek(std::uint64_t offset, std::int64_t)
{
    if (!m_pView || offset >= m_nFileSize)
        return false;
    m_nPosition = offset;
    return true;
}

} // namespace varnel
