/*
 * Opens the source through one helper and turns a failed or unusable open into the system's
 * message. OpenFailureReason repeats the open only to learn why, closing the descriptor before
 * returning. ReadExactlyAt loops over pread until the count is met, so a partial read carries on
 * where it stopped.
 */
#include "reader/OpenReadOnly.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnel {

int OpenReadOnly(const std::string& path)
{
    return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

std::string OpenFailureReason(const std::string& path)
{
    const int fd = OpenReadOnly(path);
    if (fd < 0)
        return std::strerror(errno);
    struct stat st{};
    // A failed fstat also counts as not regular; st then stays zeroed, so S_ISDIR is false and the
    // generic text is returned.
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    if (!regular)
        return S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file";
    return {};
}

bool ReadExactlyAt(int fd, std::uint64_t offset, void* dest, std::uint32_t count)
{
    auto* out = static_cast<unsigned char*>(dest);
    std::uint32_t done = 0;
    while (done < count)
    {
        const ssize_t got = ::pread(fd, out + done, count - done, static_cast<off_t>(offset + done));
        // An interrupted call is retried with the same remaining count; 0 (end of file) or any
        // other error gives false.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<std::uint32_t>(got);
    }
    return true;
}

} // namespace varnel
