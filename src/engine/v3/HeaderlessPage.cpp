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
    bool backToBack = true;
    std::uint32_t expected = 0; // where the next cell starts when the cells lie back to back
    for (std::uint32_t offset = from; offset < usable;)
    {
        reading = {};
        if (!carver.ReadIntact(page, offset, usable, reading) || !carver.Plausible(reading))
        {
            ++offset;
            continue;
        }
        if (!found.offsets.empty() && offset != expected)
            backToBack = false;
        found.offsets.push_back(offset);
        expected = reading.end;
        offset = reading.end;
    }
    found.backToBack = !found.offsets.empty() && backToBack && expected == usable;
    return found;
}

} // namespace varnel::v3
