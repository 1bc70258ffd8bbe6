#pragma once
// The cell extents of a B-tree page: how many bytes each cell may occupy, measured as the distance to
// the next thing that starts above it on the page (another cell or a freeblock). Shared by the scan
// and the record recovery.
#include "engine/v3/SourceBytes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace varnel {

// Reads the freeblock chain of the page whose first byte is at file position pageStart, beginning with
// the header's firstFreeblock (0 = none: nothing is read). Returns the freeblock offsets in chain order,
// firstFreeblock included. Stops after maxCount offsets, at an offset already seen, at an offset whose
// 4-byte freeblock header would not lie inside the page (below the smallest B-tree header or beyond
// pageSize), and when a read fails.
std::vector<std::uint16_t> ReadFreeblockChain(const SourceBytes& src, std::uint64_t pageStart,
                                              std::uint32_t pageSize, std::uint16_t firstFreeblock,
                                              std::size_t maxCount);

// Extent of each cell: the smallest positive distance from its offset to another cell's offset or to
// a freeblock offset; 0 when nothing starts above it (the cell may reach the end of the page).
std::vector<std::uint16_t> CellExtents(const std::vector<std::uint16_t>& cellOffsets,
                                       const std::vector<std::uint16_t>& freeblocks);

// The same, replacing the offsets in place by the extents.
void ComputeCellExtents(std::vector<std::uint16_t>& cellOffsets, const std::vector<std::uint16_t>& freeblocks);

} // namespace varnel
