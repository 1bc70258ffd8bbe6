#pragma once
// Schema leaf pages that no longer hang from page 1: when page 1 or an interior page of the schema
// tree is destroyed, the schema's other leaves still stand in the file. A table leaf page counts as
// one only when every cell on it reads as a schema record written by the library (type, name, table
// name, root page, SQL text) of a known type, so a user table's page is never taken for the schema.
#include "engine/BtreePageHeader.h"
#include "engine/v3/PageSource.h"

#include <cstdint>
#include <set>
#include <vector>

namespace varnel::v3 {

// Table leaf pages (2 .. page count, from headers) outside reached whose cells all read as schema
// records, in page order. utf16/bigEndian: the text encoding the scan uses.
std::vector<std::uint64_t> FindStraySchemaLeaves(PageSource& pages, const std::vector<BtreePageHeader>& headers,
                                                 const std::set<std::uint64_t>& reached, bool utf16, bool bigEndian);

// The bytes of the first table leaf pages of the file (at most maxPages, page 1 included when it is
// one), for guessing the text encoding when the schema tree gives no page.
std::vector<std::uint8_t> FirstTableLeafBytes(PageSource& pages, std::size_t maxPages);

} // namespace varnel::v3
