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
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    if (!regular)
        return S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file";
    return {};
}

} // namespace varnel
