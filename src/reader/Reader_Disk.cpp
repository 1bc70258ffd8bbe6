#include "reader/Reader.h"
#include "reader/OpenReadOnly.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnel {

Reader_Disk::~Reader_Disk() { Close(); }

// Keeps a read-only descriptor on a regular file; refuses paths at or above the platform's path limit.
bool Reader_Disk::Open(std::string path, std::uint32_t)
{
    if (path.size() >= kDiskReaderPathLimit)
        return false;
    const int fd = OpenReadOnly(path);
    if (fd < 0)
        return false;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        ::close(fd);
        return false;
    }
    Close();
    m_nFd = fd;
    m_nFileSize = static_cast<std::uint64_t>(st.st_size);
    m_nPosition = 0;
    m_strPath = std::move(path);
    return true;
}

// Exactly count bytes from the position; a short read (file shrank, end of file) fails and the
// position stays.
bool Reader_Disk::Read(void* dest, std::uint32_t count)
{
    if (m_nFd < 0 || m_nPosition > m_nFileSize || count > m_nFileSize - m_nPosition)
        return false;
    if (!ReadExactlyAt(m_nFd, m_nPosition, dest, count))
        return false;
    m_nPosition += count;
    return true;
}

bool Reader_Disk::ReadAt(std::uint64_t offset, void* dest, std::uint32_t count)
{
    if (m_nFd < 0 || offset > m_nFileSize || count > m_nFileSize - offset)
        return false;
    return ReadExactlyAt(m_nFd, offset, dest, count);
}

bool Reader_Disk::Seek(std::uint64_t offset, std::int64_t)
{
    if (m_nFd < 0 || offset >= m_nFileSize)
        return false;
    m_nPosition = offset;
    return true;
}

std::uint64_t Reader_Disk::Close()
{
    if (m_nFd >= 0)
    {
        ::close(m_nFd);
        m_nFd = -1;
    }
    return 0;
}

} // namespace varnel
