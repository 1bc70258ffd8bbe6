/*
 * Parses the front of a B-tree cell and gathers its payload. LocalPayloadSize reproduces the
 * format's split between the cell's local bytes and its overflow chain. ParseCell reads the length
 * and row id varints and the local part within a limit. PayloadAssembler::Assemble either points
 * at the local bytes or copies the local part and each overflow chunk into m_vPayload, stopping at
 * the first bad link. The returned pointer points into the caller's page bytes or into m_vPayload,
 * so it lasts only until the next Assemble call or a change to that page.
 */
#include "engine/v3/RecordPayload.h"

#include "engine/v3/BigEndian.h"
#include "engine/v3/Varint.h"

#include <algorithm>

namespace varnel::v3 {

namespace {
// A payload buffer grows with the bytes actually read; this much is reserved up front at most.
constexpr std::size_t kMaxPayloadReserve = std::size_t{64} << 20;
} // namespace

std::uint32_t LocalPayloadSize(std::uint64_t payloadLength, std::uint32_t usableSize, PayloadPage kind)
{
    using namespace sqlite3fmt;
    // Raised to the format minimum so the subtractions below cannot wrap on a damaged usable size.
    const std::uint64_t u = std::max(usableSize, kMinUsableSize);
    // Table leaves keep all but a fixed reserve locally; other pages keep a fraction of the usable
    // space.
    const std::uint64_t maxLocal = kind == PayloadPage::TableLeaf
                                       ? u - kTableLeafMaxLocalReserve
                                       : (u - kLocalPayloadBase) * kMaxLocalFraction / 255 - kLocalPayloadSlack;
    if (payloadLength <= maxLocal)
        return static_cast<std::uint32_t>(payloadLength);
    // The local part is chosen so overflow pages come out full: minLocal plus the remainder of the
    // rest over one page's chunk size, falling back to minLocal when that exceeds maxLocal.
    const std::uint64_t minLocal = (u - kLocalPayloadBase) * kMinLocalFraction / 255 - kLocalPayloadSlack;
    const std::uint64_t surplus = minLocal + (payloadLength - minLocal) % (u - kOverflowPointerSize);
    return static_cast<std::uint32_t>(surplus <= maxLocal ? surplus : minLocal);
}

bool ParseCell(const std::uint8_t* page, std::uint32_t cellOffset, std::uint32_t limit, std::uint32_t usableSize,
               PayloadPage kind, TableLeafCell& cell)
{
    cell = TableLeafCell{};
    // The cell must start inside the bound it is read within.
    if (cellOffset >= limit)
        return false;
    const std::uint8_t* p = page + cellOffset;
    const std::uint8_t* end = page + limit;
    const std::size_t n1 = ReadVarint(p, end, cell.payloadLength);
    if (n1 == 0)
        return false;
    p += n1;
    if (kind == PayloadPage::TableLeaf)
    {
        std::uint64_t rowid = 0;
        const std::size_t n2 = ReadVarint(p, end, rowid);
        if (n2 == 0)
            return false;
        cell.rowid = static_cast<std::int64_t>(rowid);
        p += n2;
    }

    const std::uint32_t local = LocalPayloadSize(cell.payloadLength, usableSize, kind);
    // Overflow exactly when the local part is shorter than the declared length.
    cell.hasOverflow = local < cell.payloadLength;
    const std::size_t room = static_cast<std::size_t>(end - p);
    // The local bytes and, with a chain, the first overflow page number after them.
    const std::size_t needed = local + (cell.hasOverflow ? kOverflowPointerSize : 0);
    cell.local = p;
    if (needed > room)
    {
        // The cell runs into the next thing on its page: keep what lies inside its bound, and do not
        // trust an overflow page number that would come from beyond it.
        cell.localCut = true;
        cell.localSize = static_cast<std::uint32_t>(std::min<std::size_t>(room, local));
        cell.hasOverflow = false;
        return true;
    }
    cell.localSize = local;
    if (cell.hasOverflow)
        cell.firstOverflowPage = ReadU32(p + local);
    return true;
}

bool ParseTableLeafCell(const std::uint8_t* page, std::uint32_t cellOffset, std::uint32_t limit,
                        std::uint32_t usableSize, TableLeafCell& cell)
{
    return ParseCell(page, cellOffset, limit, usableSize, PayloadPage::TableLeaf, cell);
}

AssembledPayload PayloadAssembler::Assemble(PageSource& pages, const TableLeafCell& cell, VisitedPages& visited)
{
    AssembledPayload out;
    // No chain: the payload is the local part in place, no copy.
    if (!cell.hasOverflow)
    {
        out.data = cell.local;
        out.size = cell.localSize;
        out.fault = cell.localCut ? PayloadFault::LocalPartCut : PayloadFault::None;
        return out;
    }
    // Each overflow page holds its next-page number first, then payload up to the usable end.
    const std::uint32_t chunkMax = pages.UsableSize() - kOverflowPointerSize;
    // A damaged cell may declare any length: the chain can bring at most one chunk per page of the file.
    const std::uint64_t reachable = cell.localSize + std::uint64_t{pages.PageCount()} * chunkMax;
    m_vPayload.clear();
    // The reserve is capped by the declared length, the most the file's pages could bring, and 64
    // MiB, so a damaged length cannot force a huge allocation.
    m_vPayload.reserve(static_cast<std::size_t>(std::min({cell.payloadLength, reachable, std::uint64_t{kMaxPayloadReserve}})));
    m_vPayload.insert(m_vPayload.end(), cell.local, cell.local + cell.localSize);

    // No wrap: hasOverflow means the local size is below the declared length.
    std::uint64_t remaining = cell.payloadLength - cell.localSize;
    std::uint64_t next = cell.firstOverflowPage;
    if (!pages.Contains(next))
    {
        out.fault = PayloadFault::FirstOverflowOutOfRange;
        out.faultPage = next;
    }
    else
    {
        while (remaining > 0)
        {
            // Enter refuses a page already passed in this chain, ending a loop.
            if (!visited.Enter(next))
            {
                out.fault = PayloadFault::ChainLoops;
                out.faultPage = next;
                break;
            }
            const std::uint8_t* page = pages.Page(next, m_vPage);
            if (!page)
            {
                out.fault = PayloadFault::ChainLeavesFile;
                out.faultPage = next;
                break;
            }
            // The last page brings only what remains.
            const std::uint32_t chunk = static_cast<std::uint32_t>(std::min<std::uint64_t>(remaining, chunkMax));
            m_vPayload.insert(m_vPayload.end(), page + kOverflowPointerSize, page + kOverflowPointerSize + chunk);
            remaining -= chunk;
            // A complete payload stops here, so the last page's next-page number is never read.
            if (remaining == 0)
                break;
            const std::uint32_t following = ReadU32(page);
            // Next-page 0 with bytes still owed: the chain ends too soon.
            if (following == 0)
            {
                out.fault = PayloadFault::ChainEndsEarly;
                break;
            }
            if (!pages.Contains(following))
            {
                out.fault = PayloadFault::ChainLeavesFile;
                out.faultPage = following;
                break;
            }
            next = following;
        }
    }
    // Whatever was gathered before a fault is still returned.
    out.data = m_vPayload.data();
    out.size = m_vPayload.size();
    return out;
}

} // namespace varnel::v3
