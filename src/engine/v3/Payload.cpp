#include "engine/v3/Payload.h"

#include "engine/v3/Varint.h"

#include <algorithm>
#include <unordered_set>

namespace varnel {

using namespace sqlite3fmt;

std::uint32_t LocalPayloadSize(std::uint64_t payloadLength, std::uint32_t usableSize, PayloadPage kind)
{
    const std::uint64_t u = std::max(usableSize, kMinUsableSize); // the geometry never gives less
    const std::uint64_t maxLocal = kind == PayloadPage::TableLeaf ? u - 35 : (u - 12) * 64 / 255 - 23;
    if (payloadLength <= maxLocal)
        return static_cast<std::uint32_t>(payloadLength);
    const std::uint64_t minLocal = (u - 12) * 32 / 255 - 23;
    const std::uint64_t surplus = minLocal + (payloadLength - minLocal) % (u - kOverflowPointerSize);
    return static_cast<std::uint32_t>(surplus <= maxLocal ? surplus : minLocal);
}

PayloadStatus AppendOverflowChain(const SourceBytes& src, const PageGeometry& geometry, std::uint64_t payloadLength,
                                  std::uint32_t firstOverflow, std::string& out)
{
    if (payloadLength > src.Size())
        return PayloadStatus::TooLong;
    const std::uint32_t perPage = geometry.usableSize - kOverflowPointerSize;
    std::unordered_set<std::uint32_t> passed;
    std::uint32_t page = firstOverflow;
    while (out.size() < payloadLength)
    {
        if (page == 0)
            return PayloadStatus::ChainEndsEarly;
        if (!geometry.IsValidPage(page))
            return PayloadStatus::BadOverflowPage;
        if (!passed.insert(page).second)
            return PayloadStatus::OverflowLoop;
        const std::uint64_t start = geometry.PageStart(page);
        std::uint8_t next[kOverflowPointerSize];
        if (!src.Read(start, next, sizeof next))
            return PayloadStatus::ReadFailed;
        const auto take = static_cast<std::uint32_t>(std::min<std::uint64_t>(perPage, payloadLength - out.size()));
        const std::size_t at = out.size();
        out.resize(at + take);
        if (!src.Read(start + kOverflowPointerSize, out.data() + at, take))
        {
            out.resize(at);
            return PayloadStatus::ReadFailed;
        }
        page = ReadBe32(next);
    }
    return PayloadStatus::Complete;
}

PayloadStatus ReadTableLeafCell(const SourceBytes& src, const PageGeometry& geometry, std::uint64_t page,
                                const std::uint8_t* pageBytes, std::uint32_t cellOffset, TableLeafCell& cell)
{
    cell = {};
    const std::uint32_t usable = geometry.usableSize;
    if (cellOffset < PageGeometry::BtreeHeaderOffset(page) + kLeafHeaderSize || cellOffset >= usable)
        return PayloadStatus::OffsetOutsidePage;
    std::uint32_t at = cellOffset;
    std::uint64_t rowid = 0;
    const std::size_t lengthBytes = ReadVarint(pageBytes + at, usable - at, cell.payloadLength);
    at += static_cast<std::uint32_t>(lengthBytes);
    const std::size_t rowidBytes = lengthBytes ? ReadVarint(pageBytes + at, usable - at, rowid) : 0;
    if (rowidBytes == 0)
        return PayloadStatus::HeaderDamaged;
    at += static_cast<std::uint32_t>(rowidBytes);
    cell.rowid = static_cast<std::int64_t>(rowid);

    const std::uint32_t local = LocalPayloadSize(cell.payloadLength, usable, PayloadPage::TableLeaf);
    const bool overflows = cell.payloadLength > local;
    if (static_cast<std::uint64_t>(at) + local + (overflows ? kOverflowPointerSize : 0) > usable)
        return PayloadStatus::LocalPartOutsidePage;
    cell.payload.assign(reinterpret_cast<const char*>(pageBytes + at), local);
    if (!overflows)
        return PayloadStatus::Complete;
    return AppendOverflowChain(src, geometry, cell.payloadLength, ReadBe32(pageBytes + at + local), cell.payload);
}

} // namespace varnel
