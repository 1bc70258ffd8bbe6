#pragma once
// The label under which an object of a schema list is shown in the objects tree.
#include "engine/SourceFormat.h"
#include "engine/sql/StatementKind.h"

#include <string>
#include <string_view>

namespace varnel {

// Label of a list entry: the text after the kind's word (TABLE, INDEX, VIEW, TRIGGER), blanks around
// the name kept as they stand. False when the entry lacks the kind's word.
// SQLite 3 entries are read as SQL: up to the column list outside quotes (tables, indexes; a virtual
// table's name up to USING), up to the AS keyword (views), or the trigger's name alone.
// SQLite 2.1 entries are cut as plain text: up to the first "(" (tables, indexes), the first " AS"
// (views), or the first blank after the trigger's name.
bool ObjectLabel(SourceFormat format, ObjectKind kind, std::u16string_view entry, std::u16string& label);

} // namespace varnel
