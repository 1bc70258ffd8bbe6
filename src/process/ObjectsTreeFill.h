#pragma once
// Turns the statement lists a scan left into the labelled items of the objects tree.
#include "engine/SourceFormat.h"

namespace varnel {

class CMainFrame;
class sqlite_base;

// Inserts one tree item per distinct label under the category items, in the order the objects were
// found; an item's data is the index of the last entry with its label. The frame's maps collect every
// index per label. Then expands the four category items. The labels follow the format's rules; SQLite 3
// labels come from the W lists when the scan listed UTF-16 texts.
void FillObjectsTree(CMainFrame& frame, const sqlite_base& engine, SourceFormat format);

} // namespace varnel
