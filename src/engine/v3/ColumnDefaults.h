#pragma once
// The values a record written before ALTER TABLE ADD COLUMN yields for its missing columns: each
// column's declared DEFAULT with the column's affinity applied, NULL when it has none, as the library
// itself reads such a record. The CREATE TABLE text comes from the damaged file, so it is compiled on
// a private in-memory connection under the statement guard and nothing of it runs elsewhere.
#include "engine/RecoveredRow.h"

#include <string_view>
#include <vector>

namespace varnel {

// Defaults of the stored columns (virtual generated columns left out) of the table createTableSql
// makes; empty when the text does not compile.
std::vector<RecoveredValue> EvaluateColumnDefaults(std::string_view createTableSql);

// Affinity name of a declared column type by the library's rules: INTEGER, TEXT, BLOB, REAL or NUMERIC.
const char* ColumnAffinity(std::string_view declaredType);

} // namespace varnel
