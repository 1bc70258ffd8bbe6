#pragma once
// The two exports of a database (the repaired database of a save): one CSV file per table, and an SQL
// script that builds the same database again. Both take the rows as the database holds them.
#include "engine/export/ExportSource.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace varnel {

struct ExportedTable
{
    std::string table;
    std::string file;       // file name inside the folder (CSV)
    std::uint64_t rows = 0;
    std::string error;      // empty when the table was written completely
};

// Tables whose rows an export writes: plain tables and the shadow tables of virtual tables, in
// sqlite_master order (the library's own tables, like sqlite_sequence, are left out).
std::vector<const ExportObject*> TablesWithRows(const ExportSource& source);

// Writes each table as <safe name>.csv into folderUtf8 (created when missing), one entry per table in
// tables. False with error when the folder cannot be made or opened (nothing was written then).
bool WriteCsvFolder(ExportSource& source, const std::string& folderUtf8, std::vector<ExportedTable>& tables,
                    std::string& error);

// The whole database as an SQL script, in the order of the save: BEGIN; each table's CREATE followed by
// its rows (a virtual table's CREATE alone; the rows of its shadow tables after every table, replacing
// what the CREATE put there); the sqlite_sequence values; indexes; views; triggers last, so that none
// fires on the rows; COMMIT. tables gets one entry per table with rows. False on a read failure.
bool WriteSqlScript(ExportSource& source, std::ostream& out, std::vector<ExportedTable>& tables, std::string& error);

} // namespace varnel
