/*
 * Tries each offset of the page with a cell carver, jumps past each cell read intact and
 * plausible, then keeps only the back-to-back run that ends the page.
 */
#include "engine/v3/HeaderlessPage.h"

#include "engine/v3/carve/CellCarve.h"

namespace varnel::v3 {

HeaderlessCells FindHeaderlessCells(PageSource& pages, const std::uint8_t* page, std::uint32_t from,
                                    const RowFit& fit, TextEncoding encoding, const carve::ChainPages& chains)
{
    HeaderlessCells found;
    if (!fit.Known())
        return found;
    carve::CarveTable table;
    table.fit = fit;
    carve::CellCarver carver(pages, &table, encoding, &chains);
    carver.KeepEmptyRows(true);
    const std::uint32_t usable = pages.UsableSize();
    carve::CellReading reading;
    std::vector<std::uint32_t> starts, ends;
    for (std::uint32_t offset = from; offset < usable;)
    {
        reading = {};
        if (!carver.ReadIntact(page, offset, usable, reading) || !carver.Plausible(reading))
        {
            ++offset;
            continue;
        }
        starts.push_back(offset);
        ends.push_back(reading.end);
        offset = reading.end;
    }
    // The run of cells that ends at the usable end, each starting where the one before it ends.
    std::size_t first = starts.size();
    // Walks back from the last cell while each ends where the next starts, the last at usable:
    // cells at 100 (ending 150), 3900 (ending 4000) and 4000 (ending 4096, the usable end) give
    // 3900 and 4000.
    while (first > 0 && ends[first - 1] == (first == starts.size() ? usable : starts[first]))
        --first;
    found.offsets.assign(starts.begin() + static_cast<std::ptrdiff_t>(first), starts.end());
    return found;
}

} // namespace varnel::v3
