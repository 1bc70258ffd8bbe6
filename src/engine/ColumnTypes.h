#pragma once
// The shared column-type and name operations of both engines (slots 5, 6 and 9). Pure functions.
#include <string>

namespace varnel {

std::u16string MapColumnTypeText(std::u16string type);
bool IsKnownColumnTypeText(std::u16string type);
std::u16string CleanColumnNameText(std::u16string name);

} // namespace varnel
