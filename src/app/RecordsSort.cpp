/*
 * Sorts the records list by one column on a worker thread. SortRows first walks the chunks in
 * decoding order and records, for each row, its chunk, the byte offset of the wanted column's
 * value and its decoding index. std::sort then decodes the two values anew at each comparison and
 * compares them with ComparePackedValues; ties keep the list's own order through position. The
 * cancel flag is read once per chunk and at every comparison, and a set flag throws Cancelled out
 * of the sort, so the call returns an empty order.
 */
#include "app/RecordsSort.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace varnel::app {

namespace {

using Kind = RecoveredValue::Kind;

// Class ranks: NULL 0, integer and real 1, text 2, blob 3.
int ClassOf(Kind kind)
{
    switch (kind)
    {
    case Kind::Null:
        return 0;
    case Kind::Integer:
    case Kind::Real:
        return 1;
    case Kind::Text:
        return 2;
    case Kind::Blob:
        return 3;
    }
    return 0;
}

template <typename T>
int Sign(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// An integer against a real, exactly (a double cannot hold every 64-bit integer), NaN first: the order
// must stay a strict weak order whatever values a damaged file holds.
int CompareIntegerReal(std::int64_t i, double r)
{
    // NaN ranks below every integer, so NaN sorts first.
    if (std::isnan(r))
        return 1;
    // 2^63 and above exceeds every int64 and lies below none; anything below -2^63 lies below all
    // of them.
    if (r >= 9223372036854775808.0)
        return -1;
    if (r < -9223372036854775808.0)
        return 1;
    // First the integer parts are compared exactly, then the fraction: i=3, r=3.5 gives Sign(0.0,
    // 0.5) = -1, so 3 comes before 3.5; i=-3, r=-3.5 gives 1, so -3 comes after -3.5.
    const double whole = std::trunc(r);
    const auto wholeInt = static_cast<std::int64_t>(whole);
    if (i != wholeInt)
        return Sign(i, wholeInt);
    return Sign(0.0, r - whole);
}

int CompareReals(double a, double b)
{
    if (std::isnan(a) || std::isnan(b))
        return Sign(!std::isnan(a), !std::isnan(b));
    return Sign(a, b);
}

int CompareBytes(std::string_view a, std::string_view b)
{
    // Compares the common prefix, then the lengths: "ab" sorts before "abc".
    const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    return c != 0 ? (c < 0 ? -1 : 1) : Sign(a.size(), b.size());
}

struct Cancelled
{
};

// One row to sort: where its value sits, and its row (decoding index).
struct Entry
{
    std::uint32_t chunk;
    std::uint32_t offset;
    std::uint32_t row;
};

} // namespace

int ComparePackedValues(const PackedValue& a, const PackedValue& b)
{
    const int ca = ClassOf(a.kind);
    const int cb = ClassOf(b.kind);
    if (ca != cb)
        return Sign(ca, cb);
    switch (ca)
    {
    case 1:
        if (a.kind == Kind::Integer && b.kind == Kind::Integer)
            return Sign(a.integer, b.integer);
        if (a.kind == Kind::Integer)
            return CompareIntegerReal(a.integer, b.real);
        if (b.kind == Kind::Integer)
            return -CompareIntegerReal(b.integer, a.real);
        return CompareReals(a.real, b.real);
    case 2:
    case 3:
        return CompareBytes(a.bytes, b.bytes);
    default:
        return 0;
    }
}

std::vector<std::uint32_t> SortRows(const SortRequest& request, const std::atomic<bool>& cancel)
{
    std::vector<Entry> entries;
    entries.reserve(request.rows);
    // Stops once request.rows entries are taken, so rows beyond the snapshot's count are ignored.
    for (std::size_t c = 0; c < request.chunks.size() && entries.size() < request.rows; ++c)
    {
        if (cancel.load(std::memory_order_relaxed))
            return {};
        const RecordStore::Chunk& chunk = *request.chunks[c];
        const char* base = chunk.bytes.data();
        for (std::size_t local = 0; local < RecordStore::RowCount(chunk) && entries.size() < request.rows; ++local)
        {
            const char* p = RecordStore::RowBegin(chunk, local);
            const char* end = RecordStore::RowEnd(chunk, local);
            const std::size_t cells = RecordStore::ReadCellCount(p, end);
            std::uint32_t offset = UINT32_MAX; // no value at that column: sorts as NULL
            if (request.column < cells)
            {
                // Each Next skips one value, leaving p at the start of the wanted column's value.
                for (std::size_t i = 0; i < request.column; ++i)
                    RecordStore::Next(p, end);
                offset = static_cast<std::uint32_t>(p - base);
            }
            // The decoding index is the chunk's first row plus the row's place within the chunk.
            entries.push_back({static_cast<std::uint32_t>(c), offset, static_cast<std::uint32_t>(chunk.firstRow + local)});
        }
    }
    const std::size_t n = entries.size();
    // Values are decoded afresh at each comparison, so only three 32-bit numbers per row are kept
    // in memory.
    auto valueOf = [&request](const Entry& e) {
        if (e.offset == UINT32_MAX)
            return PackedValue{};
        const RecordStore::Chunk& chunk = *request.chunks[e.chunk];
        const char* p = chunk.bytes.data() + e.offset;
        return RecordStore::Next(p, chunk.bytes.data() + chunk.bytes.size());
    };
    // The list's own order: the first decoded row on top, then the other live rows newest first, then
    // the deleted ones as they came.
    const std::size_t live = std::min(n, request.firstDeleted);
    // With live = 5, rows 0,1,2,3,4 get positions 0,4,3,2,1, so the newest live row follows row 0;
    // deleted rows keep their own index as position.
    auto position = [live](std::uint32_t row) { return row == 0 || row >= live ? row : live - row; };
    // Descending flips only the value comparison; ties still follow the list's order in ascending
    // position.
    const int direction = request.descending ? -1 : 1;
    try
    {
        std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
            // Throwing abandons std::sort midway; the half-sorted entries are discarded by the
            // catch below.
            if (cancel.load(std::memory_order_relaxed))
                throw Cancelled{};
            const int c = ComparePackedValues(valueOf(a), valueOf(b)) * direction;
            return c != 0 ? c < 0 : position(a.row) < position(b.row);
        });
    }
    catch (const Cancelled&)
    {
        return {};
    }
    std::vector<std::uint32_t> order;
    order.reserve(n);
    for (const Entry& e : entries)
        order.push_back(e.row);
    return order;
}

} // namespace varnel::app
