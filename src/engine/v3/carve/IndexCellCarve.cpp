// Readings of index cells, the rows of a table without row ids: a payload length varint, then the
// record. A freeblock header overwrites the cell's first four bytes: the payload length and the
// record's first header bytes.
#include "engine/v3/carve/CellCarve.h"

#include "engine/v3/Payload.h"
#include "engine/v3/Varint.h"
#include "engine/v3/carve/RecordCarve.h"

#include <algorithm>

namespace varnel::v3::carve {

namespace {

constexpr std::uint32_t kLostBytes = 4;
constexpr std::uint64_t kMaxOneByteVarint = 127;
constexpr std::size_t kMaxFieldsUnknownTable = 2000;
constexpr std::uint64_t kVarintContinuation = 0x80;

// Bytes of the serial types' bodies; false when one is reserved.
bool BodyLength(const std::vector<std::uint64_t>& types, std::uint64_t& length)
{
    length = 0;
    for (std::uint64_t t : types)
    {
        std::uint64_t size = 0;
        if (!SerialTypeSize(t, size))
            return false;
        length += size;
    }
    return true;
}

} // namespace

bool CellCarver::ReadIntactIndex(const std::uint8_t* page, std::uint32_t offset, std::uint32_t limit,
                                 CellReading& out)
{
    limit = std::min(limit, m_pages.UsableSize());
    if (offset >= limit)
        return false;
    const std::uint8_t* p = page + offset;
    const std::uint8_t* end = page + limit;
    std::uint64_t length = 0, headerSize = 0;
    const std::size_t n1 = ReadVarint(p, end, length);
    if (n1 == 0 || !IsMinimalVarint(p, n1))
        return false;
    const std::uint8_t* record = p + n1;
    const std::size_t n2 = ReadVarint(record, end, headerSize);
    if (n2 == 0 || !IsMinimalVarint(record, n2) || headerSize <= n2 || headerSize > length ||
        headerSize > static_cast<std::uint64_t>(end - record))
        return false;
    std::vector<std::uint64_t> types;
    const std::size_t maxFields = m_pTable ? m_nColumns : kMaxFieldsUnknownTable;
    if (!ReadTypesUntil(record + n2, record + headerSize, maxFields, types) || !TypesFit(types))
        return false;
    // Every row of a table without row ids holds all its columns in its record: a shorter one is an
    // index entry or a row of another table.
    if (m_pTable && types.size() != m_nColumns)
        return false;
    return FinishReading(page, static_cast<std::uint32_t>(record - page), headerSize, types, limit, n1, out, length);
}

void CellCarver::ReadIndexHeaderLost(const std::uint8_t* page, std::uint32_t offset, std::uint32_t limit,
                                     std::vector<CellReading>& out)
{
    limit = std::min(limit, m_pages.UsableSize());
    if (!m_pTable || m_nColumns == 0 || offset + kLostBytes >= limit)
        return;
    // A cell freed onto the end of the free block before it keeps its first bytes: read as it stands,
    // except where a freeblock header is known to lie.
    if (offset != m_nFreeblockAt)
    {
        CellReading intact;
        if (ReadIntactIndex(page, offset, limit, intact) && Plausible(intact))
        {
            out.push_back(std::move(intact));
            return;
        }
        // Bytes that still read as a whole cell's header are no lost header: that cell runs past the
        // free space, and a shorter reading of its bytes would split its values wrongly.
        if (HeaderReadsWhole(page, offset))
            return;
    }
    if (!FreeblockHeaderAt(page, offset, limit) || offset + kLostBytes >= limit)
        return;
    // A payload length of one byte leaves two serial types lost besides the header size: every split
    // of the bytes between two values reads, so no such cell could be told; four and more bytes are
    // records over 2 MB.
    ReadIndexPrefix(page, offset, limit, 2, out);
    ReadIndexPrefix(page, offset, limit, 3, out);
}

bool CellCarver::HeaderReadsWhole(const std::uint8_t* page, std::uint32_t offset) const
{
    const std::uint8_t* p = page + offset;
    const std::uint8_t* end = page + m_pages.UsableSize();
    std::uint64_t length = 0, headerSize = 0;
    const std::size_t n1 = ReadVarint(p, end, length);
    if (n1 == 0 || !IsMinimalVarint(p, n1))
        return false;
    const std::uint8_t* record = p + n1;
    const std::size_t n2 = ReadVarint(record, end, headerSize);
    if (n2 == 0 || !IsMinimalVarint(record, n2) || headerSize <= n2 || headerSize > length ||
        headerSize > static_cast<std::uint64_t>(end - record))
        return false;
    std::vector<std::uint64_t> types;
    std::uint64_t body = 0;
    return ReadTypesUntil(record + n2, record + headerSize, m_nColumns, types) && types.size() == m_nColumns &&
           TypesFit(types) && BodyLength(types, body) && headerSize + body == length;
}

bool CellCarver::EndWanted(std::uint32_t recordStart, std::uint64_t length) const
{
    if (!m_pWantedEnds)
        return true;
    const std::uint32_t local = v3::LocalPayloadSize(length, m_pages.UsableSize(), PayloadPage::Index);
    const std::uint64_t end = std::uint64_t{recordStart} + local + (local < length ? kOverflowPointerSize : 0);
    return end >= m_nWantedEndsFrom && end - m_nWantedEndsFrom < m_pWantedEnds->size() &&
           (*m_pWantedEnds)[end - m_nWantedEndsFrom];
}

void CellCarver::ReadIndexPrefix(const std::uint8_t* page, std::uint32_t offset, std::uint32_t limit,
                                 std::uint32_t lengthBytes, std::vector<CellReading>& out)
{
    const std::uint8_t* end = page + limit;
    const std::uint8_t* seen = page + offset + kLostBytes;
    const std::uint32_t recordStart = offset + lengthBytes;
    const std::uint32_t lostTypeBytes = kLostBytes - lengthBytes - 1; // after the header size byte
    std::vector<std::uint64_t> types;
    CellReading reading;
    // The record with types[0] as its first type; the others' bodies take restBody bytes.
    auto finish = [&](std::uint64_t headerSize, std::uint64_t restBody) {
        std::uint64_t first = 0;
        if (!SerialTypeSize(types[0], first) || VarintLength(headerSize + restBody + first) != lengthBytes ||
            !EndWanted(recordStart, headerSize + restBody + first) || !TypesFit(types))
            return;
        reading = {};
        if (FinishReading(page, recordStart, headerSize, types, limit, lengthBytes, reading) && Plausible(reading))
            out.push_back(std::move(reading));
    };
    // The fields after the first: read from p, their header ending the record's header; every rule
    // lets the first field be NULL, so a misfit found with it there lies in them.
    auto readRest = [&](const std::uint8_t* p, std::uint64_t& headerSize, std::uint64_t& restBody) {
        types.assign(1, 0);
        const std::uint8_t* headerEnd = ReadSerialTypes(p, end, m_nColumns, types);
        headerSize = static_cast<std::uint64_t>(headerEnd - (page + recordStart));
        if (types.size() != m_nColumns || headerSize > kMaxOneByteVarint || !TypesFit(types))
            return false;
        const std::uint64_t t0 = types[0];
        types[0] = 0;
        const bool sized = BodyLength(types, restBody);
        types[0] = t0;
        return sized;
    };
    std::uint64_t headerSize = 0, restBody = 0;
    if (lostTypeBytes == 0)
    {
        // Only the header size is lost: the serial types follow it whole.
        types.clear();
        const std::uint8_t* p = ReadSerialTypes(seen, end, m_nColumns, types);
        headerSize = static_cast<std::uint64_t>(p - (page + recordStart));
        if (types.size() == m_nColumns && headerSize <= kMaxOneByteVarint)
        {
            std::uint64_t first = 0;
            const std::uint64_t t0 = types[0];
            types[0] = 0;
            const bool sized = BodyLength(types, restBody) && SerialTypeSize(t0, first);
            types[0] = t0;
            if (sized)
                finish(headerSize, restBody);
        }
        return;
    }
    if (lostTypeBytes != 1)
        return;
    // The first serial type took the lost byte alone...
    if (readRest(seen, headerSize, restBody))
        for (std::uint64_t t0 : m_vFirstTypes)
        {
            types[0] = t0;
            finish(headerSize, restBody);
        }
    // ...or began in it and ends in the first byte left: a text or blob of 58 bytes or more.
    if (seen >= end || (*seen & kVarintContinuation) != 0 || !readRest(seen + 1, headerSize, restBody))
        return;
    const Affinity first = m_pTable->affinities.empty() ? Affinity::Blob : m_pTable->affinities.front();
    for (std::uint64_t high = 1; high <= kMaxOneByteVarint; ++high)
    {
        types[0] = (high << 7) | *seen;
        if (UsualTypeFor(first, types[0]))
            finish(headerSize, restBody);
    }
}

} // namespace varnel::v3::carve
