#include "engine/v3/CarvedLayout.h"

#include "engine/BtreePageHeader.h"
#include "engine/v3/BigEndian.h"
#include "engine/v3/LeafRecords.h"
#include "engine/v3/PageSource.h"
#include "engine/v3/Sqlite3Format.h"
#include "engine/v3/Varint.h"

#include <algorithm>
#include <climits>
#include <map>
#include <vector>

namespace varnel::v3 {

using namespace sqlite3fmt;

namespace {

// Bounds on the time taken: the stretch of the file looked at, and how far in page 1 may start.
constexpr std::uint64_t kBytesExamined = 16u << 20;
constexpr std::uint64_t kPagesExamined = 4096;
constexpr std::uint32_t kMaxReserved = 255;
constexpr std::uint32_t kFreeblockField = 1;
constexpr std::uint64_t kPagesToTrust = 2;

bool IsBtreeType(std::uint8_t type)
{
    return type == kPageInteriorIndex || type == kPageInteriorTable || type == kPageLeafIndex || type == kPageLeafTable;
}

// A B-tree page with at least one cell (empty pages are too easily matched by chance bytes).
bool HoldsCells(const std::uint8_t* bytes, std::uint64_t page, std::uint32_t size)
{
    return ReadU16(bytes + BtreeHeaderOffset(page) + kHeaderCellCount) > 0 && LooksLikeBtreePage(bytes, page, size);
}

// The largest payload a cell keeps whole on its page whatever the page reserves.
std::uint64_t AlwaysLocal(std::uint8_t type, std::uint32_t pageSize)
{
    const std::uint32_t leastUsable = pageSize > kMaxReserved + kMinUsableSize ? pageSize - kMaxReserved : kMinUsableSize;
    return type == kPageLeafTable ? leastUsable - 35 : (leastUsable - 12) * 64 / 255 - 23;
}

// A record whose header's serial types account for exactly its payload: chance bytes hardly ever are.
bool RecordAddsUp(const std::uint8_t* record, std::uint64_t payload)
{
    std::uint64_t headerSize = 0;
    std::size_t n = ReadVarint(record, record + payload, headerSize);
    if (n == 0 || headerSize < n || headerSize > payload)
        return false;
    std::uint64_t body = 0;
    for (std::uint64_t at = n; at < headerSize; at += n)
    {
        std::uint64_t type = 0;
        if ((n = ReadVarint(record + at, record + headerSize, type)) == 0 || type == 10 || type == 11)
            return false;
        static constexpr std::uint8_t kSizes[] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0};
        body += type >= 12 ? (type - 12) / 2 : kSizes[type];
    }
    return headerSize + body == payload;
}

// A leaf or index page of which at least one cell holds a whole record and every such record adds up:
// the evidence an alignment is counted on.
bool HoldsRecords(const std::uint8_t* bytes, std::uint64_t page, std::uint32_t size)
{
    const std::uint32_t header = BtreeHeaderOffset(page);
    const std::uint8_t type = bytes[header];
    if ((type != kPageLeafTable && type != kPageLeafIndex && type != kPageInteriorIndex) || !HoldsCells(bytes, page, size))
        return false;
    const std::uint32_t array = header + (type == kPageInteriorIndex ? kInteriorHeaderSize : kLeafHeaderSize);
    const std::uint32_t cells = ReadU16(bytes + header + kHeaderCellCount);
    std::uint32_t checked = 0;
    for (std::uint32_t i = 0; i < cells; ++i)
    {
        std::uint32_t at = ReadU16(bytes + array + i * kCellPointerSize) + (type == kPageInteriorIndex ? kChildPointerSize : 0);
        std::uint64_t payload = 0, rowid = 0;
        std::size_t n = at < size ? ReadVarint(bytes + at, bytes + size, payload) : 0;
        if (n == 0)
            return false;
        at += static_cast<std::uint32_t>(n);
        if (type == kPageLeafTable && (at >= size || (n = ReadVarint(bytes + at, bytes + size, rowid)) == 0))
            return false;
        at += type == kPageLeafTable ? static_cast<std::uint32_t>(n) : 0;
        if (payload > AlwaysLocal(type, size))
            continue;
        if (at + payload > size || !RecordAddsUp(bytes + at, payload))
            return false;
        ++checked;
    }
    return checked > 0;
}

struct Alignment
{
    std::uint64_t votes = 0;
    bool pageOneSeen = false;
    std::uint64_t pageOne = 0; // the first offset of this alignment that reads as page 1
};

// Where the cell at offset ends when its size does not hang on the usable size (no overflow at any
// usable size the page may have); 0 when it does or cannot be read.
std::uint32_t CellEnd(const std::uint8_t* bytes, std::uint8_t type, std::uint32_t offset, std::uint32_t pageSize)
{
    const std::uint8_t* end = bytes + pageSize;
    std::uint32_t at = offset + (type == kPageInteriorIndex || type == kPageInteriorTable ? kChildPointerSize : 0);
    if (at >= pageSize)
        return 0;
    std::uint64_t value = 0;
    std::size_t n = ReadVarint(bytes + at, end, value);
    if (n == 0)
        return 0;
    at += static_cast<std::uint32_t>(n);
    if (type == kPageInteriorTable)
        return at;
    const std::uint64_t payload = value;
    if (type == kPageLeafTable)
    {
        if ((n = ReadVarint(bytes + at, end, value)) == 0)
            return 0;
        at += static_cast<std::uint32_t>(n);
    }
    if (payload > AlwaysLocal(type, pageSize) || at + payload > pageSize)
        return 0;
    return at + static_cast<std::uint32_t>(payload);
}

// Where the cells and free blocks of a B-tree page end, at most.
std::uint32_t ContentEnd(const std::uint8_t* bytes, std::uint64_t page, std::uint32_t pageSize)
{
    const std::uint32_t header = BtreeHeaderOffset(page);
    const std::uint8_t type = bytes[header];
    const bool interior = type == kPageInteriorIndex || type == kPageInteriorTable;
    const std::uint32_t array = header + (interior ? kInteriorHeaderSize : kLeafHeaderSize);
    const std::uint32_t cells = ReadU16(bytes + header + kHeaderCellCount);
    std::uint32_t last = 0;
    for (std::uint32_t i = 0; i < cells && array + (i + 1) * kCellPointerSize <= pageSize; ++i)
        last = std::max(last, CellEnd(bytes, type, ReadU16(bytes + array + i * kCellPointerSize), pageSize));
    std::uint32_t block = ReadU16(bytes + header + kFreeblockField);
    for (std::uint32_t steps = 0; block != 0 && block + kFreeblockHeaderSize <= pageSize && steps < pageSize / kFreeblockHeaderSize; ++steps)
    {
        const std::uint32_t blockEnd = block + ReadU16(bytes + block + 2);
        if (blockEnd <= pageSize)
            last = std::max(last, blockEnd);
        const std::uint32_t next = ReadU16(bytes + block);
        if (next <= block)
            break;
        block = next;
    }
    return last;
}

// The row id of cell i of the table leaf at page; false when it does not read.
bool LeafKey(const std::vector<std::uint8_t>& bytes, std::uint64_t page, std::uint32_t pageSize, std::uint32_t header,
             std::uint32_t i, std::int64_t& key)
{
    const std::uint8_t* p = bytes.data() + page;
    const std::uint32_t pointer = header + kLeafHeaderSize + i * kCellPointerSize;
    if (pointer + kCellPointerSize > pageSize)
        return false;
    const std::uint32_t cell = ReadU16(p + pointer);
    std::uint64_t length = 0, rowid = 0;
    const std::size_t n = cell < pageSize ? ReadVarint(p + cell, p + pageSize, length) : 0;
    if (n == 0 || ReadVarint(p + cell + n, p + pageSize, rowid) == 0)
        return false;
    key = static_cast<std::int64_t>(rowid);
    return true;
}

// How many child pointers of the interior table pages at this alignment lead, when page 1 starts at
// base, to an interior table page or to a table leaf whose keys lie in the range the pointer's cell
// gives. A page taken for page 1 that is not (a pointer-map page, a leaf whose bytes after the first
// hundred look like a page header; page 1 itself zeroed) shifts every page number, and the child
// pointers then miss their pages or their keys.
std::uint64_t ChildPointersThatLand(const std::vector<std::uint8_t>& bytes, std::uint32_t pageSize,
                                    std::uint64_t firstOffset, std::uint64_t base)
{
    std::uint64_t landed = 0;
    const std::uint64_t size = bytes.size();
    const auto lands = [&](std::uint64_t child, bool hasLow, std::int64_t low, std::int64_t high) {
        if (child == 0)
            return false;
        const std::uint64_t page = base + (child - 1) * pageSize;
        const std::uint32_t header = child == 1 ? kHeaderSize : 0;
        if (page + pageSize > size)
            return false;
        const std::uint8_t type = bytes[page + header];
        if (type == kPageInteriorTable)
            return true;
        const std::uint32_t cells = ReadU16(bytes.data() + page + header + kHeaderCellCount);
        std::int64_t first = 0, last = 0;
        return type == kPageLeafTable && cells > 0 && LeafKey(bytes, page, pageSize, header, 0, first) &&
               LeafKey(bytes, page, pageSize, header, cells - 1, last) && (!hasLow || first > low) && last <= high;
    };
    for (std::uint64_t page = firstOffset; page + pageSize <= size; page += pageSize)
    {
        const std::uint8_t* p = bytes.data() + page;
        if (p[0] != kPageInteriorTable || !HoldsCells(p, 2, pageSize))
            continue;
        const std::uint32_t cells = ReadU16(p + kHeaderCellCount);
        bool hasLow = false;
        std::int64_t low = 0;
        for (std::uint32_t i = 0; i < cells; ++i)
        {
            const std::uint32_t cell = ReadU16(p + kInteriorHeaderSize + i * kCellPointerSize);
            std::uint64_t key = 0;
            if (cell + kChildPointerSize >= pageSize ||
                ReadVarint(p + cell + kChildPointerSize, p + pageSize, key) == 0)
                continue;
            if (lands(ReadU32(p + cell), hasLow, low, static_cast<std::int64_t>(key)))
                ++landed;
            hasLow = true, low = static_cast<std::int64_t>(key);
        }
        if (lands(ReadU32(p + kHeaderRightChild), hasLow, low, INT64_MAX))
            ++landed;
    }
    return landed;
}

} // namespace

