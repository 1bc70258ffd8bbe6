#include "engine/v3/sqlite_ver3.h"

namespace varnel {

// Placeholders until the writer lands.
bool sqlite_ver3::CreateRepairedDatabase(std::u16string) { return true; }
std::int64_t sqlite_ver3::CountEntries() { return 0; }

} // namespace varnel
