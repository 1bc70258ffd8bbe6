/*
 * Shows a table's carved deleted rows in the shape of its declared columns, only for engines that
 * a dynamic cast finds to be sqlite_ver3; any other engine gets false or nullopt.
 */
#include "engine/v3/DeletedRowsShown.h"

#include "engine/v3/carve/CarvedRow.h"
#include "engine/v3/sqlite_ver3.h"
#include "platform/TextConvert.h"

namespace varnel
{

bool CarvesDeletedRows(const sqlite_base* engine)
{
    return dynamic_cast<const sqlite_ver3*>(engine) != nullptr;
}

std::optional<std::vector<RecoveredRow>> DeletedRowsShown(sqlite_base* engine, std::size_t table)
{
    auto* v3engine = dynamic_cast<sqlite_ver3*>(engine);
    if (!v3engine)
        return std::nullopt;
    std::vector<RecoveredRow> shown;
    // An index past the schema's tables gives an empty list, not nullopt: the engine does carve,
    // and the table simply has no rows.
    if (table >= v3engine->m_schema.tables.size())
        return shown;
    const std::vector<v3::carve::CarvedRow>* rows = v3engine->CarvedRowsOf(table);
    if (!rows)
        return shown;
    const RecoveredTable& recovered = v3engine->m_schema.tables[table];
    const int columns = static_cast<int>(recovered.columns.size());
    // Per declared column, its field in a record; declaration order when the lists cannot say.
    std::vector<int> fieldOf =
        v3engine->RecordColumnsShown(Utf8ToUtf16(recovered.name), recovered.RootPageArgument(), columns);
    if (fieldOf.empty())
        for (int c = 0; c < columns; ++c)
            fieldOf.push_back(c);
    shown.reserve(rows->size());
    for (const v3::carve::CarvedRow& row : *rows)
    {
        RecoveredRow& values = shown.emplace_back();
        // A field that is negative or past the carved row's values becomes an empty text: with
        // fieldOf {0, -1, 1} and a row {a, b}, the shown row is {a, "", b}.
        for (int field : fieldOf)
            values.push_back(field >= 0 && static_cast<std::size_t>(field) < row.values.size()
                                 ? row.values[static_cast<std::size_t>(field)]
                                 : RecoveredValue::Text({}));
    }
    return shown;
}

} // namespace varnel
