#pragma once
// Reads a table descriptor: name "+" column "~" ... "#" root page. A column ending with ">" carries the
// "< P.K >" marker of the INTEGER PRIMARY KEY column.
#include "engine/PrimaryKeyMarker.h"

#include <cstdint>
#include <string>
#include <vector>

namespace varnel {

struct TableDescriptor
{
    std::u16string name;                 // text before the first '+'
    std::vector<std::u16string> columns; // entries between '+' and '#', marker included
    int pkMarker = kNoPrimaryKeyMarker;  // or PrimaryKeyMarkerOf the last marked column
    std::int32_t rootPage = 0;           // decimal after '#' (leading digits; none gives 0)
};

TableDescriptor ParseTableDescriptor(const std::u16string& descriptor);

} // namespace varnel
