#pragma once
// The whole payload of one table leaf cell, gathered at once, with the reason when it cannot be: the
// schema walk reads its texts this way and reports each problem in its own words.
#include "engine/v3/PageSource.h"

#include <cstdint>
#include <string>

namespace varnel {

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

struct WholeCellPayload
{
    std::uint64_t payloadLength = 0;
    std::int64_t rowid = 0;
    std::string payload; // the payload bytes read; shorter than payloadLength when the status is not Complete
};

// Reads the table-leaf cell at cellOffset of page (pageBytes: the page as read): its length and row id,
// its local part and then its overflow chain, whose pages are checked against the page count and
// passed once each. Trusts nothing.
PayloadStatus ReadWholeCellPayload(v3::PageSource& pages, std::uint64_t page, const std::uint8_t* pageBytes,
                                   std::uint32_t cellOffset, WholeCellPayload& cell);

} // namespace varnel
