/*
 * Inspects one B-tree page buffer without walking its tree. ArrayOf finds the cell pointer array
 * that follows the page header, and ConsistentCellCount says how many of its pointers hold up.
 * LooksLikeBtreePage, ReadLeafRecords, ReadIndexRecords and ForEachOverflowStart each walk that
 * array and skip any pointer that lands inside the array or at or past usable. The read functions
 * clear their outputs first, so a page of another type leaves them empty. No state is kept between
 * calls.
 */
#include "engine/v3/LeafRecords.h"

#include "engine/BtreePageHeader.h"
#include "engine/v3/BigEndian.h"
#include "engine/v3/BtreePage.h"
#include "engine/v3/PageSource.h"
#include "engine/v3/RecordPayload.h"
#include "engine/v3/RecordPayload.h"
#include "engine/v3/Sqlite3Format.h"
#include "engine/v3/TreeSample.h"
#include "engine/v3/Varint.h"

#include <algorithm>

namespace varnel::v3 {

using namespace sqlite3fmt;

namespace {

// start is the offset of the cell pointer array, cells is the count ConsistentCellCount accepted
// (not the header's declared count), and end is one past the last accepted pointer.
struct PointerArray
{
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint32_t cells = 0;
};

bool IsBtreeType(std::uint8_t type)
{
    return type == kPageInteriorIndex || type == kPageInteriorTable || type == kPageLeafIndex || type == kPageLeafTable;
}

// Interior pages carry a right-child pointer in a longer header, so their array starts later. With
// SQLite's 8-byte leaf header and 2-byte pointers, a leaf whose header is at 0 and has 10
// consistent cells gets start 8 and end 28.
PointerArray ArrayOf(const std::uint8_t* bytes, std::uint64_t page, std::uint32_t usable)
{
    const std::uint32_t header = BtreeHeaderOffset(page);
    const std::uint8_t type = bytes[header];
    PointerArray array;
    array.start = header + (type == kPageInteriorIndex || type == kPageInteriorTable ? kInteriorHeaderSize : kLeafHeaderSize);
    // A header reaching usable leaves cells and end at 0, so callers loop over nothing.
    if (array.start >= usable)
        return array;
    array.cells = ConsistentCellCount(bytes, header, array.start, usable);
    array.end = array.start + array.cells * kCellPointerSize;
    return array;
}

} // namespace

// The declared cell count must equal the consistent count, so a page whose count
// ConsistentCellCount trims is rejected rather than partly accepted.
bool LooksLikeBtreePage(const std::uint8_t* bytes, std::uint64_t page, std::uint32_t usable)
{
    const std::uint32_t header = BtreeHeaderOffset(page);
    if (!IsBtreeType(bytes[header]))
        return false;
    const std::uint32_t declared = ReadU16(bytes + header + kHeaderCellCount);
    const PointerArray array = ArrayOf(bytes, page, usable);
    if (array.start >= usable || declared != array.cells)
        return false;
    // The two bytes at header offset 5 hold the start of the cell content area. Zero is allowed,
    // as the format uses it for 65536.
    const std::uint32_t contentStart = ReadU16(bytes + header + 5);
    if (contentStart != 0 && (contentStart < array.end || contentStart > usable))
        return false;
    // A page with no cells passes only as a leaf; an interior page always needs cells to count.
    if (array.cells == 0)
        return bytes[header] == kPageLeafTable || bytes[header] == kPageLeafIndex;
    for (std::uint32_t i = 0; i < array.cells; ++i)
    {
        const std::uint32_t offset = ReadU16(bytes + array.start + i * kCellPointerSize);
        if (offset < array.end || offset >= usable)
            return false;
    }
    return true;
}

// On a leaf, serialTypes gets an entry only when a record header reads, so it can be shorter than
// keys and need not line up with it index by index.
void ReadLeafRecords(const std::uint8_t* bytes, std::uint64_t page, std::uint32_t usable, LeafRecords& out)
{
    out.keys.clear();
    out.serialTypes.clear();
    out.cells.clear();
    const std::uint8_t type = bytes[BtreeHeaderOffset(page)];
    if (type != kPageLeafTable && type != kPageInteriorTable)
        return;
    const PointerArray array = ArrayOf(bytes, page, usable);
    std::vector<std::uint64_t> types;
    for (std::uint32_t i = 0; i < array.cells; ++i)
    {
        const std::uint32_t offset = ReadU16(bytes + array.start + i * kCellPointerSize);
        if (offset < array.end || offset >= usable)
            continue;
        if (type == kPageInteriorTable)
        {
            std::uint64_t key = 0;
            // At least one byte must follow the child pointer before the key varint is read. Cells
            // whose varint fails are dropped from both keys and cells.
            if (offset + kChildPointerSize < usable &&
                ReadVarint(bytes + offset + kChildPointerSize, bytes + usable, key) != 0)
            {
                out.keys.push_back(static_cast<std::int64_t>(key));
                out.cells.push_back(i);
            }
            continue;
        }
        TableLeafCell cell;
        if (!ParseTableLeafCell(bytes, offset, usable, usable, cell))
            continue;
        out.keys.push_back(cell.rowid);
        out.cells.push_back(i);
        // types is reused across cells; each push stores its current contents.
        if (ReadSerialTypes(cell.local, cell.localSize, types))
            out.serialTypes.push_back(types);
    }
}

// Unlike ReadLeafRecords, every cell read pushes to all three vectors (serialTypes gets an empty
// vector when the header runs past the local bytes), so they always line up.
void ReadIndexRecords(const std::uint8_t* bytes, std::uint64_t page, std::uint32_t usable, IndexRecords& out,
                      std::int64_t cell)
{
    out.local.clear();
    out.serialTypes.clear();
    out.cells.clear();
    const std::uint8_t type = bytes[BtreeHeaderOffset(page)];
    if (type != kPageLeafIndex && type != kPageInteriorIndex)
        return;
    const PointerArray array = ArrayOf(bytes, page, usable);
    std::vector<std::uint64_t> types;
    for (std::uint32_t i = 0; i < array.cells; ++i)
    {
        if (cell >= 0 && static_cast<std::int64_t>(i) != cell)
            continue;
        std::uint32_t at = ReadU16(bytes + array.start + i * kCellPointerSize);
        if (at < array.end || at >= usable)
            continue;
        if (type == kPageInteriorIndex)
            at += kChildPointerSize;
        std::uint64_t length = 0;
        // A cell whose length varint starts at or past usable, or does not decode, is skipped.
        const std::size_t n = at < usable ? ReadVarint(bytes + at, bytes + usable, length) : 0;
        if (n == 0)
            continue;
        at += static_cast<std::uint32_t>(n);
        // The local part is capped by what is left of the page. If the varint ends exactly at
        // usable, local is 0 and an empty record is kept.
        const std::uint64_t local = std::min<std::uint64_t>(
            LocalPayloadSize(length, usable, PayloadPage::Index), usable - std::min(at, usable));
        out.local.emplace_back(bytes + at, bytes + at + local);
        out.serialTypes.push_back(ReadSerialTypes(bytes + at, static_cast<std::uint32_t>(local), types)
                                      ? types
                                      : std::vector<std::uint64_t>());
        out.cells.push_back(i);
    }
}

// Interior table pages are left out because their cells carry only a child pointer and a key, with
// no payload.
void ForEachOverflowStart(const std::uint8_t* bytes, std::uint64_t page, std::uint8_t type, std::uint32_t usable,
                          const std::function<void(std::uint32_t, std::uint64_t)>& onChain)
{
    if (type != kPageLeafTable && type != kPageLeafIndex && type != kPageInteriorIndex)
        return;
    const PointerArray array = ArrayOf(bytes, page, usable);
    for (std::uint32_t i = 0; i < array.cells; ++i)
    {
        std::uint32_t at = ReadU16(bytes + array.start + i * kCellPointerSize);
        if (at < array.end || at >= usable)
            continue;
        if (type == kPageInteriorIndex)
            at += kChildPointerSize;
        std::uint64_t length = 0;
        const std::size_t n = at < usable ? ReadVarint(bytes + at, bytes + usable, length) : 0;
        if (n == 0)
            continue;
        at += static_cast<std::uint32_t>(n);
        if (type == kPageLeafTable)
        {
            std::uint64_t rowid = 0;
            const std::size_t m = at < usable ? ReadVarint(bytes + at, bytes + usable, rowid) : 0;
            if (m == 0)
                continue;
            at += static_cast<std::uint32_t>(m);
        }
        // Read by hand rather than through ParseCell: the census passes every cell of the file here and
        // needs only the overflow start.
        const std::uint32_t local = LocalPayloadSize(
            length, usable, type == kPageLeafTable ? PayloadPage::TableLeaf : PayloadPage::Index);
        // The payload must run past the local part, and the 4-byte overflow pointer right after it
        // must lie wholly within usable. When local works out to 1000 for a 5000-byte payload,
        // onChain gets the pointer and 4000.
        if (length <= local || static_cast<std::uint64_t>(at) + local + kOverflowPointerSize > usable)
            continue;
        onChain(ReadU32(bytes + at + local), length - local);
    }
}

} // namespace varnel::v3
