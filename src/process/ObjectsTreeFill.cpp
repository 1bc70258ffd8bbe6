#include "process/ObjectsTreeFill.h"

#include "engine/v2/Sqlite2Statements.h"
#include "engine/v3/ObjectLabel.h"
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

template <class List> LabelOf Sqlite3Labels(ObjectKind kind, const List& entries)
{
    return [kind, &entries](std::size_t i) -> std::optional<std::u16string> {
        std::u16string label;
        bool found = false;
        if constexpr (std::is_same_v<typename List::value_type, std::string>)
            found = ObjectLabel(kind, Utf8ToUtf16(entries[i]), label);
        else
            found = ObjectLabel(kind, entries[i], label);
        return found ? std::optional<std::u16string>(label) : std::nullopt;
    };
}

LabelOf Sqlite2Labels(v2::ObjectKind kind, const std::vector<std::string>& entries)
{
    return [kind, &entries](std::size_t i) { return v2::ObjectLabel(kind, Utf8ToUtf16(entries[i])); };
}

} // namespace

void FillObjectsTree(CMainFrame& frame, const sqlite_base& e, int version)
{
    CXHtmlTree& tree = *frame.m_pObjectsTree;
    struct Category
    {
        std::size_t entries;
        LabelOf labelOf;
        HTREEITEM item;
        Labels& labels;
    };
    const bool wide = version != 1 && e.m_bListsUtf16;
    const Category categories[] = {
        {wide ? e.m_vTableSqlW.size() : e.m_vTableSql.size(),
         version == 1 ? Sqlite2Labels(v2::ObjectKind::Table, e.m_vTableSql)
         : wide       ? Sqlite3Labels(ObjectKind::Table, e.m_vTableSqlW)
                      : Sqlite3Labels(ObjectKind::Table, e.m_vTableSql),
         frame.m_hTablesItem, frame.m_mapTables},
        {wide ? e.m_vIndexSqlW.size() : e.m_vIndexSql.size(),
         version == 1 ? Sqlite2Labels(v2::ObjectKind::Index, e.m_vIndexSql)
         : wide       ? Sqlite3Labels(ObjectKind::Index, e.m_vIndexSqlW)
                      : Sqlite3Labels(ObjectKind::Index, e.m_vIndexSql),
         frame.m_hIndexesItem, frame.m_mapIndexes},
        {wide ? e.m_vViewSqlW.size() : e.m_vViewSql.size(),
         version == 1 ? Sqlite2Labels(v2::ObjectKind::View, e.m_vViewSql)
         : wide       ? Sqlite3Labels(ObjectKind::View, e.m_vViewSqlW)
                      : Sqlite3Labels(ObjectKind::View, e.m_vViewSql),
         frame.m_hViewsItem, frame.m_mapViews},
        {wide ? e.m_vTriggerSqlW.size() : e.m_vTriggerSql.size(),
         version == 1 ? Sqlite2Labels(v2::ObjectKind::Trigger, e.m_vTriggerSql)
         : wide       ? Sqlite3Labels(ObjectKind::Trigger, e.m_vTriggerSqlW)
                      : Sqlite3Labels(ObjectKind::Trigger, e.m_vTriggerSql),
         frame.m_hTriggersItem, frame.m_mapTriggers},
    };
    for (const Category& category : categories)
        FillKind(tree, category.entries, category.labelOf, category.item, category.labels);
    for (HTREEITEM item : {frame.m_hTablesItem, frame.m_hTriggersItem, frame.m_hIndexesItem, frame.m_hViewsItem})
        if (item != 0)
            tree.Expand(item);
}

} // namespace varnel
