/*
 * Holds rows of recovered values in a compact byte encoding, split into chunks. Each row is a
 * varint cell count followed by tagged values: integers as zig-zag varints, reals as raw doubles,
 * and text and blobs length-prefixed. Rows are appended to the open chunk, whose starts vector
 * records each row's offset, and ChunkOf finds a row's chunk by binary search on firstRow. Readers
 * walk a row with ReadCellCount and Next, which yield PackedValue views into chunk bytes. Chunks
 * are held through shared_ptr so Snapshot can hand them out; SetValue copies a shared chunk before
 * writing, and Release frees everything and may give memory back to the system.
 */
#include "ui/RecordStore.h"

#include "platform/TextConvert.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace varnel {

namespace {

// Freeing more than this gives the pages back to the system at once: the allocator keeps freed
// memory of a worker's arena otherwise, and a second large preview would add to the first.
constexpr std::size_t kTrimAfterBytes = 32u << 20;

// These tag bytes are written by PutValue and PutBytes and read back by Next; both sides must
// agree on them.
enum Tag : unsigned char { kNull = 0, kInteger = 1, kReal = 2, kText = 3, kBlob = 4 };

// Low 7 bits first, with the high bit marking that more bytes follow. Example: 300 is stored as
// 0xAC 0x02.
void PutVarint(std::string& out, std::uint64_t v)
{
    while (v >= 0x80)
    {
        out.push_back(static_cast<char>((v & 0x7F) | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<char>(v));
}

// Advances p and stops at the end of input or after 64 bits; a truncated varint yields the bits
// read so far.
std::uint64_t GetVarint(const char*& p, const char* end)
{
    std::uint64_t v = 0;
    for (int shift = 0; p < end && shift < 64; shift += 7)
    {
        const auto byte = static_cast<unsigned char>(*p++);
        v |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0)
            break;
    }
    return v;
}

// Maps small magnitudes of either sign to small codes: 0 -> 0, -1 -> 1, 1 -> 2, -2 -> 3. The shift
// by 63 gives all ones for a negative value and zero otherwise.
std::uint64_t ZigZag(std::int64_t v)
{
    return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}

std::int64_t UnZigZag(std::uint64_t v)
{
    // The inverse of ZigZag. Example: 3 gives 1 ^ -1 = -2.
    return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1);
}

// Writes the tag, a varint length, then the raw bytes.
void PutBytes(std::string& out, Tag tag, std::string_view bytes)
{
    out.push_back(static_cast<char>(tag));
    PutVarint(out, bytes.size());
    out.append(bytes);
}

void PutValue(std::string& out, const RecoveredValue& v)
{
    switch (v.kind)
    {
    case RecoveredValue::Kind::Null:
        out.push_back(static_cast<char>(kNull));
        break;
    case RecoveredValue::Kind::Integer:
        out.push_back(static_cast<char>(kInteger));
        PutVarint(out, ZigZag(v.integer));
        break;
    case RecoveredValue::Kind::Real:
    {
        out.push_back(static_cast<char>(kReal));
        // The double's bytes are copied in host order, and Next copies them back the same way.
        char raw[sizeof(double)];
        std::memcpy(raw, &v.real, sizeof raw);
        out.append(raw, sizeof raw);
        break;
    }
    case RecoveredValue::Kind::Text:
        PutBytes(out, kText, v.bytes);
        break;
    case RecoveredValue::Kind::Blob:
        PutBytes(out, kBlob, v.bytes);
        break;
    }
}

void ReleaseFreedPages(std::size_t freedBytes)
{
#ifdef __GLIBC__
    // malloc_trim exists only with glibc; elsewhere freed memory stays with the allocator.
    if (freedBytes >= kTrimAfterBytes)
        ::malloc_trim(0);
#else
    (void)freedBytes;
#endif
}

} // namespace

