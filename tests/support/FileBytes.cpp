/*
 * Reads a whole file into a string through stream-buffer iterators, throwing when it cannot be
 * opened, and writes a string over a file in binary mode, truncating it first.
 */
#include "support/FileBytes.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace varnel::test {

std::string ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace varnel::test
