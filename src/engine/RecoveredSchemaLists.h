#pragma once
// The schema as the lists the rest of the program names: one entry per object, in the order found.
// The narrow lists hold the texts of a UTF-8 (or SQLite 2.1) file, the W lists those of a UTF-16 file;
// the other width is empty, as when the scans kept both.
#include "engine/RecoveredSchema.h"

#include <string>
#include <vector>

namespace varnel {

std::vector<std::u16string> TableDescriptors(const RecoveredSchema& schema);
std::vector<std::u16string> CreateStatements(const RecoveredSchema& schema);
std::vector<std::vector<std::u16string>> ColumnTypes(const RecoveredSchema& schema);

std::vector<std::string> RecordTexts(const RecoveredSchema& schema);
std::vector<std::string> TableSql(const RecoveredSchema& schema);
std::vector<std::string> IndexSql(const RecoveredSchema& schema);
std::vector<std::string> ViewSql(const RecoveredSchema& schema);
std::vector<std::string> TriggerSql(const RecoveredSchema& schema);

std::vector<std::u16string> RecordTextsW(const RecoveredSchema& schema);
std::vector<std::u16string> TableSqlW(const RecoveredSchema& schema);
std::vector<std::u16string> IndexSqlW(const RecoveredSchema& schema);
std::vector<std::u16string> ViewSqlW(const RecoveredSchema& schema);
std::vector<std::u16string> TriggerSqlW(const RecoveredSchema& schema);

} // namespace varnel