RecoveredValue PackedValue::ToValue() const
{
    switch (kind)
    {
    case RecoveredValue::Kind::Null:
        return RecoveredValue::Null();
    case RecoveredValue::Kind::Integer:
        return RecoveredValue::Integer(integer);
    case RecoveredValue::Kind::Real:
        return RecoveredValue::Real(real);
    case RecoveredValue::Kind::Text:
        return RecoveredValue::Text(std::string(bytes));
    case RecoveredValue::Kind::Blob:
        return RecoveredValue::Blob(std::string(bytes));
    }
    // Reached only for a kind outside the enum; it returns a default value.
    return {};
}

// The moved-from store is left with no chunks and zero rows, so its destructor frees and trims
// nothing.
RecordStore::RecordStore(RecordStore&& other) noexcept
    : m_vChunks(std::move(other.m_vChunks)), m_nRows(std::exchange(other.m_nRows, 0))
{
    other.m_vChunks.clear();
}

RecordStore& RecordStore::operator=(RecordStore&& other) noexcept
{
    if (this != &other)
    {
        // The current contents are released first, so their memory can be trimmed before the other
        // store's chunks are taken.
        Release();
        m_vChunks = std::move(other.m_vChunks);
        m_nRows = std::exchange(other.m_nRows, 0);
        other.m_vChunks.clear();
    }
    return *this;
}

RecordStore::~RecordStore() { Release(); }

void RecordStore::Release()
{
    const std::size_t held = BytesHeld();
    // BytesHeld is measured before the swap, which empties the vector. Swapping with an empty
    // vector frees its capacity as well, which clear would not.
    std::vector<std::shared_ptr<Chunk>>().swap(m_vChunks);
    m_nRows = 0;
    ReleaseFreedPages(held);
}

// Unlike the move operations, a swap trims nothing and releases nothing.
void RecordStore::swap(RecordStore& other) noexcept
{
    m_vChunks.swap(other.m_vChunks);
    std::swap(m_nRows, other.m_nRows);
}

RecordStore::Chunk& RecordStore::OpenChunk()
{
    if (!m_vChunks.empty())
    {
        Chunk& last = *m_vChunks.back();
        // A chunk is full at either the row limit or the byte limit. The test comes before the
        // append, so one large row can push a chunk past kChunkBytes.
        if (last.starts.size() < kRowsPerChunk && last.bytes.size() < kChunkBytes)
            return last;
        last.bytes.shrink_to_fit(); // a full chunk keeps no spare room
    }
    auto chunk = std::make_shared<Chunk>();
    // firstRow is the store-wide index of the chunk's first row, the key ChunkOf searches on.
    chunk->firstRow = m_nRows;
    chunk->starts.reserve(kRowsPerChunk);
    m_vChunks.push_back(std::move(chunk));
    return *m_vChunks.back();
}

void RecordStore::FinishRow(const std::string& encoded)
{
    Chunk& chunk = OpenChunk();
    // The row's offset is kept as 32 bits within its chunk.
    chunk.starts.push_back(static_cast<std::uint32_t>(chunk.bytes.size()));
    chunk.bytes.append(encoded);
    ++m_nRows;
}

void RecordStore::Append(const RecoveredRow& row, const std::vector<int>& shown, const std::string* leading)
{
    m_strScratch.clear();
    const std::size_t lead = leading ? 1 : 0;
    // The count covers the shown columns, or the whole row, plus one for the leading text.
    // Example: shown {2, 0} with leading gives a count of 3: the leading text, row[2], then
    // row[0].
    PutVarint(m_strScratch, (shown.empty() ? row.size() : shown.size()) + lead);
    if (leading)
        PutBytes(m_strScratch, kText, *leading);
    if (shown.empty())
    {
        for (const RecoveredValue& v : row)
            PutValue(m_strScratch, v);
    }
    else
    {
        for (int r : shown)
        {
            // An index outside the row writes an empty text, so the row keeps one cell per shown
            // column.
            if (r >= 0 && static_cast<std::size_t>(r) < row.size())
                PutValue(m_strScratch, row[static_cast<std::size_t>(r)]);
            else
                PutBytes(m_strScratch, kText, {}); // a column the row lacks shows as an empty cell
        }
    }
    FinishRow(m_strScratch);
}

