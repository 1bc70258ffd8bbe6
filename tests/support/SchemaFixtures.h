#pragma once
// Typed schema entries written the short way tests use: a table from its descriptor text.
#include "engine/RecoveredSchema.h"

#include <string>
#include <vector>

namespace varnel::test {

// "name+col~col< P.K >~#root" as a table; types and generatedCreate fill the columns' mapped types and
// the generated statement.
RecoveredTable TableFromDescriptor(const std::u16string& descriptor, const std::vector<std::u16string>& types = {},
                                   const std::u16string& generatedCreate = {});

} // namespace varnel::test
