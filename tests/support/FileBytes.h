#pragma once
// Whole-file reads and writes for tests that damage fixtures.
#include <string>

namespace varnel::test {

std::string ReadFileBytes(const std::string& path); // throws when the file cannot be read
void WriteFileBytes(const std::string& path, const std::string& bytes);

} // namespace varnel::test
