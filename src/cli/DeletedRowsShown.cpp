/*
 * Turns the carved deleted rows of one table into display texts, one per mapped column. It uses
 * the engine's mapping from declared columns to record fields, or declaration order when that
 * mapping is empty.
 */
#include "cli/DeletedRowsShown.h"

#include "engine/v3/carve/CarvedRow.h"
#include "engine/v3/sqlite_ver3.h"
#include "process/CMainFrame.h"
#include "engine/TableDescriptor.h"

namespace varnel::cli {

std::optional<std::vector<std::vector<std::u16string>>> DeletedRowsShown(CMainFrame& frame, std::size_t table)
{
    auto* engine = dynamic_cast<sqlite_ver3*>(frame.m_pEngine.get());
    // Only the version-3 engine carves rows; any other engine gives nullopt. A table index out of
    // range, or a table with no carved rows, gives an empty list instead.
    if (!engine)
        return std::nullopt;
    std::vector<std::vector<std::u16string>> shown;
    if (table >= engine->m_vTableDescriptors.size())
        return shown;
    const std::vector<v3::carve::CarvedRow>* rows = engine->CarvedRowsOf(table);
    if (!rows)
        return shown;
    const TableDescriptor d = ParseTableDescriptor(engine->m_vTableDescriptors[table]);
    const int columns = static_cast<int>(d.columns.size());
    // Per declared column, its field in a record; declaration order when the lists cannot say.
    std::vector<int> fieldOf = engine->RecordColumnsShown(d.name, d.rootPage, columns);
    // With an empty mapping, column c reads field c; for three columns that is 0, 1, 2.
    if (fieldOf.empty())
        for (int c = 0; c < columns; ++c)
            fieldOf.push_back(c);
    for (const v3::carve::CarvedRow& row : *rows)
    {
        std::vector<std::u16string>& texts = shown.emplace_back();
        for (int field : fieldOf)
            texts.push_back(field >= 0 && static_cast<std::size_t>(field) < row.values.size()
                                ? DisplayText(row.values[static_cast<std::size_t>(field)])
                                : std::u16string());
    }
    return shown;
}

} // namespace varnel::cli
