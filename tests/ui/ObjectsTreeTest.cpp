/*
 * Tests the check-box tree. A check set on an item spreads down to all its descendants. Each
 * ancestor becomes checked when every child is checked, and shows the partly image when only some
 * are. SampleTree builds the same small hierarchy for each test, so every test starts from fresh
 * state. The tests also cover insert positions, navigation and item data, and show that
 * DeleteAllItems resets selection, checks, data, text and expansion for stale handles while new
 * handles differ from old ones.
 */
#include "ui/CXHtmlTree.h"

#include <gtest/gtest.h>

using namespace varnel;

namespace {

// These are the values GetCheckStateImage returns. Partly is only reported for an item whose
// children are mixed, and GetCheck stays false for it.
constexpr int kUnchecked = 1, kChecked = 2, kPartly = 3;

// root -> TABLES (t1, t2, t3), INDEXES (i1), VIEWS (none)
struct SampleTree
{
    CXHtmlTree tree;
    // Members initialise in declaration order, so the tree exists before root, and each parent
    // handle exists before its children are inserted under it.
    HTREEITEM root = tree.InsertItem(u"/src.db");
    HTREEITEM tables = tree.InsertItem(u"TABLES  ", root);
    HTREEITEM indexes = tree.InsertItem(u"INDEXES  ", root);
    // VIEWS gets no children, so a category with no objects keeps its own flag instead of one
    // derived from children.
    HTREEITEM views = tree.InsertItem(u"VIEWS  ", root);
    HTREEITEM t1 = tree.InsertItem(u"t1", tables);
    HTREEITEM t2 = tree.InsertItem(u"t2", tables);
    HTREEITEM t3 = tree.InsertItem(u"t3", tables);
    HTREEITEM i1 = tree.InsertItem(u"i1", indexes);
};

} // namespace

TEST(ObjectsTree, AllItemsStartUnchecked)
{
    SampleTree s;
    for (HTREEITEM h : {s.root, s.tables, s.indexes, s.views, s.t1, s.t2, s.t3, s.i1})
    {
        EXPECT_FALSE(s.tree.GetCheck(h));
        EXPECT_EQ(s.tree.GetCheckStateImage(h), kUnchecked);
    }
}

TEST(ObjectsTree, CheckingACategoryChecksItsObjectsAndUncheckingOneMakesItPartly)
{
    SampleTree s;
    // Toggling an unchecked category checks it and all three tables. Root then has one checked and
    // two unchecked categories, so it shows partly.
    s.tree.ToggleCheck(s.tables);
    for (HTREEITEM h : {s.tables, s.t1, s.t2, s.t3})
        EXPECT_TRUE(s.tree.GetCheck(h));
    EXPECT_FALSE(s.tree.GetCheck(s.i1));
    EXPECT_EQ(s.tree.GetCheckStateImage(s.root), kPartly);
    EXPECT_EQ(s.tree.GetSelectedItem(), s.tables) << "selection follows the check box";

    // Unchecking one of three tables leaves 2 of 3 checked, so the parent's flag clears and its
    // image becomes partly while the sibling tables keep theirs.
    s.tree.ToggleCheck(s.t2);
    EXPECT_FALSE(s.tree.GetCheck(s.t2));
    EXPECT_FALSE(s.tree.GetCheck(s.tables));
    EXPECT_EQ(s.tree.GetCheckStateImage(s.tables), kPartly);
    EXPECT_TRUE(s.tree.GetCheck(s.t1));
    EXPECT_TRUE(s.tree.GetCheck(s.t3));

    // Checking the last unchecked child makes the parent checked again.
    s.tree.ToggleCheck(s.t2);
    EXPECT_TRUE(s.tree.GetCheck(s.tables));
    EXPECT_EQ(s.tree.GetCheckStateImage(s.tables), kChecked);
}

