#pragma once
// Turns the statement lists left by a SQLite 3 scan into the labelled items of the objects tree.
#include <string>
#include <string_view>

namespace varnel {

class CMainFrame;
class sqlite_base;

enum class ObjectKind { Table, Index, View, Trigger };

// Label of a list entry: the text after the kind's word (TABLE, INDEX, VIEW, TRIGGER) up to the
// column list (tables, indexes; a virtual table's name up to USING), up to the AS keyword (views) or the trigger's name alone. Blanks
// around the name are kept as they stand. False when the entry lacks the kind's word.
bool ObjectLabel(ObjectKind kind, std::u16string_view entry, std::u16string& label);

// Inserts one tree item per distinct label under the category items, in the order the objects were
// found; an item's data is the index of the last entry with its label. The host maps collect every
// index per label. Then expands the four category items. utf16 picks the W lists.
void FillObjectsTree(CMainFrame& host, const sqlite_base& engine, bool utf16);

} // namespace varnel
