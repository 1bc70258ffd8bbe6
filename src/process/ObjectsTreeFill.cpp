/*
 * Fills the objects tree from a scan's recovered schema. FillObjectsTree pairs each of the four
 * statement lists (tables, indexes, views, triggers) with a label function, its category item and
 * one of the frame's label maps, and FillKind walks each list backwards, inserting one item per
 * new label and recording every index under its label. The maps are added to, never cleared here.
 */
#include "process/ObjectsTreeFill.h"

#include "engine/sql/ObjectLabel.h"
#include "platform/TextConvert.h"
#include "process/CMainFrame.h"

#include <functional>
#include <optional>

namespace varnel {

namespace {

using Labels = std::map<std::u16string, std::vector<int>>;
using LabelOf = std::function<std::optional<std::u16string>(std::size_t)>;

// From the last entry to the first, each inserted on top: the tree keeps the order found, and a label
// met again points at its latest entry.
void FillKind(CXHtmlTree& tree, std::size_t entries, const LabelOf& labelOf, HTREEITEM category, Labels& labels)
{
    // Counts from entries-1 down to 0; for zero entries the test fails at once, with no unsigned
    // wrap.
    for (std::size_t i = entries; i-- > 0;)
    {
        const std::optional<std::u16string> label = labelOf(i);
        // An entry without a label gets neither an item nor a map entry.
        if (!label)
            continue;
        // isNew is true only the first time a label is met, which, walking backwards, is at its
        // latest entry; a label already in the map from before gets no new item.
        auto [slot, isNew] = labels.try_emplace(*label);
        // With no category item the indexes are still collected in the map.
        if (isNew && category != 0)
        {
            // Inserting on top undoes the backward walk: entries a, b, c visited as c, b, a end up
            // as a, b, c.
            const HTREEITEM item = tree.InsertItem(*label, category, InsertPos::First);
            tree.SetItemData(item, static_cast<std::intptr_t>(i));
        }
        // Indexes go in descending order: a label at entries 1 and 4 gives {4, 1}.
        slot->second.push_back(static_cast<int>(i));
    }
}

// Labels of the schema's entries of one kind; the texts turn to UTF-16 here, for the tree.
template <class Entry> LabelOf LabelsOf(SourceFormat format, ObjectKind kind, const std::vector<Entry>& entries)
{
    // The lambda keeps a reference to entries, so it must not outlive the schema; here it lives
    // only within FillObjectsTree.
    return [format, kind, &entries](std::size_t i) -> std::optional<std::u16string> {
        std::u16string label;
        if (!ObjectLabel(format, kind, Utf8ToUtf16(entries[i].statement), label))
            return std::nullopt;
        return label;
    };
}

} // namespace

void FillObjectsTree(CMainFrame& frame, const sqlite_base& e, SourceFormat format)
{
    CXHtmlTree& tree = *frame.m_pObjectsTree;
    struct Category
    {
        std::size_t entries;
        LabelOf labelOf;
        HTREEITEM item;
        Labels& labels;
    };
    const RecoveredSchema& schema = e.m_schema;
    const Category categories[] = {
        {schema.tables.size(), LabelsOf(format, ObjectKind::Table, schema.tables), frame.m_hTablesItem,
         frame.m_mapTables},
        {schema.indexes.size(), LabelsOf(format, ObjectKind::Index, schema.indexes), frame.m_hIndexesItem,
         frame.m_mapIndexes},
        {schema.views.size(), LabelsOf(format, ObjectKind::View, schema.views), frame.m_hViewsItem, frame.m_mapViews},
        {schema.triggers.size(), LabelsOf(format, ObjectKind::Trigger, schema.triggers), frame.m_hTriggersItem,
         frame.m_mapTriggers},
    };
    for (const Category& category : categories)
        FillKind(tree, category.entries, category.labelOf, category.item, category.labels);
    // Runs after all four lists are filled; missing category items (0) are skipped.
    for (HTREEITEM item : {frame.m_hTablesItem, frame.m_hTriggersItem, frame.m_hIndexesItem, frame.m_hViewsItem})
        if (item != 0)
            tree.Expand(item);
}

} // namespace varnel
