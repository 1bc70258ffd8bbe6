#include "engine/v3/sqlite_ver3.h"

namespace varnel {

// Placeholder until the scan lands.
void sqlite_ver3::ScanFile(std::u16string) {}

} // namespace varnel
