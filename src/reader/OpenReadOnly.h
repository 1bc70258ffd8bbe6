#pragma once
// The one way the readers open the source file, and read from it at an offset.
#include <cstdint>
#include <string>

namespace varnel {

// Read-only descriptor for path, or -1. Non-blocking, so that a FIFO or device picked by mistake never
// hangs the open (regular files ignore the flag); close-on-exec.
int OpenReadOnly(const std::string& path);
// The system's reason why path cannot be read as a source ("Permission denied", "No such file or
// directory", "Is a directory", ...); empty when it can be opened.
std::string OpenFailureReason(const std::string& path);
// Exactly count bytes at offset of fd into dest (positioned: no shared file position, so threads may
// read side by side); false on a short read (the file shrank, or the end of the file).
bool ReadExactlyAt(int fd, std::uint64_t offset, void* dest, std::uint32_t count);

} // namespace varnel
