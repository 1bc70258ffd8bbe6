#pragma once
// The objects tree: check boxes follow the core tree's smart check, a left-button press on an item's
// label asks for a preview (a press on the check box, the expand button or the indent does not), as
// does Enter on the current item, and
// the current item follows the core tree's selection both ways.
#include <QTreeView>

#include <set>

#include "ui/CXHtmlTree.h"

namespace varnel::app {

class ObjectsTreeModel;

class ObjectsTreeView : public QTreeView
{
    Q_OBJECT
public:
    explicit ObjectsTreeView(ObjectsTreeModel& model, QWidget* parent = nullptr);

    // Rectangles of an item's check box and label in viewport coordinates (the tests click them).
    QRect CheckBoxRect(const QModelIndex& index) const;
    QRect LabelRect(const QModelIndex& index) const;

signals:
    void LabelPressed(HTREEITEM item);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QStyleOptionViewItem ItemOption(const QModelIndex& index) const;
    void RestoreExpanded();
    void FollowCoreSelection(HTREEITEM item);

    ObjectsTreeModel& m_model;
    std::set<HTREEITEM> m_expanded;
    bool m_bSyncing = false;
};

} // namespace varnel::app
