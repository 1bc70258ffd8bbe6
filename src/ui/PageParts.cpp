/*
 * Splits one page's bytes into labelled byte ranges for a hex view and builds a one-line summary.
 * LayoutOfPage caps the page at 65536 bytes, settles the usable size, and drives a LayoutBuilder.
 * The builder adds the database header on page 1, then either the B-tree parts read from the
 * page's own header and cell pointers, a freelist trunk's fields, or an overflow page's next
 * pointer. The type byte decides first and the census role second. Add clips each new range
 * against those already taken, so parts added earlier win overlaps. Finish adds the reserved tail
 * and sorts by start offset, which is the order RangeAt's binary search relies on.
 */
#include "ui/PageParts.h"

#include "engine/BtreePageHeader.h"
#include "engine/v3/RecordPayload.h"
#include "engine/v3/Sqlite3Format.h"
#include "engine/v3/Varint.h"
#include "platform/TextConvert.h"

#include <algorithm>

namespace varnel {

using namespace sqlite3fmt;

namespace {

// Indexed by the PagePart value, so the rows must stay in the enum's order.
constexpr PagePartStyle kStyles[kPagePartCount] = {
    {PagePart::DatabaseHeader, u"database header", 0xD9D9D9},
    {PagePart::PageHeader, u"page header", 0xF6C667},
    {PagePart::CellPointers, u"cell pointer array", 0xF4A6A6},
    {PagePart::Cell, u"cell", 0xA8D5F2},
    {PagePart::Freeblock, u"freeblock", 0xC9B6E4},
    {PagePart::Unallocated, u"unallocated", 0xFFFFFF},
    {PagePart::Reserved, u"reserved", 0xBDBDBD},
    {PagePart::NextPage, u"next page", 0xF6C667},
    {PagePart::FreelistHead, u"trunk header", 0xF6C667},
    {PagePart::FreelistLeaves, u"leaf page numbers", 0xF4A6A6},
    {PagePart::Content, u"content", 0xEFF7E9},
};

constexpr std::uint32_t kDatabaseHeaderSize = kHeaderSize;
constexpr std::uint32_t kCellContentField = 5;    // u16 in the page header; 0 stands for 65536
constexpr std::uint32_t kFirstFreeblockField = 1; // u16
constexpr std::uint32_t kFragmentedField = 7;     // u8
constexpr std::uint32_t kFreelistHeaderSize = 8;  // next trunk, leaf count
constexpr std::uint32_t kFreelistLeafSize = 4;
// The largest page size handled, and also the value a 0 in the cell-content field stands for.
constexpr std::uint32_t kMaxCellContent = 65536;

// Big-endian, as the page format stores its integers.
std::uint32_t U16(const std::uint8_t* p)
{
    return (std::uint32_t{p[0]} << 8) | p[1];
}
std::uint32_t U32(const std::uint8_t* p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::u16string Num(std::uint64_t n)
{
    return ToU16(static_cast<unsigned long long>(n));
}

// Bytes the cell at offset takes on the page, from its own length fields; 0 when they run off usable.
std::uint32_t CellSize(const std::uint8_t* page, std::uint32_t offset, std::uint32_t usable,
                       std::uint8_t type)
{
    // An interior cell starts with a child page pointer, which is skipped before the first varint.
    const bool interior = type == kPageInteriorTable || type == kPageInteriorIndex;
    std::uint32_t at = offset + (interior ? kChildPointerSize : 0);
    std::uint64_t value = 0;
    if (at >= usable)
        return 0;
    // The first varint is the payload size, or the row id on a table interior page. ReadVarint is
    // bounded by the usable end and returns 0 when the varint runs off it.
    std::size_t used = v3::ReadVarint(page + at, page + usable, value);
    if (used == 0)
        return 0;
    at += static_cast<std::uint32_t>(used);
    // A table interior cell has no payload, so its size ends after the row id.
    if (type == kPageInteriorTable)
        return at - offset; // child pointer and row id only
    const std::uint64_t payload = value;
    if (type == kPageLeafTable)
    {
        used = v3::ReadVarint(page + at, page + usable, value); // the row id
        if (used == 0)
            return 0;
        at += static_cast<std::uint32_t>(used);
    }
    // Only the locally stored part of the payload is on this page; a larger payload is followed by
    // an overflow page number. Example: a table leaf cell at offset 100 with a 1-byte size varint
    // holding 20 and a 2-byte row id gives at = 103; if LocalPayloadSize returns the whole 20, end
    // is 123 and the size is 23.
    const std::uint32_t local = v3::LocalPayloadSize(
        payload, usable, type == kPageLeafTable ? v3::PayloadPage::TableLeaf : v3::PayloadPage::Index);
    // Computed in 64 bits so a large local size cannot wrap past the usable check.
    const std::uint64_t end = std::uint64_t{at} + local + (payload > local ? kOverflowPointerSize : 0);
    return end <= usable ? static_cast<std::uint32_t>(end - offset) : 0;
}

class LayoutBuilder
{
  public:
    LayoutBuilder(const std::vector<std::uint8_t>& bytes, std::uint32_t usable)
        : m_bytes(bytes), m_nUsable(usable)
    {
    }

    // Adds [begin, end) cut to the page; a range overlapping one already taken keeps only its first part.
    void Add(PagePart part, std::uint32_t begin, std::uint32_t end, int cell = -1)
    {
        // A range is cut at the end of the page. A start inside a taken range drops it, and an
        // overlap further on cuts it at the taken start. Example: with [10,20) taken, Add(5,15)
        // keeps [5,10), Add(12,30) adds nothing, and Add(5,30) keeps only [5,10).
        end = std::min<std::uint32_t>(end, static_cast<std::uint32_t>(m_bytes.size()));
        if (begin >= end)
            return;
        for (const PageRange& taken : m_vRanges)
            if (begin < taken.end && taken.begin < end)
            {
                if (begin >= taken.begin)
                    return;
                end = taken.begin;
            }
        m_vRanges.push_back({part, begin, end, cell});
    }

    void AddBtree(std::uint64_t page, PageLayout& layout)
    {
        // On page 1 the B-tree header follows the database header rather than starting at offset
        // 0.
        const std::uint32_t at = page == kSchemaRootPage ? kDatabaseHeaderSize : 0;
        const std::uint8_t* p = m_bytes.data();
        // The whole header must lie within the usable bytes before any field of it is read.
        if (at + kBtreeHeaderBytesRead > m_nUsable)
            return;
        const std::uint8_t type = p[at];
        const bool interior = type == kPageInteriorTable || type == kPageInteriorIndex;
        const std::uint32_t header = interior ? kInteriorHeaderSize : kLeafHeaderSize;
        const std::uint32_t cells = U16(p + at + kHeaderCellCount);
        const std::uint32_t pointers = at + header;
        // The pointer array is cut at the usable end, so a bogus cell count cannot outline or read
        // past it.
        const std::uint32_t pointersEnd =
            std::min<std::uint32_t>(pointers + cells * kCellPointerSize, m_nUsable);
        std::uint32_t content = U16(p + at + kCellContentField);
        // 0 in the cell-content field stands for 65536.
        content = content == 0 ? kMaxCellContent : content;
        // The header and the pointer array are added before the cells, so a cell pointer aimed
        // into them yields a clipped or dropped cell range.
        Add(PagePart::PageHeader, at, at + header);
        Add(PagePart::CellPointers, pointers, pointersEnd);
        std::uint32_t shown = 0;
        // Only pointers lying wholly inside the cut array are read.
        for (std::uint32_t i = 0; pointers + (i + 1) * kCellPointerSize <= pointersEnd; ++i)
        {
            const std::uint32_t offset = U16(p + pointers + i * kCellPointerSize);
            if (offset < pointersEnd || offset >= m_nUsable)
                continue; // a damaged pointer: no cell to outline
            // A cell whose length fields run off the usable area gets no range and is not counted
            // in shown; the summary then reports how many were outlined.
            const std::uint32_t size = CellSize(p, offset, m_nUsable, type);
            if (size > 0)
            {
                Add(PagePart::Cell, offset, offset + size, static_cast<int>(i));
                ++shown;
            }
        }
        std::uint32_t freeblocks = 0;
        // A first-freeblock value of 0 ends the chain at once, because the loop needs next > last
        // and last starts at 0.
        std::uint32_t next = U16(p + at + kFirstFreeblockField);
        // Each freeblock lies above the one before it: the chain is bounded by the page.
        for (std::uint32_t last = 0; next > last && next + kFreeblockHeaderSize <= m_nUsable; ++freeblocks)
        {
            // A freeblock's second u16 is its size; a size below the header size still outlines
            // the header bytes.
            const std::uint32_t size = U16(p + next + 2);
            Add(PagePart::Freeblock, next, next + std::max(size, kFreeblockHeaderSize));
            last = next;
            // The next offset comes from the freeblock's first two bytes; requiring it to be
            // larger than the current one stops a cycle.
            next = U16(p + next);
        }
        // Unallocated space runs from the end of the pointer array to the start of cell content.
        // Freeblocks added before it keep their bytes, and content beyond the usable end is cut.
        if (content > pointersEnd)
            Add(PagePart::Unallocated, pointersEnd, std::min(content, m_nUsable));
        // The fragmented-byte count is a single header byte; the right child appears only for
        // interior pages.
        layout.summary =
            Utf8ToUtf16(PageTypeName(type)) + u", " + Num(cells) + (cells == 1 ? u" cell" : u" cells") +
            (shown != cells ? u" (" + Num(shown) + u" outlined)" : u"") + u", content from " + Num(content) +
            u", " + Num(freeblocks) + (freeblocks == 1 ? u" freeblock" : u" freeblocks") + u", " +
            Num(p[at + kFragmentedField]) + u" fragmented bytes" +
            (interior ? u", right child " + Num(U32(p + at + kHeaderRightChild)) : u"");
    }

    void AddFreelistTrunk(PageLayout& layout)
    {
        if (m_nUsable < kFreelistHeaderSize)
            return;
        // A trunk holds the next trunk number in bytes 0-3 and the leaf count in bytes 4-7.
        const std::uint32_t leaves = U32(m_bytes.data() + 4);
        Add(PagePart::FreelistHead, 0, kFreelistHeaderSize);
        // Computed in 64 bits so a huge leaf count cannot wrap, then cut to the usable end.
        const std::uint64_t end = kFreelistHeaderSize + std::uint64_t{leaves} * kFreelistLeafSize;
        Add(PagePart::FreelistLeaves, kFreelistHeaderSize,
            static_cast<std::uint32_t>(std::min<std::uint64_t>(end, m_nUsable)));
        layout.summary =
            u"freelist trunk, next trunk " + Num(U32(m_bytes.data())) + u", " + Num(leaves) + u" leaf pages";
    }

    void AddOverflow(PageLayout& layout)
    {
        // A page too short for a next-page number gets no range and an empty summary.
        if (m_nUsable < kOverflowPointerSize)
            return;
        Add(PagePart::NextPage, 0, kOverflowPointerSize);
        layout.summary = u"overflow page, next page " + Num(U32(m_bytes.data()));
    }

    std::vector<PageRange> Finish()
    {
        // The bytes from the usable end to the page end are reserved; nothing is added when the
        // two are equal.
        Add(PagePart::Reserved, m_nUsable, static_cast<std::uint32_t>(m_bytes.size()));
        // Add leaves no overlaps, so sorting by start gives RangeAt one candidate per offset.
        std::sort(m_vRanges.begin(), m_vRanges.end(),
                  [](const PageRange& a, const PageRange& b) { return a.begin < b.begin; });
        // The ranges are moved out, so Finish is meant to be the builder's last call.
        return std::move(m_vRanges);
    }

    static const char* PageTypeName(std::uint8_t type)
    {
        switch (type)
        {
        case kPageInteriorTable:
            return "table interior";
        case kPageLeafTable:
            return "table leaf";
        case kPageInteriorIndex:
            return "index interior";
        case kPageLeafIndex:
            return "index leaf";
        default:
            return "no B-tree page";
        }
    }

  private:
    const std::vector<std::uint8_t>& m_bytes;
    std::uint32_t m_nUsable;
    std::vector<PageRange> m_vRanges;
};

bool IsBtreeType(std::uint8_t type)
{
    return type == kPageInteriorTable || type == kPageLeafTable || type == kPageInteriorIndex ||
           type == kPageLeafIndex;
}

} // namespace

const PagePartStyle& StyleOf(PagePart part)
{
    const auto i = static_cast<std::size_t>(part);
    return kStyles[i < kPagePartCount ? i : kPagePartCount - 1];
}

PageLayout LayoutOfPage(const std::vector<std::uint8_t>& bytes, std::uint64_t page, std::uint32_t usableSize,
                        v3::PageRole role)
{
    PageLayout layout;
    // Only the first 65536 bytes are laid out, which keeps every offset within 32 bits.
    const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(bytes.size(), kMaxCellContent));
    if (size == 0)
        return layout;
    // A usable size of 0, or one larger than the page, means the whole page is usable.
    const std::uint32_t usable = usableSize == 0 || usableSize > size ? size : usableSize;
    LayoutBuilder builder(bytes, usable);
    if (page == kSchemaRootPage)
        builder.Add(PagePart::DatabaseHeader, 0, kDatabaseHeaderSize);
    const std::uint32_t at = page == kSchemaRootPage ? kDatabaseHeaderSize : 0;
    // The at < usable test guards the type-byte read. A page that is neither a B-tree, a trunk nor
    // an overflow page gets only its role name as a summary and no ranges beyond the header and
    // the reserved tail.
    if (at < usable && IsBtreeType(bytes[at]))
        builder.AddBtree(page, layout);
    else if (role == v3::PageRole::FreelistTrunk)
        builder.AddFreelistTrunk(layout);
    else if (role == v3::PageRole::Overflow)
        builder.AddOverflow(layout);
    else
        layout.summary = Utf8ToUtf16(v3::PageRoleName(role));
    layout.ranges = builder.Finish();
    return layout;
}

const PageRange* RangeAt(const std::vector<PageRange>& ranges, std::uint32_t offset)
{
    // upper_bound finds the first range starting after offset, so the range before it is the only
    // one that can hold offset. Example: with [0,8), [8,20) and [100,120), offset 50 picks [8,20),
    // and since 50 >= 20 the result is null.
    const auto after = std::upper_bound(ranges.begin(), ranges.end(), offset,
                                        [](std::uint32_t at, const PageRange& r) { return at < r.begin; });
    if (after == ranges.begin())
        return nullptr;
    const PageRange& range = *(after - 1);
    return offset < range.end ? &range : nullptr;
}

PagePart PartAt(const std::vector<PageRange>& ranges, std::uint32_t offset)
{
    const PageRange* range = RangeAt(ranges, offset);
    // Bytes in no range count as Content.
    return range ? range->part : PagePart::Content;
}

} // namespace varnel
