#pragma once
// Model of the objects tree: items with a text, an integer item data, a check state following the
// smart-check rules (checking an item checks its subtree; parents are checked when all their children
// are), an expanded flag and a current selection. Thread-safe; observers hear of every change.
#include "ui/Observable.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace varnel {

using HTREEITEM = std::uint32_t; // 0 = no item
inline constexpr HTREEITEM TVI_ROOT = 0;
enum class InsertPos { First, Last };
// A sign beside an item's label (the label itself never changes); its note says why.
enum class ItemMark { None, Damaged };

class CXHtmlTree : public Observable
{
public:
    HTREEITEM InsertItem(const std::u16string& text, HTREEITEM parent = TVI_ROOT, InsertPos pos = InsertPos::Last);
    bool SetItemData(HTREEITEM item, std::intptr_t data);
    std::intptr_t GetItemData(HTREEITEM item) const;
    std::u16string GetItemText(HTREEITEM item) const;
    // The mark and the note shown as the item's tooltip; ItemMark::None clears both.
    bool SetItemMark(HTREEITEM item, ItemMark mark, const std::u16string& note = {});
    ItemMark GetItemMark(HTREEITEM item) const;
    std::u16string GetItemNote(HTREEITEM item) const;

    HTREEITEM GetRootItem() const;                // first top-level item
    HTREEITEM GetChildItem(HTREEITEM item) const; // first child (TVI_ROOT: first top-level item)
    HTREEITEM GetNextSiblingItem(HTREEITEM item) const;
    HTREEITEM GetParentItem(HTREEITEM item) const;
    std::vector<HTREEITEM> GetChildren(HTREEITEM item) const;
    std::size_t GetCount() const;

    HTREEITEM GetSelectedItem() const;
    void SelectItem(HTREEITEM item);
    void Expand(HTREEITEM item);
    bool IsExpanded(HTREEITEM item) const;

    // Leaf: its checked flag. Item with children: true only when every child is checked.
    // Always false while the tree is being emptied.
    bool GetCheck(HTREEITEM item) const;
    // A click on the item's check box: toggles it, spreads over the subtree and up the parents.
    void ToggleCheck(HTREEITEM item);
    // Sets the check state as a click would that ends in this state.
    void SetCheck(HTREEITEM item, bool checked);
    // 1 unchecked, 2 checked, 3 partly checked (some children checked).
    int GetCheckStateImage(HTREEITEM item) const;

    void DeleteAllItems();

private:
    struct Item
    {
        std::u16string text;
        std::intptr_t data = 0;
        ItemMark mark = ItemMark::None;
        std::u16string note;
        HTREEITEM parent = 0;
        std::vector<HTREEITEM> children;
        bool checked = false;
        int checkedChildren = 0;
        bool expanded = false;
    };
    const Item* Find(HTREEITEM h) const;
    Item* Find(HTREEITEM h);
    void SetCheckLocked(HTREEITEM item, bool checked);
    void SetSubtreeLocked(HTREEITEM item, bool checked);

    mutable std::mutex m_mutex;
    std::map<HTREEITEM, Item> m_items;
    std::vector<HTREEITEM> m_vTopLevel;
    HTREEITEM m_hNext = 1;
    HTREEITEM m_hSelected = 0;
    bool m_bDeleting = false;
};

} // namespace varnel
