/*
 * Shrinks a table leaf cell whose record spills onto overflow pages: large blobs become empty
 * blobs in a rebuilt record, and each is handed out as a LargeValueSource that reads its bytes
 * from the chain on demand. ReadChain checks the chain, ChainedPayload reads any payload range
 * across the local part and the chain, and ChainedBlob reads one value's range of it. All blobs of
 * one cell share one ChainedPayload, which holds the PageSource by reference.
 */
#include "engine/v3/LargePayload.h"

#include "engine/v3/BigEndian.h"
#include "engine/v3/Varint.h"

#include <algorithm>
#include <cstring>

namespace varnel::v3 {

namespace {

constexpr std::uint64_t kSerialFirstBlob = 12;
// Value bytes of serial types 0 to 9: none for NULL and for 8 and 9, which stand for 0 and 1; 1,
// 2, 3, 4, 6 or 8 for integers; 8 for a float.
constexpr unsigned kFixedBytes[] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0}; // serial types 0..9

// The payload as a local part and a chain of overflow pages, read by ranges.
class ChainedPayload
{
public:
    // Each overflow page carries a next-page pointer before its data, so a page holds UsableSize
    // minus that pointer of payload.
    ChainedPayload(PageSource& pages, std::vector<std::uint8_t> local, std::vector<std::uint32_t> chain)
        : m_pages(pages), m_vLocal(std::move(local)), m_vChain(std::move(chain)),
          m_nChunk(pages.UsableSize() - kOverflowPointerSize)
    {
    }

    const std::vector<std::uint32_t>& Chain() const { return m_vChain; }

    bool Read(std::uint64_t offset, std::uint8_t* dest, std::size_t count)
    {
        while (count > 0)
        {
            // Offsets below the local size come from the local copy, the rest from the chain: with
            // a 500-byte local part and 1020-byte chunks, offset 2000 is byte 480 of the second
            // chain page's data.
            if (offset < m_vLocal.size())
            {
                const std::size_t n = std::min<std::uint64_t>(count, m_vLocal.size() - offset);
                std::memcpy(dest, m_vLocal.data() + offset, n);
                offset += n, dest += n, count -= n;
                continue;
            }
            const std::uint64_t at = offset - m_vLocal.size();
            const std::uint64_t index = at / m_nChunk;
            const std::uint32_t within = static_cast<std::uint32_t>(at % m_nChunk);
            if (index >= m_vChain.size())
                return false;
            const std::uint8_t* page = m_pages.Page(m_vChain[index], m_vPage);
            if (!page)
                return false;
            const std::size_t n = std::min<std::uint64_t>(count, m_nChunk - within);
            std::memcpy(dest, page + kOverflowPointerSize + within, n);
            offset += n, dest += n, count -= n;
        }
        return true;
    }

private:
    PageSource& m_pages;
    std::vector<std::uint8_t> m_vLocal;
    std::vector<std::uint32_t> m_vChain;
    std::uint32_t m_nChunk;
    std::vector<std::uint8_t> m_vPage;
};

class ChainedBlob : public LargeValueSource
{
public:
    ChainedBlob(std::shared_ptr<ChainedPayload> payload, std::uint64_t offset, std::uint64_t size)
        : m_pPayload(std::move(payload)), m_nOffset(offset), m_nSize(size)
    {
    }
    std::uint64_t Size() const override { return m_nSize; }
    bool ReadPiece(std::uint64_t offset, std::uint8_t* dest, std::size_t count) override
    {
        // Written so that no sum can overflow: offset 10 and count 5 in a 12-byte value fail since
        // 5 > 12 - 10.
        if (offset > m_nSize || count > m_nSize - offset)
            return false;
        return m_pPayload->Read(m_nOffset + offset, dest, count);
    }

private:
    std::shared_ptr<ChainedPayload> m_pPayload;
    std::uint64_t m_nOffset;
    std::uint64_t m_nSize;
};

std::uint64_t ValueBytes(std::uint64_t serialType)
{
    // Past type 11, even types are blobs of (N - 12) / 2 bytes and odd ones texts of (N - 13) / 2:
    // type 20 is a 4-byte blob, type 13 an empty text.
    return serialType < 10 ? kFixedBytes[serialType] : (serialType - kSerialFirstBlob - (serialType & 1)) / 2;
}

void PutVarint(std::vector<std::uint8_t>& out, std::uint64_t v)
{
    std::uint8_t buf[9];
    int n = 0;
    // Values of 2^56 or more take all nine bytes, the ninth holding a full eight bits, as SQLite
    // varints do.
    if (v > 0x00FFFFFFFFFFFFFFull)
    {
        buf[8] = static_cast<std::uint8_t>(v);
        v >>= 8;
        for (int i = 7; i >= 0; --i, v >>= 7)
            buf[i] = static_cast<std::uint8_t>((v & 0x7F) | 0x80);
        out.insert(out.end(), buf, buf + 9);
        return;
    }
    std::uint8_t rev[9];
    // Otherwise 7-bit groups, most significant first, each but the last with its high bit set: 300
    // becomes 0x82 0x2C.
    do
    {
        rev[n++] = static_cast<std::uint8_t>(v & 0x7F);
        v >>= 7;
    } while (v != 0);
    for (int i = 0; i < n; ++i)
        buf[i] = static_cast<std::uint8_t>(rev[n - 1 - i] | (i + 1 < n ? 0x80 : 0));
    out.insert(out.end(), buf, buf + n);
}

std::size_t VarintSize(std::uint64_t v)
{
    std::vector<std::uint8_t> tmp;
    PutVarint(tmp, v);
    return tmp.size();
}

// The overflow pages of cell, in order, when the chain holds exactly the pages the declared length
// needs, each inside the file, none seen before on this walk or twice.
bool ReadChain(PageSource& pages, const TableLeafCell& cell, const VisitedPages& visited,
               std::vector<std::uint32_t>& chain)
{
    const std::uint64_t chunk = pages.UsableSize() - kOverflowPointerSize;
    // Pages for the bytes past the local part, rounded up: 2500 bytes with 1020-byte chunks need 3
    // pages.
    const std::uint64_t needed = (cell.payloadLength - cell.localSize + chunk - 1) / chunk;
    if (needed == 0 || needed > pages.PageCount())
        return false;
    chain.reserve(static_cast<std::size_t>(needed));
    std::vector<std::uint8_t> buffer;
    std::uint64_t next = cell.firstOverflowPage;
    for (std::uint64_t i = 0; i < needed; ++i)
    {
        if (!pages.Contains(next) || visited.Contains(next))
            return false;
        const std::uint8_t* page = pages.Page(next, buffer);
        if (!page)
            return false;
        chain.push_back(static_cast<std::uint32_t>(next));
        // Each page's first four bytes name the next page; the last page's pointer is read but not
        // followed.
        next = ReadU32(page);
    }
    // Sorting a copy finds a page listed twice, which would make the payload repeat itself.
    std::vector<std::uint32_t> sorted = chain;
    std::sort(sorted.begin(), sorted.end());
    return std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
}

} // namespace

