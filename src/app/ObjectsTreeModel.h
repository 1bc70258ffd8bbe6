#pragma once
// Qt item model over the objects tree (CXHtmlTree). The GUI side keeps a snapshot of the tree that is
// refreshed, coalesced, after the core tree changed; check boxes show the smart-check states and a
// click on one toggles the item in the core tree. A marked item shows a sign and its note as tooltip.
#include "app/CoalescedRefresh.h"
#include "ui/CXHtmlTree.h"

#include <QAbstractItemModel>
#include <unordered_map>
#include <vector>

namespace varnel::app {

class ObjectsTreeModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    explicit ObjectsTreeModel(CXHtmlTree& tree, QObject* parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    HTREEITEM ItemOf(const QModelIndex& index) const;
    QModelIndex IndexOf(HTREEITEM item) const;
    // Brings the snapshot up to date now (GUI thread).
    void Refresh();
    CXHtmlTree& Tree() { return m_tree; }

signals:
    // The structure was rebuilt: views restore their expanded items.
    void Rebuilt();
    // The core tree's current item after a refresh.
    void SelectedItemChanged(HTREEITEM item);

private:
    struct Node
    {
        HTREEITEM parent = 0;
        int row = 0;
        std::vector<HTREEITEM> children;
        QString text;
        int checkImage = 1;
        ItemMark mark = ItemMark::None;
        QString note;
    };
    using Snapshot = std::unordered_map<HTREEITEM, Node>;
    void Collect(HTREEITEM parent, const std::vector<HTREEITEM>& children, Snapshot& out) const;
    const std::vector<HTREEITEM>& ChildrenOf(HTREEITEM parent) const;

    CXHtmlTree& m_tree;
    Snapshot m_nodes;
    std::vector<HTREEITEM> m_vTop;
    HTREEITEM m_hSelected = 0;
    CoalescedRefresh m_refresh;
};

} // namespace varnel::app
