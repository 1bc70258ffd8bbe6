#pragma once
// The carved deleted rows of one table as the records list shows rows: one value per declared column,
// in declaration order, a virtual generated column (never stored) as an empty text.
#include "engine/RecoveredRow.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace varnel
{

class sqlite_base;

// True when the engine carves deleted rows (a SQLite 3 engine).
bool CarvesDeletedRows(const sqlite_base* engine);

// Carves first when the engine has not yet. nullopt when the engine carves no deleted rows; empty when
// the table has none or cannot have any.
std::optional<std::vector<RecoveredRow>> DeletedRowsShown(sqlite_base* engine, std::size_t table);

} // namespace varnel
