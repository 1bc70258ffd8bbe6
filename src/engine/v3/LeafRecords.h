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

// A page whose header and cell pointer array are those of a B-tree page of usable bytes.
bool LooksLikeBtreePage(const std::uint8_t* bytes, std::uint64_t page, std::uint32_t usable);

// The keys (and, on a leaf, the records' serial types) of a table page.
void ReadLeafRecords(const std::uint8_t* bytes, std::uint64_t page, std::uint32_t usable, LeafRecords& out);

// For each cell of a leaf or index page (of this type) whose payload runs on: its first overflow page
// and the payload bytes that lie beyond the page.
void ForEachOverflowStart(const std::uint8_t* bytes, std::uint64_t page, std::uint8_t type, std::uint32_t usable,
                          const std::function<void(std::uint32_t, std::uint64_t)>& onChain);

} // namespace varnel::v3