void RecordStore::AppendTexts(const std::vector<std::u16string>& cells)
{
    m_strScratch.clear();
    // Each cell is converted to UTF-8 and stored as text.
    PutVarint(m_strScratch, cells.size());
    for (const std::u16string& cell : cells)
        PutBytes(m_strScratch, kText, Utf16ToUtf8(cell));
    FinishRow(m_strScratch);
}

void RecordStore::SetValue(std::size_t row, std::size_t column, RecoveredValue value)
{
    std::size_t local = 0;
    // A row past the end is ignored.
    if (!ChunkOf(row, local))
        return;
    RecoveredRow values = Values(row);
    // Missing cells before column are padded with empty texts. Example: a 2-cell row set at column
    // 4 gains empty cells 2 and 3.
    if (values.size() <= column)
        values.resize(column + 1, RecoveredValue::Text({}));
    values[column] = std::move(value);
    std::string encoded;
    PutVarint(encoded, values.size());
    for (const RecoveredValue& v : values)
        PutValue(encoded, v);

    // The row's new bytes go to the end of its chunk; a chunk a snapshot still reads is copied first.
    auto it = std::upper_bound(m_vChunks.begin(), m_vChunks.end(), row,
                               [](std::size_t r, const std::shared_ptr<Chunk>& c) { return r < c->firstRow; });
    // The old bytes stay in the chunk, unreferenced, so each SetValue grows it. Once a chunk's
    // bytes exceed 32 bits, a new offset could not be stored, so the change is dropped.
    std::shared_ptr<Chunk>& chunk = *(it - 1);
    if (chunk->bytes.size() > std::numeric_limits<std::uint32_t>::max())
        return;
    // A use count above one means a snapshot still holds this chunk; writing to a copy leaves the
    // snapshot unchanged.
    if (chunk.use_count() > 1)
        chunk = std::make_shared<Chunk>(*chunk);
    chunk->starts[local] = static_cast<std::uint32_t>(chunk->bytes.size());
    chunk->bytes.append(encoded);
}

const RecordStore::Chunk* RecordStore::ChunkOf(std::size_t row, std::size_t& local) const
{
    if (row >= m_nRows)
        return nullptr;
    // This selects the chunk with the largest firstRow not above row. Because row < m_nRows, the
    // first chunk starts at 0 and it - 1 is always valid. Example: chunks starting at 0, 100 and
    // 200 put row 150 in the second chunk at local 50.
    auto it = std::upper_bound(m_vChunks.begin(), m_vChunks.end(), row,
                               [](std::size_t r, const std::shared_ptr<Chunk>& c) { return r < c->firstRow; });
    const Chunk& chunk = **(it - 1);
    local = row - chunk.firstRow;
    return &chunk;
}

const char* RecordStore::RowBegin(const Chunk& chunk, std::size_t local)
{
    return chunk.bytes.data() + chunk.starts[local];
}

const char* RecordStore::RowEnd(const Chunk& chunk, std::size_t)
{
    // A row knows its own length (a count, then self-delimiting values); the end of the arena only
    // bounds the reading. (A changed row moves to the end of the arena, so rows are not in order.)
    return chunk.bytes.data() + chunk.bytes.size();
}

std::size_t RecordStore::ReadCellCount(const char*& p, const char* end)
{
    return static_cast<std::size_t>(GetVarint(p, end));
}

