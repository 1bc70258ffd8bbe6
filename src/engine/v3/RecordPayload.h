#pragma once
// The payload of a table leaf cell: the part stored on the cell's own page, sized by the file format's
// rule, and the rest gathered from the overflow chain. The whole payload is assembled before a record
// is decoded, so values may straddle the local part and any number of overflow pages.
#include "engine/v3/PageSource.h"
#include "engine/v3/VisitedPages.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace varnel::v3 {

enum class PayloadPage { TableLeaf, Index };

// Bytes of a cell's payload of payloadLength kept on its own page (usable size U, at least the format's
// minimum), the rest going to overflow pages: all of it up to X (U-35 on a table leaf, (U-12)*64/255-23
// on index pages), else K = M + (P-M) % (U-4) when that is at most X, else M = (U-12)*32/255-23.
std::uint32_t LocalPayloadSize(std::uint64_t payloadLength, std::uint32_t usableSize,
                               PayloadPage kind = PayloadPage::TableLeaf);

// A cell's payload as found on its page: a table leaf cell's, or the record of an index cell (no row id).
struct TableLeafCell
{
    std::uint64_t payloadLength = 0; // as declared by the cell
    std::int64_t rowid = 0;
    const std::uint8_t* local = nullptr;
    std::uint32_t localSize = 0;     // local bytes present (less than the rule's when the cell is cut)
    bool localCut = false;           // the local part ran past the cell's limit
    bool hasOverflow = false;
    std::uint32_t firstOverflowPage = 0;
};

// Reads the cell at cellOffset of page (PageSize() bytes). Nothing may be read at or beyond limit (the
// cell's upper bound on its page). False when even the two header varints are not inside the limit.
bool ParseTableLeafCell(const std::uint8_t* page, std::uint32_t cellOffset, std::uint32_t limit,
                        std::uint32_t usableSize, TableLeafCell& cell);
// The same for a cell of either kind; an index cell's payload length is read at cellOffset (behind the
// child pointer of an interior cell), with no row id after it.
bool ParseCell(const std::uint8_t* page, std::uint32_t cellOffset, std::uint32_t limit, std::uint32_t usableSize,
               PayloadPage kind, TableLeafCell& cell);

enum class PayloadFault
{
    None,
    LocalPartCut,            // the local part ran past its cell's bound
    FirstOverflowOutOfRange, // the cell's overflow page number is 0 or beyond the page count
    ChainLeavesFile,         // a later overflow page number lies beyond the page count or the file
    ChainLoops,              // an overflow page was already entered on this walk
    ChainEndsEarly,          // a next-page number 0 before the payload was complete
};

struct AssembledPayload
{
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;      // bytes present; less than the declared length when the chain broke
    PayloadFault fault = PayloadFault::None;
    std::uint64_t faultPage = 0; // the overflow page number that could not be followed
};

class PayloadAssembler
{
public:
    // Gathers cell's payload: its local bytes in place when it has no overflow, else local part and
    // chain copied into an internal buffer (valid until the next call). Every overflow page is entered
    // in visited; a chain stops at a page that is already there, outside the file, or after the
    // declared length. Bytes read before a break are kept.
    AssembledPayload Assemble(PageSource& pages, const TableLeafCell& cell, VisitedPages& visited);

private:
    std::vector<std::uint8_t> m_vPayload;
    std::vector<std::uint8_t> m_vPage;
};

} // namespace varnel::v3
