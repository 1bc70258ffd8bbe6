/*
 * Gathers the whole payload of one table leaf cell for ReadWholeCellPayload. The cell offset is
 * bounds-checked first, then ParseTableLeafCell reads the cell and PayloadAssembler walks any
 * overflow chain with a fresh VisitedPages. StatusOf then turns the assembler's fault into a
 * PayloadStatus. The bytes gathered are copied into out.payload whatever the status, so a caller
 * keeps a partial payload.
 */
#include "engine/v3/Payload.h"

#include "engine/v3/RecordPayload.h"
#include "engine/v3/VisitedPages.h"

namespace varnel {

using namespace sqlite3fmt;

namespace {

// Maps an assembler fault to the caller's status; LocalPartCut does not arise from
// ReadWholeCellPayload, which returns before assembling a cut cell.
PayloadStatus StatusOf(const v3::AssembledPayload& assembled, const v3::PageSource& pages)
{
    switch (assembled.fault)
    {
    case v3::PayloadFault::None:
    case v3::PayloadFault::LocalPartCut:
        return PayloadStatus::Complete;
    case v3::PayloadFault::FirstOverflowOutOfRange:
        // A first overflow number of 0 means the chain ended before it began; any other
        // out-of-range number names a page outside the file.
        return assembled.faultPage == 0 ? PayloadStatus::ChainEndsEarly : PayloadStatus::BadOverflowPage;
    case v3::PayloadFault::ChainLeavesFile:
        // A page in range that still gave no bytes is a failed read; a following-page number past
        // the page count is a bad page.
        return pages.Contains(assembled.faultPage) ? PayloadStatus::ReadFailed : PayloadStatus::BadOverflowPage;
    case v3::PayloadFault::ChainLoops:
        return PayloadStatus::OverflowLoop;
    case v3::PayloadFault::ChainEndsEarly:
        return PayloadStatus::ChainEndsEarly;
    }
    // Reached only for a fault value outside the listed enumerators.
    return PayloadStatus::ReadFailed;
}

} // namespace

PayloadStatus ReadWholeCellPayload(v3::PageSource& pages, std::uint64_t page, const std::uint8_t* pageBytes,
                                   std::uint32_t cellOffset, WholeCellPayload& out)
{
    out = {};
    const std::uint32_t usable = pages.UsableSize();
    // The cell must start after the B-tree page header (which on page 1 comes after the database
    // header) and before the reserved bytes.
    if (cellOffset < v3::BtreeHeaderOffset(page) + kLeafHeaderSize || cellOffset >= usable)
        return PayloadStatus::OffsetOutsidePage;
    v3::TableLeafCell cell;
    // Limit and usable size are both the usable size, so the cell may reach the reserved bytes but
    // not enter them.
    if (!v3::ParseTableLeafCell(pageBytes, cellOffset, usable, usable, cell))
        return PayloadStatus::HeaderDamaged;
    out.payloadLength = cell.payloadLength;
    out.rowid = cell.rowid;
    if (cell.localCut)
        return PayloadStatus::LocalPartOutsidePage;
    // A payload longer than the whole file cannot be stored, so it is refused before any buffer is
    // sized by it.
    if (cell.hasOverflow && cell.payloadLength > pages.FileSize())
        return PayloadStatus::TooLong;
    // A chain is judged on its own pages: a page passed by another cell's chain is no loop here.
    v3::VisitedPages passed(cell.hasOverflow ? pages.PageCount() : 0);
    v3::PayloadAssembler assembler;
    const v3::AssembledPayload assembled = assembler.Assemble(pages, cell, passed);
    // Copied even on a fault: the bytes read before the break.
    out.payload.assign(reinterpret_cast<const char*>(assembled.data), assembled.size);
    return StatusOf(assembled, pages);
}

} // namespace varnel
