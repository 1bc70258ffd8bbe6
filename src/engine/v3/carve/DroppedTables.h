#pragma once
// Tables dropped from a SQLite 3 file, told by their schema records: a DROP TABLE frees the table's
// sqlite_master cell, which stays in the free space of a schema page (page 1 or a leaf of the schema's
// tree) until that space is reused. Such a record (type 'table', name, tbl_name, rootpage, sql) is
// carved like a deleted row of sqlite_master, and its CREATE statement gives the table's columns.
// The schema's pages are read only through the PageSource; the walk of its tree is bounded.
#include "engine/v3/PageSource.h"
#include "engine/v3/carve/CarvedRow.h"
#include "engine/v3/carve/DeletedRowCarver.h"
#include "engine/v3/carve/FreePages.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace varnel::v3::carve {

struct DroppedTable
{
    std::string name;                 // as the schema record gives it (UTF-8)
    std::vector<std::string> columns; // declared column names, unquoted
    CarveTable table;                 // its shape for the carver: dropped, with its former root
};

// Dropped tables whose name is none of liveNameKeys (lower-case names of the tables the schema lists),
// each name once, at most a few hundred, from the schema's free space and from older copies of its
// pages. A virtual table, or a statement the analysis (or for a table without row ids, the library)
// cannot read completely, is left out: its rows could not be told apart safely. A long statement's
// overflow chain is read through chain's pages only.
std::vector<DroppedTable> FindDroppedTables(PageSource& pages, TextEncoding encoding,
                                            const std::set<std::string>& liveNameKeys, const ChainPages& chain,
                                            const std::vector<OlderPage>& older);

} // namespace varnel::v3::carve
