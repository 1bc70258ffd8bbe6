/*
 * Wraps a file descriptor in a std::ostream. ExportFile owns the descriptor, and its Buffer
 * collects output in a 64 KiB array that Flush hands to ::write. Buffer keeps the first write
 * error in m_nErrno and writes nothing after it, so Close can report a failure from any earlier
 * write. CreateIn opens a name relative to a folder descriptor with O_NOFOLLOW, while Create opens
 * a path as given.
 */
#include "engine/export/ExportFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace varnel {

namespace {
constexpr std::size_t kBufferBytes = 1 << 16;
constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
constexpr mode_t kFileMode = 0666; // narrowed by the umask
} // namespace

ExportFile::Buffer::Buffer(int fd) : m_nFd(fd), m_vBuffer(kBufferBytes)
{
    setp(m_vBuffer.data(), m_vBuffer.data() + m_vBuffer.size());
}

bool ExportFile::Buffer::Flush()
{
    const char* data = pbase();
    std::size_t left = static_cast<std::size_t>(pptr() - pbase());
    // Loops because write may take only part of the bytes. After EINTR the same call is retried,
    // and a zero return counts as EIO so the loop cannot spin.
    while (left > 0 && m_nErrno == 0)
    {
        const ssize_t written = ::write(m_nFd, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
        {
            m_nErrno = written < 0 ? errno : EIO;
            break;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    // The put area is reset even after a failure, so later output still lands in the buffer and
    // the next Flush drops it.
    setp(m_vBuffer.data(), m_vBuffer.data() + m_vBuffer.size());
    return m_nErrno == 0;
}

ExportFile::Buffer::int_type ExportFile::Buffer::overflow(int_type c)
{
    if (!Flush())
        return traits_type::eof();
    // After the flush the put area is empty, so c fits; eof asks only for a flush.
    if (!traits_type::eq_int_type(c, traits_type::eof()))
    {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

int ExportFile::Buffer::sync() { return Flush() ? 0 : -1; }

ExportFile::ExportFile(int fd) : m_nFd(fd), m_buffer(fd), m_stream(&m_buffer) {}

ExportFile::~ExportFile()
{
    if (m_nFd >= 0)
        ::close(m_nFd);
}

std::unique_ptr<ExportFile> ExportFile::CreateIn(int folderFd, const std::string& name, std::string& error)
{
    const int fd = ::openat(folderFd, name.c_str(), kCreateFlags | O_NOFOLLOW, kFileMode);
    if (fd < 0)
    {
        error = name + ": " + std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<ExportFile>(new ExportFile(fd));
}

std::unique_ptr<ExportFile> ExportFile::Create(const std::string& path, std::string& error)
{
    const int fd = ::open(path.c_str(), kCreateFlags, kFileMode);
    if (fd < 0)
    {
        error = path + ": " + std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<ExportFile>(new ExportFile(fd));
}

bool ExportFile::Close(std::string& error)
{
    m_stream.flush();
    // Errors are seen only here, since the destructor just closes. A close failure counts only
    // when the writes succeeded, so the first error is the one reported.
    bool ok = m_buffer.Flush() && m_stream.good();
    int code = m_buffer.Errno();
    if (::close(m_nFd) != 0 && ok)
    {
        ok = false;
        code = errno;
    }
    // Marks the descriptor closed so the destructor does not close it a second time.
    m_nFd = -1;
    if (!ok)
        error = std::strerror(code != 0 ? code : EIO);
    return ok;
}

} // namespace varnel
