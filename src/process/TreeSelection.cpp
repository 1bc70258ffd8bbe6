/*
 * Reads the objects tree's check boxes back into schema entry indexes. TickedObjects collects, for
 * each of the four category items, the item data of every checked child, which is the entry index
 * FillObjectsTree stored there; HasListedObjects tells whether any category has a child at all.
 */
#include "process/TreeSelection.h"

namespace varnel {
namespace {

std::vector<int> TickedChildren(const CXHtmlTree& tree, HTREEITEM category)
{
    std::vector<int> ticked;
    // A missing category item (0) gives an empty list.
    if (category == 0)
        return ticked;
    for (HTREEITEM item : tree.GetChildren(category))
        if (tree.GetCheck(item))
            ticked.push_back(static_cast<int>(tree.GetItemData(item)));
    return ticked;
}

} // namespace

SaveSelection TickedObjects(const CXHtmlTree& tree, const CategoryItems& categories)
{
    SaveSelection selection;
    selection.m_vTables = TickedChildren(tree, categories.tables);
    selection.m_vIndexes = TickedChildren(tree, categories.indexes);
    selection.m_vViews = TickedChildren(tree, categories.views);
    selection.m_vTriggers = TickedChildren(tree, categories.triggers);
    return selection;
}

bool HasListedObjects(const CXHtmlTree& tree, const CategoryItems& categories)
{
    for (HTREEITEM category : {categories.tables, categories.indexes, categories.views, categories.triggers})
        if (category != 0 && !tree.GetChildren(category).empty())
            return true;
    return false;
}

} // namespace varnel
