/*
 * Implements the column type and column name helpers of sqlite_ver2 by handing each argument on,
 * moved, to the shared text functions.
 */
#include "engine/v2/sqlite_ver2.h"

#include "engine/ColumnTypes.h"
#include "engine/v2/Sqlite2Pages.h"

namespace varnel {

std::u16string sqlite_ver2::MapColumnType(std::u16string type) { return MapColumnTypeText(std::move(type)); }
bool sqlite_ver2::IsKnownColumnType(std::u16string type) { return IsKnownColumnTypeText(std::move(type)); }
std::u16string sqlite_ver2::CleanColumnName(std::u16string name) { return CleanColumnNameText(std::move(name)); }

} // namespace varnel
