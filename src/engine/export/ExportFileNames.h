#pragma once
// File names made from table names, which come from a damaged file and are not to be trusted: every
// name becomes one plain file name inside the export folder. '/', '\', control characters and NUL
// become '_', as do leading dots (so no name is "." or ".." or hidden); the empty name becomes "_"; a
// long name is cut to kMaxFileStemBytes at a UTF-8 character boundary; names that clash, also in letter
// case only, are numbered ("t.csv", "t_2.csv", ...).
#include <cstddef>
#include <set>
#include <string>
#include <string_view>

namespace varnel {

inline constexpr std::size_t kMaxFileStemBytes = 100;

// The name made safe, without extension and before numbering.
std::string SafeFileStem(std::string_view name);

class ExportFileNames
{
public:
    explicit ExportFileNames(std::string extension) : m_strExtension(std::move(extension)) {}
    // A file name for name that no earlier call returned (compared without letter case).
    std::string Take(std::string_view name);

private:
    std::string m_strExtension; // with its dot
    std::set<std::string> m_setTaken; // lower-case file names
};

} // namespace varnel
