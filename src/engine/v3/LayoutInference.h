#pragma once
// Where the pages of a SQLite 3 file lie when its header is missing or names a page size the pages do
// not have: the power of two from 512 to 65536 at which the most pages read as B-tree pages with
// consistent cell pointers, and the text encoding the schema texts on page 1 show. Reads a bounded
// stretch of the file.
#include "reader/Reader.h"

#include <cstdint>

namespace varnel::v3 {

struct InferredLayout
{
    bool found = false;        // the file holds SQLite 3 pages
    std::uint32_t pageSize = 0;
    std::uint64_t baseOffset = 0;
    int encoding = 0;          // 1 UTF-8, 2 UTF-16le, 3 UTF-16be; 0 when no schema text was seen
    std::uint64_t btreePages = 0; // pages that read as B-tree pages at that size (in the stretch read)
};

InferredLayout InferSqlite3Layout(Reader& reader, std::uint64_t baseOffset = 0);

// Pages that read as B-tree pages at this page size among the first maxBytes of the file.
std::uint64_t CountBtreePages(Reader& reader, std::uint64_t baseOffset, std::uint32_t pageSize, std::uint64_t maxBytes);

// The page size to read the file with: headerPageSize (1 stands for 65536) when it is legal and the
// pages bear it out, else the inferred one; 0 when the file holds no SQLite 3 pages. A sound file
// costs three counts over its first few megabytes.
std::uint32_t PageSizeOfPages(Reader& reader, std::uint64_t baseOffset, std::uint32_t headerPageSize);

} // namespace varnel::v3
