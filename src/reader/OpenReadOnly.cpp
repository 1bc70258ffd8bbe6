#include "reader/OpenReadOnly.h"

#include <fcntl.h>

namespace varnel {

int OpenReadOnly(const std::string& path)
{
    return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

} // namespace varnel
