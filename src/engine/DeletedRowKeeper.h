#pragma once
// Keeps carved deleted rows apart from the live ones, in side tables made when the first row comes:
// "<table>_deleted" (_src_page, _src_cell, _src_how, _src_rowid, the table's columns) and
// "lost_and_found_deleted" (_src_page, _src_cell, _src_how, _src_nfield, c0, c1, ...).
#include "engine/SideTables.h"

namespace varnel {

using DeletedRowKeeper = SideTableKeeper;

} // namespace varnel
