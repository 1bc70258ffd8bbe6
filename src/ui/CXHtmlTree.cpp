/*
 * Tree model in which items live in a map keyed by handle, each holding its parent's handle and an
 * ordered list of child handles. Top-level items sit in m_vTopLevel with parent TVI_ROOT. Public
 * methods take m_mutex, and mutators call Notify after releasing it. The check state is two fields
 * per item, its own flag and a count of checked children. SetSubtreeLocked sets them downward and
 * SetCheckLocked corrects them upward, so GetCheck and GetCheckStateImage read the state without
 * walking the tree. The *Locked helpers expect the caller to hold m_mutex.
 */
#include "ui/CXHtmlTree.h"

#include <algorithm>

namespace varnel {

// Both overloads return nullptr for an unknown handle, including 0.
const CXHtmlTree::Item* CXHtmlTree::Find(HTREEITEM h) const
{
    auto it = m_items.find(h);
    return it == m_items.end() ? nullptr : &it->second;
}

CXHtmlTree::Item* CXHtmlTree::Find(HTREEITEM h)
{
    auto it = m_items.find(h);
    return it == m_items.end() ? nullptr : &it->second;
}

HTREEITEM CXHtmlTree::InsertItem(const std::u16string& text, HTREEITEM parent, InsertPos pos)
{
    HTREEITEM h = 0;
    {
        std::lock_guard lock(m_mutex);
        std::vector<HTREEITEM>* siblings = &m_vTopLevel;
        // A missing parent returns 0 before any handle is taken, so m_hNext advances only for
        // items actually stored.
        if (parent != TVI_ROOT)
        {
            Item* p = Find(parent);
            if (!p)
                return 0;
            siblings = &p->children;
        }
        // Handles start at 1 and are not reused, even after DeleteAllItems, so a handle from
        // before emptying finds nothing.
        h = m_hNext++;
        Item item;
        item.text = text;
        item.parent = parent;
        m_items.emplace(h, std::move(item));
        // InsertPos::First puts the new item ahead of its existing siblings.
        if (pos == InsertPos::First)
            siblings->insert(siblings->begin(), h);
        else
            siblings->push_back(h);
    }
    Notify();
    return h;
}

bool CXHtmlTree::SetItemData(HTREEITEM item, std::intptr_t data)
{
    {
        std::lock_guard lock(m_mutex);
        Item* i = Find(item);
        if (!i)
            return false;
        i->data = data;
    }
    Notify();
    return true;
}

std::intptr_t CXHtmlTree::GetItemData(HTREEITEM item) const
{
    std::lock_guard lock(m_mutex);
    const Item* i = Find(item);
    return i ? i->data : 0;
}

std::u16string CXHtmlTree::GetItemText(HTREEITEM item) const
{
    std::lock_guard lock(m_mutex);
    const Item* i = Find(item);
    return i ? i->text : std::u16string();
}

bool CXHtmlTree::SetItemMark(HTREEITEM item, ItemMark mark, const std::u16string& note)
{
    {
        std::lock_guard lock(m_mutex);
        Item* i = Find(item);
        if (!i)
            return false;
        i->mark = mark;
        // ItemMark::None drops the note too, so a later mark never shows an old note.
        i->note = mark == ItemMark::None ? std::u16string() : note;
    }
    Notify();
    return true;
}

ItemMark CXHtmlTree::GetItemMark(HTREEITEM item) const
{
    std::lock_guard lock(m_mutex);
    const Item* i = Find(item);
    return i ? i->mark : ItemMark::None;
}

std::u16string CXHtmlTree::GetItemNote(HTREEITEM item) const
{
    std::lock_guard lock(m_mutex);
    const Item* i = Find(item);
    return i ? i->note : std::u16string();
}

HTREEITEM CXHtmlTree::GetRootItem() const
{
    std::lock_guard lock(m_mutex);
    return m_vTopLevel.empty() ? 0 : m_vTopLevel.front();
}

HTREEITEM CXHtmlTree::GetChildItem(HTREEITEM item) const
{
    std::lock_guard lock(m_mutex);
    if (item == TVI_ROOT)
        return m_vTopLevel.empty() ? 0 : m_vTopLevel.front();
    const Item* i = Find(item);
    return (i && !i->children.empty()) ? i->children.front() : 0;
}

HTREEITEM CXHtmlTree::GetNextSiblingItem(HTREEITEM item) const
{
    std::lock_guard lock(m_mutex);
    const Item* i = Find(item);
    if (!i)
        return 0;
    // Siblings come from the parent's child list, and the item is found by linear search, so the
    // cost grows with the sibling count.
    const std::vector<HTREEITEM>* siblings = &m_vTopLevel;
    if (i->parent != TVI_ROOT)
        siblings = &Find(i->parent)->children;
    auto it = std::find(siblings->begin(), siblings->end(), item);
    if (it == siblings->end() || ++it == siblings->end())
        return 0;
    return *it;
}

HTREEITEM CXHtmlTree::GetParentItem(HTREEITEM item) const
{
    std::lock_guard lock(m_mutex);
    const Item* i = Find(item);
    // Returns 0 both for a top-level item, whose parent is TVI_ROOT (0), and for an unknown
    // handle.
    return i ? i->parent : 0;
}

std::vector<HTREEITEM> CXHtmlTree::GetChildren(HTREEITEM item) const
{
    std::lock_guard lock(m_mutex);
    if (item == TVI_ROOT)
        return m_vTopLevel;
    const Item* i = Find(item);
    return i ? i->children : std::vector<HTREEITEM>();
}

std::size_t CXHtmlTree::GetCount() const
{
    std::lock_guard lock(m_mutex);
    return m_items.size();
}

HTREEITEM CXHtmlTree::GetSelectedItem() const
{
    std::lock_guard lock(m_mutex);
    return m_hSelected;
}

void CXHtmlTree::SelectItem(HTREEITEM item)
{
    {
        std::lock_guard lock(m_mutex);
        // An unknown handle clears the selection instead of keeping the old one.
        m_hSelected = Find(item) ? item : 0;
    }
    Notify();
}

void CXHtmlTree::Expand(HTREEITEM item)
{
    {
        std::lock_guard lock(m_mutex);
        if (Item* i = Find(item))
            i->expanded = true;
    }
    Notify();
}

bool CXHtmlTree::IsExpanded(HTREEITEM item) const
{
    std::lock_guard lock(m_mutex);
    const Item* i = Find(item);
    return i && i->expanded;
}

bool CXHtmlTree::GetCheck(HTREEITEM item) const
{
    std::lock_guard lock(m_mutex);
    if (m_bDeleting)
        return false;
    const Item* i = Find(item);
    if (!i)
        return false;
    if (i->children.empty())
        return i->checked;
    // For an item with children, only the count decides, not the item's own flag.
    return i->checkedChildren == static_cast<int>(i->children.size());
}

int CXHtmlTree::GetCheckStateImage(HTREEITEM item) const
{
    std::lock_guard lock(m_mutex);
    const Item* i = Find(item);
    if (!i)
        return 1;
    if (i->children.empty())
        return i->checked ? 2 : 1;
    // Example with 3 children: 0 checked gives 1, all 3 checked give 2, and 1 or 2 checked give 3.
    if (i->checkedChildren == 0)
        return 1;
    return i->checkedChildren == static_cast<int>(i->children.size()) ? 2 : 3;
}

// Every item of the subtree takes the same state, so each count is either the full child count or
// 0. Recursion depth equals the subtree's depth.
void CXHtmlTree::SetSubtreeLocked(HTREEITEM item, bool checked)
{
    Item* i = Find(item);
    if (!i)
        return;
    i->checked = checked;
    i->checkedChildren = checked ? static_cast<int>(i->children.size()) : 0;
    for (HTREEITEM c : i->children)
        SetSubtreeLocked(c, checked);
}

void CXHtmlTree::SetCheckLocked(HTREEITEM item, bool checked)
{
    Item* i = Find(item);
    // Nothing happens when the item's own flag already matches, so the upward walk starts only on
    // a real change.
    if (!i || i->checked == checked)
        return;
    SetSubtreeLocked(item, checked);
    // Walk up: each parent counts its checked children; its own flag follows "all children checked",
    // and only a change of that flag travels further up.
    int delta = checked ? 1 : -1;
    HTREEITEM p = i->parent;
    while (p != TVI_ROOT && delta != 0)
    {
        Item* parent = Find(p);
        if (!parent)
            break;
        // Clamped at 0, so the count never goes negative.
        parent->checkedChildren = std::max(0, parent->checkedChildren + delta);
        // Example: a parent has 3 children and 2 are checked. Checking the third raises the count
        // to 3, so all becomes true, the parent becomes checked, and +1 goes on to the
        // grandparent. Had the count moved from 1 to 2, delta would become 0 and the walk would
        // stop.
        const bool all = parent->checkedChildren == static_cast<int>(parent->children.size());
        if (all == parent->checked)
            delta = 0;
        else
        {
            parent->checked = all;
            delta = all ? 1 : -1;
        }
        p = parent->parent;
    }
}

void CXHtmlTree::ToggleCheck(HTREEITEM item)
{
    {
        std::lock_guard lock(m_mutex);
        Item* i = Find(item);
        if (!i)
            return;
        // The item's own flag is toggled, not its shown state. A partly checked parent has its
        // flag false, so a click checks its whole subtree.
        SetCheckLocked(item, !i->checked);
        m_hSelected = item; // selection follows the check box
    }
    Notify();
}

void CXHtmlTree::SetCheck(HTREEITEM item, bool checked)
{
    {
        std::lock_guard lock(m_mutex);
        Item* i = Find(item);
        if (!i)
            return;
        if (i->checked != checked)
            SetCheckLocked(item, checked);
        else
            SetSubtreeLocked(item, checked); // e.g. a partly checked parent: its own flag stays, its subtree follows
    }
    Notify();
}

void CXHtmlTree::DeleteAllItems()
{
    {
        std::lock_guard lock(m_mutex);
        m_bDeleting = true;
        // Clearing the map drops every item, children included; m_hNext keeps counting.
        m_items.clear();
        m_vTopLevel.clear();
        m_hSelected = 0;
        m_bDeleting = false;
    }
    Notify();
}

} // namespace varnel
