#pragma once
// A table preview that also shows the table's carved deleted rows: a first list column "_state" says
// "live" or "deleted" for each row, and the deleted rows follow the live ones.
#include <cstddef>
#include <string>

namespace varnel
{

class CVarnelStatic;
class sqlite_base;

inline constexpr char16_t kRowStateColumn[] = u"_state";
inline constexpr char kRowStateLive[] = "live";
inline constexpr char kRowStateDeleted[] = "deleted";

// Adds the table's carved deleted rows (carving first when the engine has not yet) after the rows in
// the list, each led by its state; returns how many were added.
std::size_t AppendDeletedRows(CVarnelStatic& view, sqlite_base& engine, std::size_t table);

// The log line saying how many deleted rows the preview of the table with this label shows.
std::u16string DeletedRowsLogLine(const std::u16string& label, std::size_t deleted);

// The caption of a preview that shows deleted rows: the label, the live rows, then the deleted ones.
std::u16string DeletedRowsCaption(const std::u16string& label, std::size_t live, std::size_t deleted);

} // namespace varnel
