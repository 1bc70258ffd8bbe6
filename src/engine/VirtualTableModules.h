#pragma once
// The virtual table modules that the library writing the repaired database has built in, and the
// shadow tables each one makes for a table: "<table>_<suffix>". A virtual table of any other module
// cannot be made again there.
#include "engine/sql/AsciiCase.h"

#include <array>
#include <span>
#include <string_view>

namespace varnel {

namespace virtual_table_detail {

inline constexpr std::array<std::string_view, 3> kRtreeShadows = {"node", "rowid", "parent"};
inline constexpr std::array<std::string_view, 5> kFts3Shadows = {"content", "segments", "segdir", "docsize", "stat"};
inline constexpr std::array<std::string_view, 5> kFts5Shadows = {"data", "idx", "content", "docsize", "config"};

} // namespace virtual_table_detail

// Suffixes of the shadow tables of module (its name compared ignoring case); empty when the module is
// not one the repaired database can make.
inline std::span<const std::string_view> BuiltinModuleShadowSuffixes(std::string_view module)
{
    using namespace virtual_table_detail;
    if (EqualsIgnoreCase(module, "rtree"))
        return kRtreeShadows;
    if (EqualsIgnoreCase(module, "fts3") || EqualsIgnoreCase(module, "fts4"))
        return kFts3Shadows;
    if (EqualsIgnoreCase(module, "fts5"))
        return kFts5Shadows;
    return {};
}

inline bool IsBuiltinVirtualTableModule(std::string_view module) { return !BuiltinModuleShadowSuffixes(module).empty(); }

// True when name is one of the shadow tables module makes for table (names compared ignoring case).
inline bool IsShadowTableName(std::string_view module, std::string_view table, std::string_view name)
{
    if (table.empty() || name.size() <= table.size() + 1 || name[table.size()] != '_' ||
        !EqualsIgnoreCase(name.substr(0, table.size()), table))
        return false;
    const std::string_view suffix = name.substr(table.size() + 1);
    for (std::string_view s : BuiltinModuleShadowSuffixes(module))
        if (EqualsIgnoreCase(suffix, s))
            return true;
    return false;
}

} // namespace varnel
