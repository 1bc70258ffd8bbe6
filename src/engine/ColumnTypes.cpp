#include "engine/ColumnTypes.h"

namespace varnel {

// Placeholders until the column type mapping lands.
std::u16string MapColumnTypeText(std::u16string type) { return type; }
bool IsKnownColumnTypeText(std::u16string) { return false; }
std::u16string CleanColumnNameText(std::u16string name) { return name; }

} // namespace varnel
