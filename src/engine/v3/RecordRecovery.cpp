#include "engine/v3/sqlite_ver3.h"

namespace varnel {

// Placeholder until the record recovery lands.
void sqlite_ver3::RecoverTableRecords(std::u16string, std::int32_t, int, const char16_t*, int) {}

} // namespace varnel