PagesStart FindPagesStart(Reader& reader)
{
    PagesStart start;
    const std::uint64_t size = std::min(reader.FileSize(), kBytesExamined);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (size < kMinPageSize || !reader.ReadAt(0, bytes.data(), static_cast<std::uint32_t>(size)))
        return start;
    // (page size, offset modulo it) -> the B-tree pages that line up there.
    std::map<std::pair<std::uint32_t, std::uint64_t>, Alignment> alignments;
    for (std::uint64_t p = 0; p < size; ++p)
    {
        if (!IsBtreeType(bytes[p]))
            continue;
        for (std::uint32_t pageSize = kMinPageSize; pageSize <= kMaxPageSize; pageSize *= 2)
        {
            // A page of its own at p, or page 1 whose B-tree header stands after the database header.
            if (p + pageSize <= size && HoldsRecords(bytes.data() + p, 2, pageSize))
                ++alignments[{pageSize, p % pageSize}].votes;
            if (p >= kHeaderSize && p - kHeaderSize + pageSize <= size &&
                HoldsRecords(bytes.data() + p - kHeaderSize, 1, pageSize))
            {
                Alignment& a = alignments[{pageSize, (p - kHeaderSize) % pageSize}];
                ++a.votes;
                if (!a.pageOneSeen)
                    a.pageOneSeen = true, a.pageOne = p - kHeaderSize;
            }
        }
    }
    // The most pages win; between equals, one where page 1 was seen, then the smaller size.
    const Alignment* best = nullptr;
    for (const auto& [key, a] : alignments)
        if (!best || a.votes > best->votes || (a.votes == best->votes && a.pageOneSeen && !best->pageOneSeen))
        {
            best = &a;
            start.pageSize = key.first;
            start.offset = a.pageOneSeen ? a.pageOne : key.second;
        }
    // One page that adds up may be chance; two that line up are not.
    start.found = best != nullptr && best->votes >= kPagesToTrust;

    return start;
}

