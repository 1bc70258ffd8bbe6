#pragma once
// The one way the readers open the source file.
#include <string>

namespace varnel {

// Read-only descriptor for path, or -1. Non-blocking, so that a FIFO or device picked by mistake never
// hangs the open (regular files ignore the flag); close-on-exec.
int OpenReadOnly(const std::string& path);
// The system's reason why path cannot be read as a source ("Permission denied", "No such file or
// directory", "Is a directory", ...); empty when it can be opened.
std::string OpenFailureReason(const std::string& path);

} // namespace varnel
