#pragma once
// The label under which an object of a SQLite 3 schema list is shown in the objects tree.
#include <string>
#include <string_view>

namespace varnel {

enum class ObjectKind { Table, Index, View, Trigger };

// Label of a list entry: the text after the kind's word (TABLE, INDEX, VIEW, TRIGGER) up to the
// column list (tables, indexes; a virtual table's name up to USING), up to the AS keyword (views) or the trigger's name alone. Blanks
// around the name are kept as they stand. False when the entry lacks the kind's word.
bool ObjectLabel(ObjectKind kind, std::u16string_view entry, std::u16string& label);

} // namespace varnel
