#pragma once
// The virtual table modules that the library writing the repaired database has built in, and the
// shadow tables each one makes for a table: "<table>_<suffix>". A virtual table of any other module
// cannot be made again there.
#include <algorithm>
#include <array>
#include <cctype>
#include <span>
#include <string_view>

namespace varnel {

namespace virtual_table_detail {

inline constexpr std::array<std::string_view, 3> kRtreeShadows = {"node", "rowid", "parent"};
inline constexpr std::array<std::string_view, 5> kFts3Shadows = {"content", "segments", "segdir", "docsize", "stat"};
inline constexpr std::array<std::string_view, 5> kFts5Shadows = {"data", "idx", "content", "docsize", "config"};

inline bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace virtual_table_detail

// Suffixes of the shadow tables of module (its name compared ignoring case); empty when the module is
// not one the repaired database can make.
inline std::span<const std::string_view> BuiltinModuleShadowSuffixes(std::string_view module)
{
    using namespace virtual_table_detail;
    if (EqualsIgnoringCase(module, "rtree"))
        return kRtreeShadows;
    if (EqualsIgnoringCase(module, "fts3") || EqualsIgnoringCase(module, "fts4"))
        return kFts3Shadows;
    if (EqualsIgnoringCase(module, "fts5"))
        return kFts5Shadows;
    return {};
}

inline bool IsBuiltinVirtualTableModule(std::string_view module) { return !BuiltinModuleShadowSuffixes(module).empty(); }

// True when name is one of the shadow tables module makes for table (names compared ignoring case).
inline bool IsShadowTableName(std::string_view module, std::string_view table, std::string_view name)
{
    if (table.empty() || name.size() <= table.size() + 1 || name[table.size()] != '_' ||
        !virtual_table_detail::EqualsIgnoringCase(name.substr(0, table.size()), table))
        return false;
    const std::string_view suffix = name.substr(table.size() + 1);
    for (std::string_view s : BuiltinModuleShadowSuffixes(module))
        if (virtual_table_detail::EqualsIgnoringCase(suffix, s))
            return true;
    return false;
}

} // namespace varnel
