#pragma once
// Two things a file without its database header no longer says: where page 1 starts when foreign bytes
// come before it (a carved file), and how many bytes at the end of every page are reserved. Both are
// read off the pages themselves, over a bounded stretch of the file.
#include "reader/Reader.h"

#include <cstdint>

namespace varnel::v3 {

struct PagesStart
{
    bool found = false;          // B-tree pages were seen at all
    std::uint64_t offset = 0;    // where page 1 starts
    std::uint32_t pageSize = 0;  // the size the pages line up at
};

// The page size and offset at which the most B-tree pages whose records add up line up (not found
// unless two do); page 1 is the first page of that alignment that reads as page 1 (its B-tree header
// after the 100 header bytes), else the alignment's first offset.
PagesStart FindPagesStart(Reader& reader);

// Where page 1 starts, among start and the offsets whole pages before it, as the interior pages'
// child pointers bear it out best (they lead to pages whose keys fit); start on a tie. A page taken
// for page 1 that is not (page 1 itself zeroed, a pointer-map page) shifts every page number.
std::uint64_t StartThePointersBearOut(Reader& reader, std::uint32_t pageSize, std::uint64_t start);

// Reserved bytes per page: the page size less where the cells and free blocks of the B-tree pages most
// often end (the first cell of a page is written at the end of its usable part). 0 when no page tells.
std::uint32_t InferReservedBytes(Reader& reader, std::uint64_t baseOffset, std::uint32_t pageSize);

} // namespace varnel::v3
