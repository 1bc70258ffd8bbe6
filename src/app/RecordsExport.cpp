/*
 * Turns what the records view shows into a ShownRows description and writes it with the core's
 * shown-rows export. The table and column names are unquoted, and rows are fetched lazily, in
 * display order, through a callback into the model. ExportFile creates the file and reports,
 * through its message, a failure either to create or to close it.
 */
#include "app/RecordsExport.h"

#include "app/RecordsTableModel.h"
#include "engine/SideTables.h"
#include "engine/export/ExportFile.h"

#include <QFileInfo>

namespace varnel::app {

namespace {

// A name as SQL wrote it, without its quotes and the blanks around it.
std::string PlainName(const QString& written) { return UnquotedName(written.trimmed().toStdString()); }

} // namespace

// Every filter other than the SQL one, including an empty one, means CSV.
ExportFormat FormatOfFilter(const QString& filter) { return filter == kSqlFileFilter ? ExportFormat::Sql : ExportFormat::Csv; }

QString WithExtension(const QString& path, ExportFormat format)
{
    // Any existing suffix is kept, even one that does not match the format: "dump.txt" stays as it
    // is.
    if (!QFileInfo(path).suffix().isEmpty())
        return path;
    return path + (format == ExportFormat::Sql ? QStringLiteral(".sql") : QStringLiteral(".csv"));
}

bool ExportShownRecords(const RecordsTableModel& model, const QString& table, const QString& path,
                        ExportFormat format, QString& error)
{
    ShownRows rows;
    rows.table = PlainName(table);
    for (int c = 0; c < model.TableColumnCount(); ++c)
        rows.columns.push_back(PlainName(model.ColumnName(c)));
    rows.count = static_cast<std::size_t>(model.rowCount());
    // The callback holds the model by reference and is used only during WriteShownRows, within
    // this call.
    rows.row = [&model](std::size_t i) { return model.ShownRow(static_cast<int>(i)); };

    std::string message;
    std::unique_ptr<ExportFile> file = ExportFile::Create(path.toStdString(), message);
    if (file)
    {
        WriteShownRows(rows, format, file->Stream());
        if (file->Close(message))
            return true;
    }
    // message comes from Create or from Close, so a write that fails only on close is still
    // reported as a failure.
    error = QString::fromStdString(message);
    return false;
}

} // namespace varnel::app