bool CompactLargePayload(PageSource& pages, const TableLeafCell& cell, VisitedPages& visited, CompactPayload& out)
{
    if (!cell.hasOverflow || cell.localCut || cell.payloadLength < kLargePayloadBytes || !pages.IsValid() ||
        pages.UsableSize() <= kOverflowPointerSize)
        return false;
    std::vector<std::uint32_t> chain;
    if (!ReadChain(pages, cell, visited, chain))
        return false;
    auto payload = std::make_shared<ChainedPayload>(
        pages, std::vector<std::uint8_t>(cell.local, cell.local + cell.localSize), std::move(chain));

    // The record header: its size, then one serial type per field.
    std::uint8_t first[9] = {};
    const std::size_t firstBytes = static_cast<std::size_t>(std::min<std::uint64_t>(9, cell.payloadLength));
    std::uint64_t headerSize = 0;
    if (!payload->Read(0, first, firstBytes))
        return false;
    const std::size_t sizeBytes = ReadVarint(first, first + firstBytes, headerSize);
    // The header size must cover its own varint and fit inside the payload.
    if (sizeBytes == 0 || headerSize < sizeBytes || headerSize > cell.payloadLength)
        return false;
    std::vector<std::uint8_t> header(static_cast<std::size_t>(headerSize));
    if (!payload->Read(0, header.data(), header.size()))
        return false;
    std::vector<std::uint64_t> types;
    std::uint64_t bodyBytes = 0;
    for (std::size_t at = sizeBytes; at < header.size();)
    {
        std::uint64_t type = 0;
        const std::size_t n = ReadVarint(header.data() + at, header.data() + header.size(), type);
        // Serial types 10 and 11 are reserved, so a record holding one is taken as damaged.
        if (n == 0 || type == 10 || type == 11)
            return false;
        at += n;
        types.push_back(type);
        bodyBytes += ValueBytes(type);
        if (bodyBytes > cell.payloadLength)
            return false;
    }
    if (headerSize + bodyBytes != cell.payloadLength)
        return false;

    // The new record: large blobs become empty blobs; every other value is copied.
    std::vector<std::uint8_t> serials;
    for (std::uint64_t type : types)
    {
        // Only blobs of at least kLargeBlobBytes are cut; serial type 12 is a blob of no bytes.
        const bool large = type >= kSerialFirstBlob && (type & 1) == 0 && ValueBytes(type) >= kLargeBlobBytes;
        PutVarint(serials, large ? kSerialFirstBlob : type);
    }
    // The header size counts its own varint, so two rounds settle it: with 200 serial bytes, 201
    // takes two bytes, giving 202, which also takes two.
    std::size_t newHeader = serials.size() + 1;
    newHeader = serials.size() + VarintSize(newHeader);
    newHeader = serials.size() + VarintSize(newHeader);
    out.record.clear();
    out.large.clear();
    PutVarint(out.record, newHeader);
    out.record.insert(out.record.end(), serials.begin(), serials.end());
    std::uint64_t offset = headerSize;
    for (std::size_t field = 0; field < types.size(); ++field)
    {
        const std::uint64_t size = ValueBytes(types[field]);
        const bool large = types[field] >= kSerialFirstBlob && (types[field] & 1) == 0 && size >= kLargeBlobBytes;
        // A large blob keeps its offset and size in the original payload and is read later through
        // the shared payload; offset advances past every value, copied or not.
        if (large)
            out.large.emplace_back(field, std::make_shared<ChainedBlob>(payload, offset, size));
        else if (size > 0)
        {
            const std::size_t at = out.record.size();
            out.record.resize(at + static_cast<std::size_t>(size));
            if (!payload->Read(offset, out.record.data() + at, static_cast<std::size_t>(size)))
                return false;
        }
        offset += size;
    }
    // With no blob cut, false is returned and the chain stays unvisited.
    if (out.large.empty())
        return false;
    // Only now: a failure above leaves the chain for the usual gathering, which reports it.
    for (std::uint32_t page : payload->Chain())
        visited.Enter(page);
    return true;
}

} // namespace varnel::v3
