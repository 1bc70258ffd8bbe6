#pragma once
// Payloads of many megabytes are not gathered whole. When such a cell's overflow chain is sound, the
// record is rebuilt without its large blobs (each becomes an empty blob in the header) and every large
// blob gets a source that reads its bytes from the chain's pages when the value is stored.
#include "engine/LargeValue.h"
#include "engine/v3/PageSource.h"
#include "engine/v3/RecordPayload.h"
#include "engine/v3/VisitedPages.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace varnel::v3 {

// Payloads from this size on are looked at; blobs from this size on inside them are left in the file.
inline constexpr std::uint64_t kLargePayloadBytes = std::uint64_t{16} << 20;
inline constexpr std::uint64_t kLargeBlobBytes = std::uint64_t{1} << 20;

struct CompactPayload
{
    std::vector<std::uint8_t> record;                                     // decodes like the whole record
    std::vector<std::pair<std::size_t, std::shared_ptr<LargeValueSource>>> large; // field index, source
};

// False (nothing entered in visited, out unspecified) when the cell is not large, its chain is not
// whole and sound, its record header does not account for the payload exactly, or it holds no large
// blob: the caller then gathers the payload whole as usual. On success every chain page is entered in
// visited. pages must outlive the sources made.
bool CompactLargePayload(PageSource& pages, const TableLeafCell& cell, VisitedPages& visited, CompactPayload& out);

} // namespace varnel::v3
