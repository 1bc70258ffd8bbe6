#pragma once
// The records of the first pages of a B-tree that hold rows, as serial types: enough to tell whose rows
// a tree holds without reading it whole. Only what lies on the pages themselves is read (a record
// header that runs on into an overflow page is left out); pages are entered once and few are read.
#include "engine/v3/PageSource.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace varnel::v3 {

enum class TreeKind
{
    Unreadable, // the root page lies outside the file or is no B-tree page
    Table,      // a table B-tree: the rows are on its leaves
    Index,      // an index B-tree (indexes, tables without row ids): every cell holds a record
};

struct SampledPage
{
    std::uint64_t page = 0;
    std::vector<std::vector<std::uint64_t>> records; // the serial types of each record read whole
};

struct TreeSample
{
    TreeKind kind = TreeKind::Unreadable;
    std::vector<SampledPage> pages; // pages holding at least one record, in the order reached
};

// Samples the tree rooted at rootPage: up to maxPages pages with records, the left-most first.
TreeSample SampleTree(PageSource& pages, std::uint64_t rootPage, std::size_t maxPages);

// The serial types of the record whose first bytes are local (localSize of them); false when its
// header does not lie wholly among them or is damaged.
bool ReadSerialTypes(const std::uint8_t* local, std::size_t localSize, std::vector<std::uint64_t>& types);

} // namespace varnel::v3