PackedValue RecordStore::Next(const char*& p, const char* end)
{
    PackedValue v;
    if (p >= end)
        return v;
    // Past the end a default PackedValue is returned without advancing p.
    const auto tag = static_cast<unsigned char>(*p++);
    switch (tag)
    {
    case kInteger:
        v.kind = RecoveredValue::Kind::Integer;
        v.integer = UnZigZag(GetVarint(p, end));
        break;
    case kReal:
        // A real cut short by the end of the chunk leaves the default kind and does not advance
        // past its bytes.
        if (end - p >= static_cast<std::ptrdiff_t>(sizeof(double)))
        {
            v.kind = RecoveredValue::Kind::Real;
            std::memcpy(&v.real, p, sizeof(double));
            p += sizeof(double);
        }
        break;
    case kText:
    case kBlob:
    {
        const std::uint64_t size = GetVarint(p, end);
        const auto room = static_cast<std::uint64_t>(end - p);
        v.kind = tag == kText ? RecoveredValue::Kind::Text : RecoveredValue::Kind::Blob;
        // The length is cut to the bytes that remain, so the view never reaches past end.
        v.bytes = std::string_view(p, static_cast<std::size_t>(std::min(size, room)));
        p += v.bytes.size();
        break;
    }
    // An unknown tag consumes only its tag byte.
    default:
        break;
    }
    return v;
}

PackedValue RecordStore::CellOf(const char* p, const char* end, std::size_t column)
{
    // A column beyond the row's cell count yields a default value.
    const std::size_t cells = ReadCellCount(p, end);
    if (column >= cells)
        return {};
    // Earlier cells are decoded only to step over them, since values have no fixed width.
    for (std::size_t i = 0; i < column; ++i)
        Next(p, end);
    return Next(p, end);
}

std::size_t RecordStore::CellCount(std::size_t row) const
{
    std::size_t local = 0;
    const Chunk* chunk = ChunkOf(row, local);
    if (!chunk)
        return 0;
    const char* p = RowBegin(*chunk, local);
    return ReadCellCount(p, RowEnd(*chunk, local));
}

RecoveredValue RecordStore::Value(std::size_t row, std::size_t column) const
{
    std::size_t local = 0;
    const Chunk* chunk = ChunkOf(row, local);
    if (!chunk)
        return {};
    return CellOf(RowBegin(*chunk, local), RowEnd(*chunk, local), column).ToValue();
}

RecoveredRow RecordStore::Values(std::size_t row) const
{
    RecoveredRow values;
    VisitRow(row, [&values](const PackedValue& v) { values.push_back(v.ToValue()); });
    return values;
}

std::vector<std::u16string> RecordStore::Texts(std::size_t row) const
{
    std::vector<std::u16string> texts;
    VisitRow(row, [&texts](const PackedValue& v) {
        switch (v.kind)
        {
        case RecoveredValue::Kind::Text:
            texts.push_back(Utf8ToUtf16(v.bytes));
            break;
        case RecoveredValue::Kind::Blob:
            // A blob shows as the display text of an empty blob; its bytes are not converted.
            texts.push_back(DisplayText(RecoveredValue::Blob({})));
            break;
        default:
            texts.push_back(DisplayText(v.ToValue()));
            break;
        }
    });
    return texts;
}

std::size_t RecordStore::BytesHeld() const
{
    // Capacities, not sizes, are counted, since the allocator holds the whole reserved room.
    std::size_t bytes = 0;
    for (const auto& chunk : m_vChunks)
        bytes += chunk->bytes.capacity() + chunk->starts.capacity() * sizeof(std::uint32_t);
    return bytes;
}

std::vector<RecordStore::SharedChunk> RecordStore::Snapshot() const
{
    // Closed chunks are shared, not copied. The open chunk is still appended to in place, so the
    // snapshot gets its own copy of it.
    std::vector<SharedChunk> chunks(m_vChunks.begin(), m_vChunks.end());
    // The open chunk still grows: the snapshot gets a copy of it.
    if (!chunks.empty())
        chunks.back() = std::make_shared<const Chunk>(*m_vChunks.back());
    return chunks;
}

} // namespace varnel