std::uint64_t StartThePointersBearOut(Reader& reader, std::uint32_t pageSize, std::uint64_t start)
{
    constexpr std::uint64_t kStartsTried = 64;
    if (pageSize < kMinPageSize || pageSize > kMaxPageSize || start < pageSize)
        return start;
    const std::uint64_t size = std::min(reader.FileSize(), kBytesExamined);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (!reader.ReadAt(0, bytes.data(), static_cast<std::uint32_t>(size)))
        return start;
    const std::uint64_t firstOffset = start % pageSize;
    std::uint64_t best = start, bestLanded = ChildPointersThatLand(bytes, pageSize, firstOffset, start);
    for (std::uint64_t k = 1; k <= kStartsTried && k * pageSize <= start; ++k)
    {
        const std::uint64_t base = start - k * pageSize;
        const std::uint64_t landed = ChildPointersThatLand(bytes, pageSize, firstOffset, base);
        if (landed > bestLanded)
            best = base, bestLanded = landed;
    }
    return best;
}

std::uint32_t InferReservedBytes(Reader& reader, std::uint64_t baseOffset, std::uint32_t pageSize)
{
    if (pageSize < kMinPageSize || pageSize > kMaxPageSize)
        return 0;
    const std::uint64_t available = reader.FileSize() > baseOffset ? (reader.FileSize() - baseOffset) / pageSize : 0;
    const std::uint64_t pages = std::min({available, kPagesExamined, kBytesExamined / pageSize});
    std::vector<std::uint8_t> bytes(pageSize);
    std::map<std::uint32_t, std::uint64_t> ends; // content end -> pages ending there
    for (std::uint64_t page = 1; page <= pages; ++page)
    {
        if (!reader.ReadAt(baseOffset + (page - 1) * pageSize, bytes.data(), pageSize) ||
            !HoldsCells(bytes.data(), page, pageSize))
            continue;
        const std::uint32_t end = ContentEnd(bytes.data(), page, pageSize);
        if (end != 0)
            ++ends[end];
    }
    std::uint32_t usable = pageSize;
    std::uint64_t most = 0;
    for (const auto& [end, count] : ends)
        if (count >= most)
            usable = end, most = count;
    const std::uint32_t reserved = pageSize - usable;
    return reserved <= kMaxReserved && usable >= kMinUsableSize ? reserved : 0;
}

} // namespace varnel::v3
