#pragma once
// The parts of one SQLite 3 page as byte ranges, for a hex view that outlines them: the database
// header of page 1, the B-tree page header, the cell pointer array, each cell, the freeblocks, the
// unallocated space between the pointers and the cells, and the reserved bytes at the end; an overflow
// page's next-page number, a freelist trunk's header and leaf numbers. Reads only the page's bytes.
#include "engine/v3/PageCensus.h"

#include <cstdint>
#include <string>
#include <vector>

namespace varnel {

enum class PagePart : std::uint8_t
{
    DatabaseHeader,
    PageHeader,
    CellPointers,
    Cell,
    Freeblock,
    Unallocated,
    Reserved,
    NextPage,     // overflow page: number of the next page of the chain
    FreelistHead, // freelist trunk: next trunk and leaf count
    FreelistLeaves,
    Content, // the rest (overflow payload, bytes of an unknown page)
};
inline constexpr std::size_t kPagePartCount = static_cast<std::size_t>(PagePart::Content) + 1;

struct PagePartStyle
{
    PagePart part;
    const char16_t* name;
    std::uint32_t rgb; // 0xRRGGBB, light enough to read dark text on
};
const PagePartStyle& StyleOf(PagePart part);

struct PageRange
{
    PagePart part = PagePart::Content;
    std::uint32_t begin = 0; // offsets within the page, end exclusive
    std::uint32_t end = 0;
    int cell = -1; // a cell's index in the pointer array
};

struct PageLayout
{
    std::vector<PageRange> ranges; // in offset order, not overlapping, inside the page
    std::u16string summary; // "table leaf, 12 cells, content from 3120, 2 freeblocks, 0 fragmented bytes"
};

// role: the page's role in the census (a B-tree page is read as its type byte says whatever the role).
// usableSize: the page size less the reserved bytes (the whole page when 0 or larger).
PageLayout LayoutOfPage(const std::vector<std::uint8_t>& bytes, std::uint64_t page, std::uint32_t usableSize,
                        v3::PageRole role);

// The range that holds byte offset, null when none; ranges as LayoutOfPage gives them.
const PageRange* RangeAt(const std::vector<PageRange>& ranges, std::uint32_t offset);
// The part that byte offset belongs to (Content when no range holds it).
PagePart PartAt(const std::vector<PageRange>& ranges, std::uint32_t offset);

} // namespace varnel
