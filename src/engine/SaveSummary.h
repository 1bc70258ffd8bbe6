#pragma once
// What one save did with each ticked table: the front ends print it, the log tells it line by line.
#include <cstdint>
#include <string>
#include <vector>

namespace varnel {

// What orphaned table leaves gave: the rows read from them, how many leaves, and those that gave no row.
struct OrphanLeafYield
{
    std::uint64_t rows = 0;
    std::uint64_t pages = 0;
    std::vector<std::uint64_t> pagesWithoutRows; // increasing
};

struct SavedTableSummary
{
    std::string name;            // as the repaired database knows it (UTF-8)
    bool created = false;        // false: the table could not be made, no row was written
    std::uint64_t inserted = 0;  // rows stored in the table itself
    std::uint64_t keptAside = 0; // rows the table refused, kept in sideTable
    std::uint64_t lost = 0;      // rows refused that even the side table could not take
    std::string sideTable;       // "<name>_refused" (or a numbered form), empty when not needed
    std::uint64_t rowsDecoded = 0;  // rows the walk handed over (inserted + kept aside + lost)
    std::uint64_t pagesRead = 0;    // B-tree pages of the table's tree read
    std::uint64_t pagesDamaged = 0; // pages where damage was met (skipped, cut short, not the table's)
    std::vector<std::string> damage; // the first damage lines, each naming its page and reason
    std::uint64_t damageLeftOut = 0; // damage lines beyond those kept
    std::uint64_t deleted = 0;   // carved deleted rows kept in deletedTable (only when asked for)
    std::string deletedTable;    // "<name>_deleted" (or a numbered form)
    std::string deletedFrom;     // where they were found: "freeblock 3, freelist 5"
    std::string droppedName;     // for the side table of a dropped table's carved rows: that table
    OrphanLeafYield adopted;     // orphaned leaves the table's walk took back
    OrphanLeafYield unclaimed;   // the lost-and-found table: orphaned leaves no table takes
};

using SaveSummary = std::vector<SavedTableSummary>;

} // namespace varnel
