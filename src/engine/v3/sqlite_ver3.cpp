#include "engine/v3/sqlite_ver3.h"

#include "engine/ColumnTypes.h"

namespace varnel {

sqlite_ver3::~sqlite_ver3() = default;

// Placeholders until the scan and the record recovery land.
bool sqlite_ver3::CreateRepairedDatabase(std::u16string) { return true; }
void sqlite_ver3::ScanFile(std::u16string) {}
void sqlite_ver3::RecoverTableRecords(std::u16string, std::int32_t, int, const char16_t*, int) {}
std::int64_t sqlite_ver3::CountEntries() { return 0; }

std::u16string sqlite_ver3::MapColumnType(std::u16string type) { return MapColumnTypeText(std::move(type)); }
bool sqlite_ver3::IsKnownColumnType(std::u16string type) { return IsKnownColumnTypeText(std::move(type)); }
std::u16string sqlite_ver3::CleanColumnName(std::u16string name) { return CleanColumnNameText(std::move(name)); }

} // namespace varnel
