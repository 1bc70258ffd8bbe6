/*
 * Builds a table preview that also shows carved deleted rows: it appends them to the list view
 * after the live rows, each tagged as deleted, and formats the log line and caption that report
 * the counts. The three functions share no state; the caller passes the label and the counts.
 */
#include "process/DeletedRowsPreview.h"

#include "engine/v3/DeletedRowsShown.h"
#include "platform/TextConvert.h"
#include "ui/CVarnelStatic.h"

namespace varnel
{

std::size_t AppendDeletedRows(CVarnelStatic& view, sqlite_base& engine, std::size_t table)
{
    const auto rows = DeletedRowsShown(&engine, table);
    view.StartDeletedRows();
    if (!rows)
        return 0;
    const std::string state = kRowStateDeleted;
    for (const RecoveredRow& row : *rows)
        view.AppendRecoveredRow(row, {}, &state);
    return rows->size();
}

std::u16string DeletedRowsLogLine(const std::u16string& label, std::size_t deleted)
{
    // A label keeps the blanks of its statement; the line names the table as the save's lines do.
    const std::size_t first = label.find_first_not_of(u' ');
    // Trims blanks at both ends. Example: label u"  t1 " gives first 2, last 3, so substr(2, 2) is
    // "t1"; an all-blank label gives an empty name.
    const std::u16string name = first == std::u16string::npos
                                    ? std::u16string()
                                    : label.substr(first, label.find_last_not_of(u' ') - first + 1);
    return ToU16(static_cast<unsigned long long>(deleted)) + u" deleted Rows of table " + name +
           u" carved and shown after its live rows";
}

std::u16string DeletedRowsCaption(const std::u16string& label, std::size_t live, std::size_t deleted)
{
    return label + u"[" + ToU16(static_cast<unsigned long long>(live)) + u", " +
           ToU16(static_cast<unsigned long long>(deleted)) + u" deleted]";
}

} // namespace varnel
