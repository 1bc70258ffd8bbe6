#include "engine/v3/TreeSample.h"

#include "engine/BtreePageHeader.h"
#include "engine/v3/BigEndian.h"
#include "engine/v3/RecordPayload.h"
#include "engine/v3/RecordPayload.h"
#include "engine/v3/Sqlite3Format.h"
#include "engine/v3/Varint.h"
#include "engine/v3/VisitedPages.h"

#include <algorithm>

namespace varnel::v3 {

using namespace sqlite3fmt;

namespace {

// Pages read in all while looking for pages with records: the left edge of any real tree and a few
// leaves beside it.
constexpr std::size_t kMaxPagesRead = 256;

struct Pending
{
    std::uint64_t page = 0;
    int depth = 0;
};

// The records of one page (bytes: the whole page, of the given B-tree page type) read whole from it.
void SampleCells(const std::uint8_t* bytes, std::uint32_t usable, std::uint64_t page, std::uint8_t type,
                 SampledPage& out)
{
    const bool interior = type == kPageInteriorIndex;
    const std::uint32_t header = BtreeHeaderOffset(page);
    const std::uint32_t pointerArray = header + (interior ? kInteriorHeaderSize : kLeafHeaderSize);
    if (pointerArray >= usable)
        return;
    const std::uint32_t cells =
        std::min<std::uint32_t>(ReadU16(bytes + header + kHeaderCellCount), (usable - pointerArray) / kCellPointerSize);
    const std::uint32_t pointerArrayEnd = pointerArray + cells * kCellPointerSize;
    std::vector<std::uint64_t> types;
    for (std::uint32_t i = 0; i < cells; ++i)
    {
        const std::uint32_t offset = ReadU16(bytes + pointerArray + i * kCellPointerSize);
        if (offset < pointerArrayEnd || offset >= usable)
            continue;
        // Only the local part is read: a cut one keeps what lies on the page.
        TableLeafCell cell;
        if (!ParseCell(bytes, offset + (interior ? kChildPointerSize : 0), usable, usable,
                       type == kPageLeafTable ? PayloadPage::TableLeaf : PayloadPage::Index, cell))
            continue;
        if (ReadSerialTypes(cell.local, cell.localSize, types))
            out.records.push_back(types);
    }
}

} // namespace

bool ReadSerialTypes(const std::uint8_t* local, std::size_t localSize, std::vector<std::uint64_t>& types)
{
    types.clear();
    std::uint64_t headerSize = 0;
    const std::size_t used = varnel::ReadVarint(local, localSize, headerSize);
    if (used == 0 || headerSize < used || headerSize > localSize)
        return false;
    for (std::size_t at = used; at < headerSize;)
    {
        std::uint64_t type = 0;
        const std::size_t n = varnel::ReadVarint(local + at, static_cast<std::size_t>(headerSize) - at, type);
        if (n == 0)
            return false;
        types.push_back(type);
        at += n;
    }
    return true;
}

TreeSample SampleTree(PageSource& pages, std::uint64_t rootPage, std::size_t maxPages)
{
    TreeSample sample;
    VisitedPages visited(pages.PageCount());
    std::vector<std::uint8_t> buffer;
    std::vector<Pending> pending{{rootPage, 0}};
    const std::uint32_t usable = pages.UsableSize();
    for (std::size_t read = 0; !pending.empty() && read < kMaxPagesRead && sample.pages.size() < maxPages; ++read)
    {
        const Pending next = pending.back();
        pending.pop_back();
        if (!pages.Contains(next.page) || next.depth > kMaxBtreeDepth || !visited.Enter(next.page))
            continue;
        const std::uint8_t* bytes = pages.Page(next.page, buffer);
        if (!bytes)
            continue;
        const std::uint32_t header = BtreeHeaderOffset(next.page);
        const std::uint8_t type = bytes[header];
        const bool tablePage = type == kPageLeafTable || type == kPageInteriorTable;
        const bool indexPage = type == kPageLeafIndex || type == kPageInteriorIndex;
        if (next.depth == 0)
            sample.kind = tablePage ? TreeKind::Table : indexPage ? TreeKind::Index : TreeKind::Unreadable;
        // A page of the other kind inside the tree is damage, not part of it.
        if (sample.kind == TreeKind::Unreadable || (sample.kind == TreeKind::Table) != tablePage ||
            (sample.kind == TreeKind::Index) != indexPage)
            continue;
        if (type != kPageInteriorTable)
        {
            SampledPage records;
            records.page = next.page;
            SampleCells(bytes, usable, next.page, type, records);
            if (!records.records.empty())
                sample.pages.push_back(std::move(records));
        }
        if (type == kPageInteriorTable || type == kPageInteriorIndex)
        {
            // Children right to left onto the stack, so that the left-most is read first.
            const std::uint32_t pointerArray = header + kInteriorHeaderSize;
            const std::uint32_t cells = std::min<std::uint32_t>(ReadU16(bytes + header + kHeaderCellCount),
                                                                (usable - pointerArray) / kCellPointerSize);
            pending.push_back({ReadU32(bytes + header + kHeaderRightChild), next.depth + 1});
            for (std::uint32_t i = cells; i-- > 0;)
            {
                const std::uint32_t offset = ReadU16(bytes + pointerArray + i * kCellPointerSize);
                if (offset >= pointerArray + cells * kCellPointerSize && offset + kChildPointerSize <= usable)
                    pending.push_back({ReadU32(bytes + offset), next.depth + 1});
            }
        }
    }
    return sample;
}

} // namespace varnel::v3
