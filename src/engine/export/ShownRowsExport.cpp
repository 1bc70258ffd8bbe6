/*
 * Writes the rows of a records list to a stream as CSV or as an SQL script, fetching each row
 * through the ShownRows callback and turning it into text values.
 */
#include "engine/export/ShownRowsExport.h"

#include "engine/GuardedConnection.h"
#include "engine/export/CsvWriter.h"
#include "engine/export/SqlScriptWriter.h"
#include "platform/TextConvert.h"

namespace varnel {

namespace {

RecoveredRow ShownValues(const std::vector<std::u16string>& cells, std::size_t columns)
{
    RecoveredRow values(columns);
    // Cells beyond the column count are ignored, and a short row leaves its last values as
    // constructed; each non-empty cell is converted from UTF-16 to UTF-8 text.
    for (std::size_t i = 0; i < columns && i < cells.size(); ++i)
        if (!cells[i].empty())
            values[i] = RecoveredValue::Text(Utf16ToUtf8(cells[i]));
    return values;
}

} // namespace

void WriteShownRows(const ShownRows& rows, ExportFormat format, std::ostream& out)
{
    const std::size_t columns = rows.columns.size();
    if (format == ExportFormat::Csv)
    {
        CsvWriter csv(out);
        csv.Header(rows.columns);
        for (std::size_t i = 0; i < rows.count; ++i)
            csv.Row(ShownValues(rows.row(i), columns));
        return;
    }
    SqlScriptWriter script(out);
    script.Begin();
    // The CREATE gives no column types, so every inserted text keeps the text storage class.
    std::string create = "CREATE TABLE " + QuoteIdentifier(rows.table) + "(";
    for (std::size_t i = 0; i < columns; ++i)
        create += (i ? ", " : "") + QuoteIdentifier(rows.columns[i]);
    script.Statement(create + ")");
    // An empty column list makes each INSERT fill every column in order, which matches the CREATE
    // just written.
    script.StartTable(rows.table, {});
    for (std::size_t i = 0; i < rows.count; ++i)
        script.Row(ShownValues(rows.row(i), columns));
    script.Commit();
}

} // namespace varnel