TEST(ObjectsTree, CheckingTheRootChecksEverythingAndStatesTravelUp)
{
    SampleTree s;
    // SetCheck on root pushes the flag down through every level, including the childless VIEWS.
    s.tree.SetCheck(s.root, true);
    for (HTREEITEM h : {s.root, s.tables, s.indexes, s.t1, s.t2, s.t3, s.i1})
        EXPECT_TRUE(s.tree.GetCheck(h));
    EXPECT_TRUE(s.tree.GetCheck(s.views)) << "a category without objects follows its own flag";

    // Unchecking the only index leaves INDEXES with no checked child, so it goes to unchecked, not
    // partly. Root, with mixed categories, goes to partly.
    s.tree.SetCheck(s.i1, false);
    EXPECT_FALSE(s.tree.GetCheck(s.indexes));
    EXPECT_EQ(s.tree.GetCheckStateImage(s.indexes), kUnchecked);
    EXPECT_FALSE(s.tree.GetCheck(s.root));
    EXPECT_EQ(s.tree.GetCheckStateImage(s.root), kPartly);

    s.tree.SetCheck(s.root, false);
    for (HTREEITEM h : {s.root, s.tables, s.indexes, s.views, s.t1, s.t2, s.t3, s.i1})
        EXPECT_FALSE(s.tree.GetCheck(h));
    EXPECT_EQ(s.tree.GetCheckStateImage(s.tables), kUnchecked);
}

TEST(ObjectsTree, ObjectAddedUnderACheckedCategoryLeavesItPartly)
{
    SampleTree s;
    s.tree.SetCheck(s.tables, true);
    // A new child starts unchecked even under a checked parent, and the parent is recomputed from
    // its children.
    const HTREEITEM t4 = s.tree.InsertItem(u"t4", s.tables);
    EXPECT_FALSE(s.tree.GetCheck(t4));
    EXPECT_FALSE(s.tree.GetCheck(s.tables));
    EXPECT_EQ(s.tree.GetCheckStateImage(s.tables), kPartly);
}

TEST(ObjectsTree, InsertPositionsAndNavigation)
{
    CXHtmlTree tree;
    const HTREEITEM root = tree.InsertItem(u"root");
    const HTREEITEM b = tree.InsertItem(u"b", root, InsertPos::Last);
    // First puts a ahead of the existing b, while Last appends c, giving the order a, b, c.
    const HTREEITEM a = tree.InsertItem(u"a", root, InsertPos::First);
    const HTREEITEM c = tree.InsertItem(u"c", root, InsertPos::Last);
    EXPECT_EQ(tree.GetChildren(root), (std::vector<HTREEITEM>{a, b, c}));
    EXPECT_EQ(tree.GetChildItem(root), a);
    EXPECT_EQ(tree.GetNextSiblingItem(a), b);
    // 0 is the null handle, returned when there is no next sibling, no parent or no valid parent
    // to insert under.
    EXPECT_EQ(tree.GetNextSiblingItem(c), 0u);
    EXPECT_EQ(tree.GetParentItem(b), root);
    EXPECT_EQ(tree.GetParentItem(root), 0u);
    EXPECT_EQ(tree.GetRootItem(), root);
    EXPECT_EQ(tree.InsertItem(u"orphan", 999), 0u) << "no item under a parent that does not exist";
    EXPECT_TRUE(tree.SetItemData(b, -3));
    EXPECT_EQ(tree.GetItemData(b), -3);
}

TEST(ObjectsTree, EmptyingLeavesNoItemDataBehind)
{
    SampleTree s;
    s.tree.SetItemData(s.t1, 4);
    s.tree.SetCheck(s.root, true);
    s.tree.SelectItem(s.t1);
    s.tree.Expand(s.root);
    // Data, checks, selection and expansion are all set beforehand, so the reads below show each
    // one reset rather than merely never set.
    s.tree.DeleteAllItems();
    EXPECT_EQ(s.tree.GetCount(), 0u);
    EXPECT_EQ(s.tree.GetRootItem(), 0u);
    EXPECT_EQ(s.tree.GetSelectedItem(), 0u);
    // Stale handles read back as defaults: false, 0 and empty text.
    EXPECT_FALSE(s.tree.GetCheck(s.t1));
    EXPECT_EQ(s.tree.GetItemData(s.t1), 0);
    EXPECT_EQ(s.tree.GetItemText(s.t1), u"");
    EXPECT_FALSE(s.tree.IsExpanded(s.root));
    // Old handles are never reused by the next process.
    EXPECT_NE(s.tree.InsertItem(u"new root"), s.root);
}
