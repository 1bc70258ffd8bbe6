#pragma once
// The payload of a B-tree cell: how much of it the format keeps on the cell's own page, and the
// assembly of the rest from its overflow chain. Shared by the scan and the record recovery.
#include "engine/v3/PageGeometry.h"

#include <cstdint>
#include <string>

namespace varnel {

enum class PayloadPage { TableLeaf, Index };

// Bytes of a payload of payloadLength stored on the cell's page (the rest goes to overflow pages),
// from the format's rule for a page of usableSize usable bytes.
std::uint32_t LocalPayloadSize(std::uint64_t payloadLength, std::uint32_t usableSize, PayloadPage kind);

enum class PayloadStatus
{
    Complete,
    OffsetOutsidePage,    // the cell offset does not lie inside the page
    HeaderDamaged,        // the cell's length or row id varint runs off the page
    LocalPartOutsidePage, // the local part (and its overflow page number) would cross the page end
    TooLong,          // longer than the file itself: a damaged length
    BadOverflowPage,  // a page number of the chain outside the file
    OverflowLoop,     // the chain comes back to a page it already passed
    ChainEndsEarly,   // next-page number 0 before the payload was complete
    ReadFailed,
};

// Appends to out the payload whose first localSize bytes are local (already read by the caller) and
// whose remainder starts on page firstOverflow. Validates every page number, never revisits a page,
// never reads outside the file, and grows out only by bytes actually read.
PayloadStatus AppendOverflowChain(const SourceBytes& src, const PageGeometry& geometry, std::uint64_t payloadLength,
                                  std::uint32_t firstOverflow, std::string& out);

struct TableLeafCell
{
    std::uint64_t payloadLength = 0;
    std::int64_t rowid = 0;
    std::string payload; // the payload bytes read; shorter than payloadLength when the status is not Complete
};

// Reads the table-leaf cell at cellOffset of page, whose geometry.pageSize bytes the caller has read
// into pageBytes: its length and row id, its local part and then its overflow chain. Trusts nothing.
PayloadStatus ReadTableLeafCell(const SourceBytes& src, const PageGeometry& geometry, std::uint64_t page,
                                const std::uint8_t* pageBytes, std::uint32_t cellOffset, TableLeafCell& cell);

} // namespace varnel
