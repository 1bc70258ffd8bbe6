#pragma once
// The cells still standing on a page whose B-tree header and cell pointers are destroyed. A torn write
// zeroes the first sector of a page; a leaf's cells stand at its end and survive. They are found by
// scanning the page for cells that read intact (length, row id, a record that decodes to its end and
// fits the table), each search going on where the last cell found ends.
#include "engine/v3/PageSource.h"
#include "engine/v3/RowFit.h"
#include "engine/v3/carve/FreePages.h"

#include <cstdint>
#include <vector>

namespace varnel::v3 {

struct HeaderlessCells
{
    // In page order: the cells that lie back to back up to the usable end of the page, as the cells of
    // a leaf's content area do. A cell found before a gap is not among them: stray bytes that happen to
    // read as a cell (a page overwritten with other data) do not run on to the page's end.
    std::vector<std::uint32_t> offsets;
};

// Scans page (its bytes as read) from offset from. Nothing is found for a table of unknown shape.
// chains bounds the overflow pages read for the cells tried.
HeaderlessCells FindHeaderlessCells(PageSource& pages, const std::uint8_t* page, std::uint32_t from,
                                    const RowFit& fit, TextEncoding encoding, const carve::ChainPages& chains);

} // namespace varnel::v3
