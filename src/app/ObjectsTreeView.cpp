/*
 * Shows an ObjectsTreeModel in a tree view and keeps the view and the core tree in step.
 * m_expanded records the handles the user opened; after a model reset, RestoreExpanded reopens
 * those and any the core tree marks expanded. After each refresh, FollowCoreSelection also opens
 * newly expanded core items and moves the current index to the core selection, with m_bSyncing
 * stopping that move from being sent back. A left press on the drawn label, or plain Enter, emits
 * LabelPressed; LabelRect and CheckBoxRect derive hit areas from the style's item layout.
 */
#include "app/ObjectsTreeView.h"

#include "app/ObjectsTreeModel.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

namespace varnel::app {

namespace {
constexpr int kLabelMargin = 4; // pixels right of the text that still count as the label
}

ObjectsTreeView::ObjectsTreeView(ObjectsTreeModel& model, QWidget* parent) : QTreeView(parent), m_model(model)
{
    setModel(&model);
    setHeaderHidden(true);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setRootIsDecorated(true);
    setAllColumnsShowFocus(true);
    header()->setStretchLastSection(true);

    // Handles are stored rather than indexes because a model reset invalidates indexes while
    // handles stay the same.
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex& i) { m_expanded.insert(m_model.ItemOf(i)); });
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& i) { m_expanded.erase(m_model.ItemOf(i)); });
    connect(&m_model, &ObjectsTreeModel::Rebuilt, this, &ObjectsTreeView::RestoreExpanded);
    connect(&m_model, &ObjectsTreeModel::SelectedItemChanged, this, &ObjectsTreeView::FollowCoreSelection);
    // The user's own moves of the current item become the core tree's selection.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        // m_bSyncing is set while FollowCoreSelection moves the index, so the core tree is not
        // told about its own selection.
        if (!m_bSyncing && current.isValid())
            m_model.Tree().SelectItem(m_model.ItemOf(current));
    });
    RestoreExpanded();
}

void ObjectsTreeView::RestoreExpanded()
{
    // Items the user had open stay open; the core tree's expanded flags (the root after a scan) too.
    std::set<HTREEITEM> keep;
    // Visits every item, open or closed; keep then replaces m_expanded, so handles no longer in
    // the tree drop out.
    const std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        for (int r = 0; r < m_model.rowCount(parent); ++r)
        {
            const QModelIndex i = m_model.index(r, 0, parent);
            const HTREEITEM h = m_model.ItemOf(i);
            if (m_expanded.count(h) || m_model.Tree().IsExpanded(h))
            {
                keep.insert(h);
                expand(i);
            }
            walk(i);
        }
    };
    walk({});
    m_expanded = std::move(keep);
}

void ObjectsTreeView::FollowCoreSelection(HTREEITEM item)
{
    const QModelIndex wanted = m_model.IndexOf(item);
    // The scan expands items after inserting them: follow the core tree's expanded flags.
    const std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        for (int r = 0; r < m_model.rowCount(parent); ++r)
        {
            const QModelIndex i = m_model.index(r, 0, parent);
            const HTREEITEM h = m_model.ItemOf(i);
            // Items already recorded are skipped; expand also fires the expanded signal, which
            // records the handle too.
            if (m_model.Tree().IsExpanded(h) && !m_expanded.count(h))
            {
                m_expanded.insert(h);
                expand(i);
            }
            // Only open branches are walked, so items under a collapsed parent are not checked.
            if (m_model.rowCount(i) > 0 && isExpanded(i))
                walk(i);
        }
    };
    walk({});
    // Nothing changes when the view already shows the core's item, so no currentChanged is raised.
    if (wanted == currentIndex())
        return;
    m_bSyncing = true;
    if (wanted.isValid())
        selectionModel()->setCurrentIndex(wanted, QItemSelectionModel::ClearAndSelect);
    else
        selectionModel()->clearSelection();
    m_bSyncing = false;
}

QStyleOptionViewItem ObjectsTreeView::ItemOption(const QModelIndex& index) const
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    option.index = index;
    // Adds the check-box and text features so subElementRect places both parts as for a checkable
    // item.
    option.features |= QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    option.text = index.data().toString();
    return option;
}

QRect ObjectsTreeView::CheckBoxRect(const QModelIndex& index) const
{
    const QStyleOptionViewItem option = ItemOption(index);
    return style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, this);
}

QRect ObjectsTreeView::LabelRect(const QModelIndex& index) const
{
    const QStyleOptionViewItem option = ItemOption(index);
    QRect text = style()->subElementRect(QStyle::SE_ItemViewItemText, &option, this);
    // The style's text rectangle can be wider than the text; it is cut to the text width plus a
    // margin on each side, e.g. text 60 px wide gives at most 68 px.
    const int width = option.fontMetrics.horizontalAdvance(option.text) + 2 * kLabelMargin;
    text.setWidth(std::min(text.width(), width));
    return text;
}

void ObjectsTreeView::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // Tested before the base handler, which may toggle expansion or the check state; the signal is
    // emitted after it, once the item has become current.
    const bool onLabel = index.isValid() && event->button() == Qt::LeftButton &&
                         LabelRect(index).contains(event->position().toPoint());
    QTreeView::mousePressEvent(event);
    if (onLabel)
        emit LabelPressed(m_model.ItemOf(index));
}

} // namespace varnel::app

namespace varnel::app {

void ObjectsTreeView::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Only Enter without modifiers and with a current item; anything else goes to the base view.
    if (enter && event->modifiers() == Qt::NoModifier && currentIndex().isValid())
    {
        emit LabelPressed(m_model.ItemOf(currentIndex()));
        // Accepted and not passed on, so the base view does not also act on Enter.
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

} // namespace varnel::app
