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
    for (std::size_t i = entries; i-- > 0;)
    {
        const std::optional<std::u16string> label = labelOf(i);
        if (!label)
            continue;
        auto [slot, isNew] = labels.try_emplace(*label);
        if (isNew && category != 0)
        {
            const HTREEITEM item = tree.InsertItem(*label, category, InsertPos::First);
            tree.SetItemData(item, static_cast<std::intptr_t>(i));
        }
        slot->second.push_back(static_cast<int>(i));
    }
}

template <class List> LabelOf LabelsOf(SourceFormat format, ObjectKind kind, const List& entries)
{
    return [format, kind, &entries](std::size_t i) -> std::optional<std::u16string> {
        std::u16string label;
        bool found = false;
        if constexpr (std::is_same_v<typename List::value_type, std::string>)
            found = ObjectLabel(format, kind, Utf8ToUtf16(entries[i]), label);
        else
            found = ObjectLabel(format, kind, entries[i], label);
        return found ? std::optional<std::u16string>(label) : std::nullopt;
    };
}

template <class List, class ListW>
LabelOf LabelsOf(SourceFormat format, bool wide, ObjectKind kind, const List& entries, const ListW& entriesW)
{
    return wide ? LabelsOf(format, kind, entriesW) : LabelsOf(format, kind, entries);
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
    // SQLite 2.1 lists are never UTF-16.
    const bool wide = format != SourceFormat::Sqlite2 && e.m_bListsUtf16;
    const Category categories[] = {
        {wide ? e.m_vTableSqlW.size() : e.m_vTableSql.size(),
         LabelsOf(format, wide, ObjectKind::Table, e.m_vTableSql, e.m_vTableSqlW), frame.m_hTablesItem,
         frame.m_mapTables},
        {wide ? e.m_vIndexSqlW.size() : e.m_vIndexSql.size(),
         LabelsOf(format, wide, ObjectKind::Index, e.m_vIndexSql, e.m_vIndexSqlW), frame.m_hIndexesItem,
         frame.m_mapIndexes},
        {wide ? e.m_vViewSqlW.size() : e.m_vViewSql.size(),
         LabelsOf(format, wide, ObjectKind::View, e.m_vViewSql, e.m_vViewSqlW), frame.m_hViewsItem, frame.m_mapViews},
        {wide ? e.m_vTriggerSqlW.size() : e.m_vTriggerSql.size(),
         LabelsOf(format, wide, ObjectKind::Trigger, e.m_vTriggerSql, e.m_vTriggerSqlW), frame.m_hTriggersItem,
         frame.m_mapTriggers},
    };
    for (const Category& category : categories)
        FillKind(tree, category.entries, category.labelOf, category.item, category.labels);
    for (HTREEITEM item : {frame.m_hTablesItem, frame.m_hTriggersItem, frame.m_hIndexesItem, frame.m_hViewsItem})
        if (item != 0)
            tree.Expand(item);
}

} // namespace varnel
