#pragma once
// The virtual tables of a save. A ticked virtual table whose module the library has built in is made
// again from its recovered statement; the recovered rows of its shadow tables then replace the rows its
// creation put into them, so that it answers as the original did. A virtual table of any other module
// is left out with a log line; its shadow tables stay ordinary tables of the save.
#include "engine/RepairedDatabaseWriter.h"

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace varnel {

struct RecoveredTable;

// Copies the recovered rows of the described table into createdName of the repaired database, with the
// table writer's log lines.
using TableRowCopy = std::function<void(const std::string& createdName, const RecoveredTable& table)>;

// Writes the ticked virtual tables among tables (entries of the engine's table lists). Returns the entries of the engine's table lists
// whose rows went into the shadow tables of a virtual table made again: the table writer skips them.
std::set<std::size_t> WriteCheckedVirtualTables(EngineHost& host, sqlite_base& engine, RepairedDatabase& db,
                                                const std::vector<int>& tables, const TableRowCopy& copyRows);

} // namespace varnel
