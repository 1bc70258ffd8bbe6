#pragma once
// The objects ticked in the tree, as the value a save is given.
#include "engine/EngineEvents.h"
#include "ui/CXHtmlTree.h"

namespace varnel {

struct CategoryItems
{
    HTREEITEM tables = 0;
    HTREEITEM indexes = 0;
    HTREEITEM views = 0;
    HTREEITEM triggers = 0;
};

// Per category, the item data (list index) of every ticked child, in tree order; a missing category
// gives none.
SaveSelection TickedObjects(const CXHtmlTree& tree, const CategoryItems& categories);
// Whether any category holds an object at all, ticked or not.
bool HasListedObjects(const CXHtmlTree& tree, const CategoryItems& categories);

} // namespace varnel
