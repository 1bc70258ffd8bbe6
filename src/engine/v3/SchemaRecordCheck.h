#pragma once
// Whether a schema record can be trusted to name its object's root page: when two objects name one
// page, the one whose record is intact is believed.
#include <string>
#include <string_view>

namespace varnel::v3 {

// A table's schema record is intact when it was read as the library writes it (recordClean), its type
// is "table", its name and table name are the same, and its CREATE TABLE statement (namePart: the
// text from the name to the column list) names that table.
bool TableRecordIntact(bool recordClean, const std::u16string& type, const std::u16string& name,
                       const std::u16string& tableName, std::u16string_view namePart);

// The name a statement's name part gives: its first token without quotes (doubled quotes inside made
// single).
std::u16string StatementObjectName(std::u16string_view namePart);

} // namespace varnel::v3
