#pragma once
// Reads a table descriptor: name "+" column "~" ... "#" root page. A column ending with ">" carries the
// "< P.K >" marker of the INTEGER PRIMARY KEY column.
#include <cstdint>
#include <string>
#include <vector>

namespace varnel {

inline constexpr char16_t kPkMarkerText[] = u"< P.K >";

struct TableDescriptor
{
    std::u16string name;                 // text before the first '+'
    std::vector<std::u16string> columns; // entries between '+' and '#', marker included
    int pkMarker = 0;                    // 0, or index of the last marked column + 10
    std::int32_t rootPage = 0;           // decimal after '#' (leading digits; none gives 0)
};

TableDescriptor ParseTableDescriptor(const std::u16string& descriptor);

} // namespace varnel
