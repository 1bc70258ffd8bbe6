#pragma once
// A row carved from bytes SQLite no longer counts as live: where it was found, how, and its values.
#include "engine/RecoveredRow.h"
#include "engine/v3/RowFit.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnel::v3::carve {

// Orphaned: a page reached by no tree and not on the freelist (its trunk damaged, say).
enum class CarveSource { Freeblock, Unallocated, Freelist, WalFrame, Orphaned };
inline constexpr int kCarveSourceCount = 5;

// The word written into _src_how.
const char* CarveSourceName(CarveSource source);

struct CarvedRow
{
    std::uint32_t page = 0;
    std::uint32_t cellOffset = 0;       // offset of the cell on its page
    CarveSource source = CarveSource::Freeblock;
    std::optional<std::int64_t> rowid;  // gone with a freeblock header
    std::uint64_t shape = 0;            // with a row id: RowShapeKey of it and the record's serial types
    RecoveredRow values;                // the table's stored columns; a row id alias stays NULL unless rowid is known
};

// What the carver needs to know of one table.
struct CarveTable
{
    std::string name;
    std::uint32_t rootPage = 0;
    RowFit fit;                       // in record order
    std::vector<Affinity> affinities; // per field of a record
    int rowidColumn = -1;             // the INTEGER PRIMARY KEY among the stored columns
    // A table without row ids keeps its rows in index cells, key columns first: recordOrder gives, per
    // field of a record, its column among the stored ones.
    bool withoutRowid = false;
    std::vector<int> recordOrder;
    // A table known only from its freed schema record: no tree to walk (rootPage 0); formerRoot is
    // the root page the record named, now on the freelist.
    bool dropped = false;
    std::uint32_t formerRoot = 0;
    // The file's schema format is 4: the library stored 0 and 1 as serial types 8 and 9.
    bool zeroOneTyped = false;
};

} // namespace varnel::v3::carve
