/*
 * Presents the core CXHtmlTree as a one-column Qt item model by copying it into a snapshot that
 * maps each item handle to a Node (parent, row, children, text, check image, mark, note). Refresh
 * rebuilds that snapshot from the live tree; it runs at construction, when m_refresh calls back,
 * and after a check-box click. When the tree's shape is unchanged, only the changed items get
 * dataChanged. Otherwise the model resets and emits Rebuilt so views can restore expansion. Each
 * index carries its HTREEITEM as internal id, so index, parent and data read the snapshot, never
 * the live tree.
 */
#include "app/ObjectsTreeModel.h"

#include <QApplication>
#include <QIcon>
#include <QStyle>

namespace varnel::app {

namespace {
// Delay in milliseconds handed to CoalescedRefresh.
constexpr int kTreeRefreshMs = 30;
// Check-state image numbers of the core tree; any other number is shown as partially checked.
constexpr int kStateUnchecked = 1;
constexpr int kStateChecked = 2;
} // namespace

ObjectsTreeModel::ObjectsTreeModel(CXHtmlTree& tree, QObject* parent)
    : QAbstractItemModel(parent), m_tree(tree), m_refresh(tree, kTreeRefreshMs, [this] { Refresh(); })
{
    Refresh();
}

void ObjectsTreeModel::Collect(HTREEITEM parent, const std::vector<HTREEITEM>& children, Snapshot& out) const
{
    int row = 0;
    for (HTREEITEM h : children)
    {
        Node node;
        node.parent = parent;
        node.row = row++;
        node.children = m_tree.GetChildren(h);
        node.text = QString::fromStdU16String(m_tree.GetItemText(h));
        node.checkImage = m_tree.GetCheckStateImage(h);
        node.mark = m_tree.GetItemMark(h);
        node.note = QString::fromStdU16String(m_tree.GetItemNote(h));
        // Copied because node is moved into the map before the recursion needs its child list;
        // rows are numbered from 0 within each parent.
        const std::vector<HTREEITEM> grandChildren = node.children;
        out[h] = std::move(node);
        Collect(h, grandChildren, out);
    }
}

void ObjectsTreeModel::Refresh()
{
    std::vector<HTREEITEM> top = m_tree.GetChildren(TVI_ROOT);
    Snapshot nodes;
    Collect(TVI_ROOT, top, nodes);

    // Same shape means the same top-level list, the same item count, and for each item an old
    // entry with identical children; only then do existing indexes stay valid.
    bool sameShape = top == m_vTop && nodes.size() == m_nodes.size();
    for (auto it = nodes.begin(); sameShape && it != nodes.end(); ++it)
    {
        auto old = m_nodes.find(it->first);
        sameShape = old != m_nodes.end() && old->second.children == it->second.children;
    }
    if (sameShape)
    {
        for (auto& [h, node] : nodes)
        {
            // operator[] cannot insert here, since the shape check found every key in m_nodes.
            Node& old = m_nodes[h];
            if (old.text == node.text && old.checkImage == node.checkImage && old.mark == node.mark &&
                old.note == node.note)
                continue;
            old.text = node.text;
            old.checkImage = node.checkImage;
            old.mark = node.mark;
            old.note = node.note;
            // In the same-shape case rows do not move, so the stored row still matches the view's
            // index.
            const QModelIndex index = createIndex(old.row, 0, static_cast<quintptr>(h));
            emit dataChanged(index, index, {Qt::DisplayRole, Qt::CheckStateRole, Qt::ToolTipRole, Qt::DecorationRole});
        }
    }
    else
    {
        // Any structural change resets the whole model instead of inserting or removing rows.
        beginResetModel();
        m_nodes = std::move(nodes);
        m_vTop = std::move(top);
        endResetModel();
        emit Rebuilt();
    }
    const HTREEITEM selected = m_tree.GetSelectedItem();
    m_hSelected = selected;
    // Emitted after every refresh, even when the selected item did not change.
    emit SelectedItemChanged(selected);
}

const std::vector<HTREEITEM>& ObjectsTreeModel::ChildrenOf(HTREEITEM parent) const
{
    // An unknown handle gets an empty list, so rowCount gives 0 and index an invalid index.
    static const std::vector<HTREEITEM> none;
    if (parent == TVI_ROOT)
        return m_vTop;
    auto it = m_nodes.find(parent);
    return it == m_nodes.end() ? none : it->second.children;
}

HTREEITEM ObjectsTreeModel::ItemOf(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<HTREEITEM>(index.internalId()) : 0;
}

QModelIndex ObjectsTreeModel::IndexOf(HTREEITEM item) const
{
    auto it = m_nodes.find(item);
    // Handle 0 and any handle not in the snapshot, such as the root named as parent of top-level
    // items, give the invalid index.
    if (item == 0 || it == m_nodes.end())
        return {};
    return createIndex(it->second.row, 0, static_cast<quintptr>(item));
}

QModelIndex ObjectsTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    const std::vector<HTREEITEM>& children = ChildrenOf(ItemOf(parent));
    if (column != 0 || row < 0 || static_cast<std::size_t>(row) >= children.size())
        return {};
    return createIndex(row, 0, static_cast<quintptr>(children[row]));
}

QModelIndex ObjectsTreeModel::parent(const QModelIndex& child) const
{
    auto it = m_nodes.find(ItemOf(child));
    if (it == m_nodes.end())
        return {};
    return IndexOf(it->second.parent);
}

int ObjectsTreeModel::rowCount(const QModelIndex& parent) const
{
    // Only column 0 has children.
    if (parent.column() > 0)
        return 0;
    return static_cast<int>(ChildrenOf(ItemOf(parent)).size());
}

int ObjectsTreeModel::columnCount(const QModelIndex&) const { return 1; }

QVariant ObjectsTreeModel::data(const QModelIndex& index, int role) const
{
    auto it = m_nodes.find(ItemOf(index));
    if (it == m_nodes.end())
        return {};
    const Node& node = it->second;
    switch (role)
    {
    case Qt::DisplayRole:
        return node.text;
    case Qt::ToolTipRole:
        // The note is the tooltip; an item without one shows its text.
        return node.note.isEmpty() ? node.text : node.note;
    case Qt::DecorationRole:
        // Only damaged items get an icon, the style's warning sign.
        if (node.mark == ItemMark::Damaged)
            return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
        return {};
    case Qt::CheckStateRole:
        // Example: image 1 is Unchecked, 2 is Checked, and 0 or 3 is PartiallyChecked.
        return node.checkImage == kStateUnchecked ? Qt::Unchecked
               : node.checkImage == kStateChecked ? Qt::Checked
                                                  : Qt::PartiallyChecked;
    default:
        return {};
    }
}

// The value is ignored: the core tree decides the new state.
bool ObjectsTreeModel::setData(const QModelIndex& index, const QVariant&, int role)
{
    const HTREEITEM item = ItemOf(index);
    if (role != Qt::CheckStateRole || item == 0)
        return false;
    // A click on the check box: the core tree toggles the item and spreads the state (smart check).
    m_tree.ToggleCheck(item);
    // The snapshot is rebuilt right here rather than after the timed refresh, so the new check
    // states are in the model when setData returns.
    m_refresh.Flush();
    Refresh();
    return true;
}

Qt::ItemFlags ObjectsTreeModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Every valid item is checkable; there is no editable flag, so text cannot be edited in place.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

} // namespace varnel::app
