/*
 * Defines the sqlite_ver3 destructor and forwards the column type and column name hooks to the
 * shared text helpers from ColumnTypes.
 */
#include "engine/v3/sqlite_ver3.h"

#include "engine/ColumnTypes.h"

namespace varnel {

sqlite_ver3::~sqlite_ver3() = default;

std::u16string sqlite_ver3::MapColumnType(std::u16string type) { return MapColumnTypeText(std::move(type)); }
bool sqlite_ver3::IsKnownColumnType(std::u16string type) { return IsKnownColumnTypeText(std::move(type)); }
std::u16string sqlite_ver3::CleanColumnName(std::u16string name) { return CleanColumnNameText(std::move(name)); }

} // namespace varnel
