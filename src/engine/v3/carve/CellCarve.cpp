#include "engine/v3/carve/CellCarve.h"

#include "engine/v3/BigEndian.h"
#include "engine/v3/Payload.h"
#include "engine/v3/Varint.h"
#include "engine/v3/carve/RecordCarve.h"

#include <algorithm>
#include <map>
#include <set>

namespace varnel::v3::carve {

namespace {

constexpr std::uint32_t kLostBytes = 4;        // next-freeblock offset and size
constexpr std::uint32_t kMaxCellPrefix = 12;   // payload length and row id varints, as long as real cells have
constexpr std::uint64_t kMaxOneByteVarint = 127;
constexpr std::uint64_t kMaxFieldsUnknownTable = 2000; // the library's default column limit
constexpr std::uint32_t kMaxUnallocatedScan = 65536;
constexpr std::uint32_t kSmallestToldIndexCell = 130; // a two-byte payload length and 128 bytes of payload
// The library merges a freed cell with a free block that starts at most this many bytes after it
// (the bytes between are a fragment), and keeps free blocks further apart than that.
constexpr std::uint32_t kMergedGap = 3;

// A row of nothing but NULLs, zeros and empty texts is what zeroed space decodes to, not a row worth
// a reading.
bool Empty(const RecoveredRow& row)
{
    return std::all_of(row.begin(), row.end(), [](const RecoveredValue& v) {
        switch (v.kind)
        {
        case RecoveredValue::Kind::Null: return true;
        case RecoveredValue::Kind::Integer: return v.integer == 0;
        case RecoveredValue::Kind::Real: return v.real == 0.0;
        default: return v.bytes.empty();
        }
    });
}

// Text with control characters other than tab and line ends: cell pointers or numbers read as text.
bool HasControlText(const RecoveredRow& row)
{
    return std::any_of(row.begin(), row.end(), [](const RecoveredValue& v) {
        return v.kind == RecoveredValue::Kind::Text && std::any_of(v.bytes.begin(), v.bytes.end(), [](char c) {
                   const auto u = static_cast<unsigned char>(c);
                   return u < 0x20 && u != '\t' && u != '\n' && u != '\r';
               });
    });
}

} // namespace

CellCarver::CellCarver(PageSource& pages, const CarveTable* table, TextEncoding encoding, const ChainPages* chain,
                       bool indexCells)
    : m_pages(pages), m_pTable(table), m_encoding(encoding), m_pChain(chain),
      m_bIndexCells(table ? table->withoutRowid : indexCells)
{
    if (!m_pTable)
        return;
    m_nColumns = m_pTable->fit.Known() ? m_pTable->fit.StoredColumns() : 0;
    const Affinity first = m_pTable->affinities.empty() ? Affinity::Blob : m_pTable->affinities.front();
    for (std::uint64_t t0 = 0; t0 <= kMaxOneByteVarint; ++t0)
        if (UsualTypeFor(first, t0))
            m_vFirstTypes.push_back(t0);
}

void CellCarver::LimitRowids(std::int64_t lowest, std::int64_t highest)
{
    m_bRowidLimit = true;
    m_nLowestRowid = lowest;
    m_nHighestRowid = highest;
    // Negative row ids take nine bytes.
    m_nShortestRowid = lowest >= 1 ? static_cast<std::uint32_t>(VarintLength(static_cast<std::uint64_t>(lowest))) : 1;
    m_nLongestRowid = lowest < 0 || highest < 0 ? 9
                                                : static_cast<std::uint32_t>(VarintLength(static_cast<std::uint64_t>(highest)));
}

bool CellCarver::RowidAllowed(const CellReading& reading) const
{
    if (!m_bRowidLimit || m_bIndexCells)
        return true;
    if (reading.rowid)
        return *reading.rowid >= m_nLowestRowid && *reading.rowid <= m_nHighestRowid;
    return reading.rowidBytes == 0 || (reading.rowidBytes >= m_nShortestRowid && reading.rowidBytes <= m_nLongestRowid);
}

bool CellCarver::TypesFit(const std::vector<std::uint64_t>& types) const
{
    if (types.empty())
        return false;
    if (!m_pTable)
        return types.size() <= kMaxFieldsUnknownTable;
    return m_pTable->fit.Fits(types);
}

bool CellCarver::FinishReading(const std::uint8_t* page, std::uint32_t recordStart, std::uint64_t headerSize,
                               const std::vector<std::uint64_t>& types, std::uint32_t limit,
                               std::size_t payloadLengthBytes, CellReading& out, std::uint64_t storedLength)
{
    std::uint64_t length = headerSize;
    for (std::uint64_t t : types)
    {
        std::uint64_t size = 0;
        if (!SerialTypeSize(t, size))
            return false;
        length += size;
        if (length > m_pages.PageCount() * m_pages.PageSize())
            return false;
    }
    if ((payloadLengthBytes != 0 && VarintLength(length) != payloadLengthBytes) ||
        (storedLength != 0 && storedLength != length))
        return false;
    const std::uint32_t usable = m_pages.UsableSize();
    const std::uint32_t local =
        v3::LocalPayloadSize(length, usable, m_bIndexCells ? PayloadPage::Index : PayloadPage::TableLeaf);
    const bool overflow = local < length;
    const std::uint64_t end = std::uint64_t{recordStart} + local + (overflow ? kOverflowPointerSize : 0);
    if (end > limit || local < headerSize)
        return false;
    // Only readings ending where the caller looks for them are decoded.
    if (m_pWantedEnds && (end < m_nWantedEndsFrom || end - m_nWantedEndsFrom >= m_pWantedEnds->size() ||
                          !(*m_pWantedEnds)[end - m_nWantedEndsFrom]))
        return false;
    const std::uint8_t* payload = page + recordStart;
    if (overflow)
    {
        if (!GatherFreeChain(payload, local, ReadU32(payload + local), length))
            return false;
        payload = m_vPayload.data();
    }
    if (!DecodeCarvedValues(types, payload + headerSize, static_cast<std::size_t>(length - headerSize), m_encoding,
                            out.values) ||
        (Empty(out.values) && !m_bKeepEmptyRows) || HasControlText(out.values))
        return false;
    out.end = static_cast<std::uint32_t>(end);
    out.types = types;
    return true;
}

bool CellCarver::GatherFreeChain(const std::uint8_t* local, std::uint32_t localSize, std::uint32_t firstPage,
                                 std::uint64_t length)
{
    if (!m_pChain)
        return false;
    const std::uint32_t usable = m_pages.UsableSize();
    if (usable <= kOverflowPointerSize)
        return false;
    m_vPayload.assign(local, local + localSize);
    m_setChain.clear();
    std::uint32_t page = firstPage;
    while (m_vPayload.size() < length)
    {
        if (!m_pages.Contains(page) || !m_pChain->Allows(page) || !m_setChain.insert(page).second ||
            !m_pChain->Spend())
            return false;
        const std::uint8_t* bytes = m_pages.Page(page, m_vChainPage);
        if (!bytes)
            return false;
        const std::size_t take =
            static_cast<std::size_t>(std::min<std::uint64_t>(usable - kOverflowPointerSize, length - m_vPayload.size()));
        m_vPayload.insert(m_vPayload.end(), bytes + kOverflowPointerSize, bytes + kOverflowPointerSize + take);
        page = ReadU32(bytes);
    }
    // The library ends a chain on its last page: a next page there means the chain was cut and reused.
    return page == 0;
}

bool CellCarver::ReadIntact(const std::uint8_t* page, std::uint32_t offset, std::uint32_t limit, CellReading& out)
{
    if (m_bIndexCells)
        return ReadIntactIndex(page, offset, limit, out);
    limit = std::min(limit, m_pages.UsableSize());
    if (offset >= limit)
        return false;
    const std::uint8_t* p = page + offset;
    const std::uint8_t* end = page + limit;
    std::uint64_t length = 0, rowid = 0, headerSize = 0;
    const std::size_t n1 = ReadVarint(p, end, length);
    if (n1 == 0 || !IsMinimalVarint(p, n1))
        return false;
    const std::size_t n2 = ReadVarint(p + n1, end, rowid);
    if (n2 == 0 || !IsMinimalVarint(p + n1, n2))
        return false;
    const std::uint8_t* record = p + n1 + n2;
    const std::size_t n3 = ReadVarint(record, end, headerSize);
    if (n3 == 0 || !IsMinimalVarint(record, n3) || headerSize <= n3 || headerSize > length ||
        headerSize > static_cast<std::uint64_t>(end - record))
        return false;
    std::vector<std::uint64_t> types;
    const std::size_t maxFields = m_pTable ? m_nColumns : kMaxFieldsUnknownTable;
    if (!ReadTypesUntil(record + n3, record + headerSize, maxFields, types) || !TypesFit(types))
        return false;
    if (!FinishReading(page, static_cast<std::uint32_t>(record - page), headerSize, types, limit, n1, out, length))
        return false;
    out.rowid = static_cast<std::int64_t>(rowid);
    return true;
}

bool CellCarver::Plausible(const CellReading& reading) const
{
    // The library never hands out row id 0 by itself: a cell found by scanning that claims it is
    // zeroed space with a few stray bytes.
    if (reading.rowid && *reading.rowid == 0)
        return false;
    if (!m_pTable)
    {
        // With no table to vouch for it, a found cell must not look like pointers or numbers read as
        // values: more than one field and no blob.
        return reading.values.size() > 1 &&
               (m_bKeepEmptyRows || StoredAsWritten(reading.types, reading.values, {}, false)) &&
               std::none_of(reading.values.begin(), reading.values.end(),
                            [](const RecoveredValue& v) { return v.kind == RecoveredValue::Kind::Blob; });
    }
    // A record of one value among NULLs and empty texts is what stray bytes (old cell pointers, a
    // freeblock header) read as; a row of a table with two columns or more besides its row id alias has
    // two values.
    const std::size_t stored = m_pTable->affinities.size() - (m_pTable->rowidColumn >= 0 ? 1 : 0);
    const auto values = std::count_if(reading.values.begin(), reading.values.end(), [](const RecoveredValue& v) {
        return v.kind == RecoveredValue::Kind::Integer || v.kind == RecoveredValue::Kind::Real || !v.bytes.empty();
    });
    if (static_cast<std::size_t>(values) < std::min<std::size_t>(2, stored))
        return false;
    if (!m_bKeepEmptyRows)
    {
        if (!StoredAsWritten(reading.types, reading.values, m_pTable->affinities, m_pTable->zeroOneTyped))
            return false;
        // A table without row ids keys its rows by their first fields, which it never lets be NULL.
        if (m_pTable->withoutRowid && !reading.types.empty() && reading.types.front() == 0)
            return false;
    }
    // Only the table's shape vouches for a reading whose header bytes were lost: it must look like a
    // row of the table, with a blob only in a column without a type (BLOB affinity).
    // Text in a numeric column, or a number in a text column, is as rare in a row as it is common in
    // text read out of step.
    for (std::size_t i = 0; i < reading.types.size() && i < m_pTable->affinities.size(); ++i)
        if (!UsualTypeFor(m_pTable->affinities[i], reading.types[i]))
            return false;
    return true;
}

void CellCarver::ReadHeaderLost(const std::uint8_t* page, std::uint32_t offset, std::uint32_t limit,
                                std::vector<CellReading>& out)
{
    out.clear();
    if (m_bIndexCells)
        return ReadIndexHeaderLost(page, offset, limit, out);
    limit = std::min(limit, m_pages.UsableSize());
    if (!m_pTable || m_nColumns == 0 || offset + kLostBytes >= limit)
        return;
    // A cell freed onto the end of the free block before it keeps its first bytes: read as it stands,
    // except where a freeblock header is known to lie.
    if (offset != m_nFreeblockAt)
    {
        CellReading intact;
        if (ReadIntact(page, offset, limit, intact) && Plausible(intact) && RowidAllowed(intact))
        {
            out.push_back(std::move(intact));
            return;
        }
    }
    if (!FreeblockHeaderAt(page, offset, limit) || offset + kLostBytes >= limit)
        return;
    const std::uint8_t* end = page + limit;
    const std::uint8_t* seen = page + offset + kLostBytes; // first byte the freeblock header left
    CellReading reading;
    std::vector<std::uint64_t> types;

    // The record starts past the lost bytes: the bytes before it end the row id varint.
    for (std::uint32_t prefix = kLostBytes; prefix <= kMaxCellPrefix; ++prefix)
    {
        const std::uint32_t recordStart = offset + prefix;
        if (recordStart >= limit)
            break;
        if (prefix > kLostBytes)
        {
            const std::uint8_t* last = page + recordStart - 1;
            if (*last & 0x80)
                continue;
            bool continuation = true;
            for (const std::uint8_t* b = seen; b < last; ++b)
                continuation = continuation && (*b & 0x80);
            if (!continuation)
                break; // a longer prefix would need this byte to continue the varint too
        }
        std::uint64_t headerSize = 0;
        const std::uint8_t* record = page + recordStart;
        const std::size_t n = ReadVarint(record, end, headerSize);
        if (n == 0 || !IsMinimalVarint(record, n) || headerSize <= n ||
            headerSize > static_cast<std::uint64_t>(end - record))
            continue;
        types.clear();
        if (!ReadTypesUntil(record + n, record + headerSize, m_nColumns, types) || types.size() != m_nColumns ||
            !TypesFit(types))
            continue;
        // The payload length varint plus at least one row id byte lie in the lost prefix.
        reading = {};
        if (FinishReading(page, recordStart, headerSize, types, limit, 0, reading))
        {
            std::uint64_t length = 0;
            for (std::uint64_t t : types)
            {
                std::uint64_t size = 0;
                SerialTypeSize(t, size);
                length += size;
            }
            reading.rowidBytes = prefix - static_cast<std::uint32_t>(VarintLength(length + headerSize));
            if (VarintLength(length + headerSize) < prefix && RowidAllowed(reading) && Plausible(reading))
                out.push_back(std::move(reading));
        }
    }

    // Three prefix bytes: the record's one-byte header size was lost; its serial types follow.
    {
        const std::uint32_t recordStart = offset + 3;
        types.clear();
        const std::uint8_t* p = ReadSerialTypes(seen, end, m_nColumns, types);
        const std::uint64_t headerSize = static_cast<std::uint64_t>(p - (page + recordStart));
        if (types.size() == m_nColumns && headerSize <= kMaxOneByteVarint && TypesFit(types))
        {
            reading = {};
            if (FinishReading(page, recordStart, headerSize, types, limit, 0, reading))
            {
                std::uint64_t length = 0;
                for (std::uint64_t t : types)
                {
                    std::uint64_t size = 0;
                    SerialTypeSize(t, size);
                    length += size;
                }
                reading.rowidBytes = 3 - static_cast<std::uint32_t>(std::min<std::size_t>(VarintLength(length + headerSize), 3));
                if (VarintLength(length + headerSize) <= 2 && RowidAllowed(reading) && Plausible(reading))
                    out.push_back(std::move(reading));
            }
        }
    }

    // Two prefix bytes (length and row id both under 128): the header size and the first serial type
    // were lost; the first type is tried among those its column ordinarily holds.
    {
        const std::uint32_t recordStart = offset + 2;
        std::vector<std::uint64_t> rest{0};
        const std::uint8_t* p = ReadSerialTypes(seen, end, m_nColumns, rest);
        const std::uint64_t headerSize = static_cast<std::uint64_t>(p - (page + recordStart));
        if (rest.size() != m_nColumns || headerSize > kMaxOneByteVarint)
            return;
        // Every rule allows NULL in the first field: when the record does not fit with it, a misfit
        // lies in the other fields and no first type can mend it.
        if (!TypesFit(rest))
            return;
        // The payload length had one byte: the record is shorter than 128 bytes, whatever the first type.
        std::uint64_t restLength = headerSize;
        for (std::size_t i = 1; i < rest.size(); ++i)
        {
            std::uint64_t size = 0;
            if (!SerialTypeSize(rest[i], size))
                return;
            restLength += size;
        }
        for (std::uint64_t t0 : m_vFirstTypes)
        {
            std::uint64_t size = 0;
            if (!SerialTypeSize(t0, size) || restLength + size > kMaxOneByteVarint)
                continue;
            rest[0] = t0;
            if (!TypesFit(rest))
                continue;
            reading = {};
            reading.rowidBytes = 1;
            if (FinishReading(page, recordStart, headerSize, rest, limit, 1, reading) && RowidAllowed(reading) &&
                Plausible(reading))
                out.push_back(std::move(reading));
        }
    }
}

bool CellCarver::FreeblockHeaderAt(const std::uint8_t* page, std::uint32_t offset, std::uint32_t& limit) const
{
    // The library keeps freeblocks in ascending order and merges one that starts within three bytes
    // of the block before it: a next offset is zero or lies past this block and those three bytes.
    const std::uint32_t usable = m_pages.UsableSize();
    if (offset + kLostBytes > usable)
        return false;
    const std::uint32_t next = ReadU16(page + offset), size = ReadU16(page + offset + 2);
    const std::uint32_t blockEnd = offset + size;
    if (size < kLostBytes || blockEnd > usable || (next != 0 && (next <= blockEnd + kMergedGap || next + kLostBytes > usable)))
        return false;
    // A block reaching past the free run (or the unallocated space) had its tail taken by a later
    // cell: the cells it held are no longer whole, and a reading that ends inside the run is made up.
    if (blockEnd > limit)
        return false;
    limit = blockEnd;
    return true;
}

void CellCarver::Emit(std::uint32_t pageNumber, std::uint32_t offset, CarveSource source, CellReading& reading,
                      std::vector<CarvedRow>& rows) const
{
    CarvedRow row;
    row.page = pageNumber;
    row.cellOffset = offset;
    row.source = source;
    row.rowid = reading.rowid;
    if (reading.rowid)
        row.shape = RowShapeKey(*reading.rowid, reading.types);
    row.values = std::move(reading.values);
    rows.push_back(std::move(row));
}

void CellCarver::CarveFreeRun(std::uint32_t pageNumber, const std::uint8_t* page, std::uint32_t start,
                              std::uint32_t end, CarveSource source, std::vector<CarvedRow>& rows)
{
    end = std::min(end, m_pages.UsableSize());
    const std::uint32_t stop =
        CarveRunFrom(pageNumber, page, start, end, source, source == CarveSource::Unallocated ? UINT32_MAX : start, rows);
    // A cell no reading tells (a small one, or one cut by later writes) hides where the next begins: the
    // cells that end the run are those of the earliest position after it whose readings reach the end.
    // An index cell a reading can tell has a payload of 128 bytes or more.
    const std::uint32_t smallest = m_bIndexCells ? kSmallestToldIndexCell : kLostBytes + 1;
    if (stop == end || !m_pTable)
        return;
    const std::uint32_t resume = stop + smallest <= end ? EarliestChainStart(page, stop + 1, end) : end;
    // Before it, cells freed after the cell before them kept their first bytes and tell their own length.
    const bool blockStart = source != CarveSource::Unallocated && stop == start;
    CarveIntactBetween(pageNumber, page, blockStart ? stop + 1 : stop, resume, source, true, rows);
    if (resume < end)
        CarveRunFrom(pageNumber, page, resume, end, source, UINT32_MAX, rows, true);
}

void CellCarver::CarveIntactBetween(std::uint32_t pageNumber, const std::uint8_t* page, std::uint32_t from,
                                    std::uint32_t to, CarveSource source, bool bounded, std::vector<CarvedRow>& rows)
{
    CellReading reading;
    for (std::uint32_t pos = from; pos < to;)
    {
        reading = {};
        if (ReadIntact(page, pos, to, reading) && (!m_pTable || Plausible(reading)) && RowidAllowed(reading) &&
            (!bounded || CellFollows(page, reading.end, to)))
        {
            const std::uint32_t next = reading.end;
            Emit(pageNumber, pos, source, reading, rows);
            pos = next;
        }
        else
            ++pos;
    }
}

bool CellCarver::CellBeginsAt(const std::uint8_t* page, std::uint32_t at, std::uint32_t end) const
{
    // The payload length, for a table the row id, then the record's header size and first serial
    // type, all in the run. Text bytes read so at every few positions; a payload length of two
    // bytes or more (a first byte of 0x81 and up, then one under 0x80) hardly ever is text.
    const std::uint8_t* p = page + at;
    const std::uint8_t* stop = page + end;
    std::uint64_t length = 0, rowid = 0, headerSize = 0, first = 0;
    std::size_t n = ReadVarint(p, stop, length);
    if (n < 2 || !IsMinimalVarint(p, n))
        return false;
    p += n;
    if (!m_bIndexCells)
    {
        n = ReadVarint(p, stop, rowid);
        if (n == 0 || !IsMinimalVarint(p, n))
            return false;
        p += n;
    }
    n = ReadVarint(p, stop, headerSize);
    if (n == 0 || !IsMinimalVarint(p, n) || headerSize <= n || headerSize > length)
        return false;
    p += n;
    if (!m_pTable || m_pTable->affinities.empty())
        return true;
    n = ReadVarint(p, stop, first);
    return n != 0 && IsMinimalVarint(p, n) && UsualTypeFor(m_pTable->affinities.front(), first);
}

bool CellCarver::CutByItsNewCopy(const std::uint8_t* page, const CellReading& reading, std::uint32_t end)
{
    if (!m_bIndexCells || !m_pTable || reading.values.empty() || reading.values[0].kind != RecoveredValue::Kind::Text)
        return false;
    CellReading next;
    if (!ReadIntactIndex(page, end, m_pages.UsableSize(), next) || next.values.empty() ||
        next.values[0].kind != RecoveredValue::Kind::Text)
        return false;
    const std::string& cut = reading.values[0].bytes;
    const std::string& whole = next.values[0].bytes;
    return cut.size() < whole.size() && whole.compare(0, cut.size(), cut) == 0;
}

bool CellCarver::CellFollows(const std::uint8_t* page, std::uint32_t at, std::uint32_t to)
{
    CellReading next;
    for (std::uint32_t pos = at; pos <= at + kMergedGap && pos <= to; ++pos)
    {
        std::uint32_t blockEnd = to;
        if (pos == to || FreeblockHeaderAt(page, pos, blockEnd))
            return true;
        next = {};
        if (ReadIntact(page, pos, to, next) && Plausible(next))
            return true;
    }
    return false;
}

std::uint32_t CellCarver::EarliestChainStart(const std::uint8_t* page, std::uint32_t from, std::uint32_t to)
{
    if (from >= to)
        return to;
    std::vector<char>& reaches = m_vReaches;
    reaches.assign(to - from + 1, 0);
    reaches[to - from] = 1;
    // The ends a reading may have: the run's end, or a fragment's reach before a position that reaches it.
    std::vector<char> wanted(reaches);
    std::vector<CellReading> found;
    m_pWantedEnds = &wanted;
    m_nWantedEndsFrom = from;
    m_nReachesFrom = from;
    for (std::uint32_t pos = to; pos-- > from;)
    {
        if (to - pos < kLostBytes + 1)
            continue;
        ReadHeaderLost(page, pos, to, found);
        if (found.empty())
            continue;
        reaches[pos - from] = 1;
        for (std::uint32_t gap = 0; gap <= kMergedGap && gap <= pos - from; ++gap)
            wanted[pos - gap - from] = 1;
    }
    m_pWantedEnds = nullptr;
    for (std::uint32_t pos = from; pos < to; ++pos)
        if (reaches[pos - from])
            return pos;
    return to;
}

bool CellCarver::OtherChainStartBefore(std::uint32_t start, std::uint32_t next) const
{
    for (std::uint32_t pos = start + 1; pos < next; ++pos)
        if (pos >= m_nReachesFrom && pos - m_nReachesFrom < m_vReaches.size() && m_vReaches[pos - m_nReachesFrom])
            return true;
    return false;
}

std::uint32_t CellCarver::CarveRunFrom(std::uint32_t pageNumber, const std::uint8_t* page, std::uint32_t start,
                                       std::uint32_t end, CarveSource source, std::uint32_t freeblockAt,
                                       std::vector<CarvedRow>& rows, bool firstFound)
{
    if (start + kLostBytes >= end)
        return end;
    // Forward: the readings at every position a reading can reach; backward: which of them reach the
    // end of the run. Freed cells merge across a fragment of up to three bytes: a cell may begin that
    // far past the one before it ends. The last ends where the run does: a fragment allowed there
    // too would let the first field's size (lost, and told only by where the cell ends) vary with it.
    std::map<std::uint32_t, std::vector<CellReading>> readings;
    std::set<std::uint32_t> pending{start};
    m_nFreeblockAt = freeblockAt;
    std::vector<CellReading> found;
    while (!pending.empty())
    {
        const std::uint32_t pos = *pending.begin();
        pending.erase(pending.begin());
        ReadHeaderLost(page, pos, end, found);
        for (const CellReading& r : found)
            for (std::uint32_t next = r.end; next <= r.end + kMergedGap && next + kLostBytes < end; ++next)
                if (!readings.count(next))
                    pending.insert(next);
        std::uint32_t blockEnd = end;
        if (pos != start && FreeblockHeaderAt(page, pos, blockEnd) && blockEnd + kLostBytes < end &&
            !readings.count(blockEnd))
            pending.insert(blockEnd);
        readings[pos] = std::move(found);
        found = {};
    }
    m_nFreeblockAt = UINT32_MAX;
    std::map<std::uint32_t, bool> reachesEnd;
    auto reaches = [&](std::uint32_t pos) {
        const auto it = reachesEnd.find(pos);
        return it != reachesEnd.end() && it->second;
    };
    // Where the cell after one ending at cellEnd begins: the run's end, or the first position of the
    // fragment's reach whose readings reach it; 0 for none.
    auto nextCell = [&](std::uint32_t cellEnd) -> std::uint32_t {
        if (cellEnd == end)
            return end;
        for (std::uint32_t next = cellEnd; next <= cellEnd + kMergedGap && next < end; ++next)
            if (reaches(next))
                return next;
        return 0;
    };
    // A cell inside the run that no reading tells still ends the one before it when its first bytes
    // are the header of a freed block that ends where the run does or where a told cell begins: the
    // block's size says where the next cell starts.
    auto blockReaches = [&](std::uint32_t pos) {
        std::uint32_t blockEnd = end;
        return pos != start && FreeblockHeaderAt(page, pos, blockEnd) && (blockEnd == end || reaches(blockEnd));
    };
    for (auto it = readings.rbegin(); it != readings.rend(); ++it)
        reachesEnd[it->first] = std::any_of(it->second.begin(), it->second.end(),
                                            [&](const CellReading& r) { return nextCell(r.end) != 0; }) ||
                                blockReaches(it->first);
    std::uint32_t pos = start;
    while (pos != end)
    {
        const auto it = readings.find(pos);
        if (it == readings.end())
            break;
        CellReading* only = nullptr;
        int count = 0;
        for (CellReading& r : it->second)
            if (nextCell(r.end) != 0 &&
                !(only && only->end == r.end && RowValuesKey(only->values) == RowValuesKey(r.values)))
            {
                only = &r;
                ++count;
            }
        // A cell freed after the one before it keeps its own first bytes; when a later allocation took
        // its tail, its remnant ends the run and nothing tells it. A reading ending where such a
        // remnant begins is as good as one swallowing the remnant: the cell is not told.
        if (count == 1 && std::any_of(it->second.begin(), it->second.end(), [&](const CellReading& r) {
                return r.end != only->end && r.end < end && nextCell(r.end) == 0 && CellBeginsAt(page, r.end, end);
            }))
            count = 2;
        if (count == 1 && nextCell(only->end) == end && CutByItsNewCopy(page, *only, end))
            count = 0;
        if (count != 1)
            break; // no reading, or more than one: this cell is not told
        const std::uint32_t next = nextCell(only->end);
        if (pos != start || !firstFound || !OtherChainStartBefore(start, next))
            Emit(pageNumber, pos, source, *only, rows);
        pos = next;
    }
    return pos;
}

void CellCarver::CarveUnallocated(std::uint32_t pageNumber, const std::uint8_t* page, std::uint32_t from,
                                  std::uint32_t to, std::vector<CarvedRow>& rows)
{
    to = std::min(to, m_pages.UsableSize());
    if (from >= to || to - from > kMaxUnallocatedScan)
        return;
    // Freed cells that topped the content area: the earliest position whose readings run back to back
    // up to the content area's start.
    const std::uint32_t chainStart = m_pTable ? EarliestChainStart(page, from, to) : to;
    // Intact cells before it, found by scanning.
    CarveIntactBetween(pageNumber, page, from, chainStart, CarveSource::Unallocated, false, rows);
    if (chainStart >= to)
        return;
    const std::uint32_t stop = CarveRunFrom(pageNumber, page, chainStart, to, CarveSource::Unallocated, UINT32_MAX, rows, true);
    // Intact cells past a chain that broke, found by scanning as before it.
    if (stop != to)
        CarveIntactBetween(pageNumber, page, stop, to, CarveSource::Unallocated, false, rows);
}

} // namespace varnel::v3::carve
