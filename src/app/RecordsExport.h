#pragma once
// "Export..." of the records view: the rows it shows (filter applied, in display order) written as a
// CSV file or an SQL script by the core's shown-rows export.
#include "engine/export/ShownRowsExport.h"

#include <QString>

namespace varnel::app {

class RecordsTableModel;

inline const QString kCsvFileFilter = QStringLiteral("CSV file (*.csv)");
inline const QString kSqlFileFilter = QStringLiteral("SQL script (*.sql)");

// The format a file-dialog filter names, and path with that format's extension when it has none.
ExportFormat FormatOfFilter(const QString& filter);
QString WithExtension(const QString& path, ExportFormat format);

// Writes the rows shown as table (a name as the tree shows it, quotes and blanks allowed) into path.
// False with error when the file could not be written completely.
bool ExportShownRecords(const RecordsTableModel& model, const QString& table, const QString& path,
                        ExportFormat format, QString& error);

} // namespace varnel::app
