#pragma once
// Cheap looks at a B-tree page on its own, without its tree: whether it is one, the keys and serial
// types of a table page's cells, and where its cells' overflow chains start. Every offset is checked
// against the page; a cell that is not consistent is left out.
#include <cstdint>
#include <functional>
#include <vector>

namespace varnel::v3 {

struct LeafRecords
{
    std::vector<std::int64_t> keys;                       // rowids (leaf) or separator keys (interior)
    std::vector<std::vector<std::uint64_t>> serialTypes;  // per leaf record whose header is on the page
    std::vector<std::uint32_t> cells;                     // cell index of each key
};

// The records of an index page's cells as far as they lie on the page: their local bytes (a record's
// header and leading fields, where a key is) and, when the header is there, their serial types.
struct IndexRecords
{
    std::vector<std::vector<std::uint8_t>> local;          // per cell read
    std::vector<std::vector<std::uint64_t>> serialTypes;   // per cell read; empty when its header runs on
    std::vector<std::uint32_t> cells;                      // cell index of each
};

// A page whose header and cell pointer array are those of a B-tree page of usable bytes.
bool LooksLikeBtreePage(const std::uint8_t* bytes, std::uint64_t page, std::uint32_t usable);

// The keys (and, on a leaf, the records' serial types) of a table page.
void ReadLeafRecords(const std::uint8_t* bytes, std::uint64_t page, std::uint32_t usable, LeafRecords& out);

// The records of an index page (leaf or interior); cell: one cell only (its index), or all when unset.
void ReadIndexRecords(const std::uint8_t* bytes, std::uint64_t page, std::uint32_t usable, IndexRecords& out,
                      std::int64_t cell = -1);

// For each cell of a leaf or index page (of this type) whose payload runs on: its first overflow page
// and the payload bytes that lie beyond the page.
void ForEachOverflowStart(const std::uint8_t* bytes, std::uint64_t page, std::uint8_t type, std::uint32_t usable,
                          const std::function<void(std::uint32_t, std::uint64_t)>& onChain);

} // namespace varnel::v3
