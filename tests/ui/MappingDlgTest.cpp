/*
 * Tests the column type mapping dialog against a frame whose engine and objects tree are built by
 * hand, plus one test on a real file that is scanned and saved. The item data of a table's tree
 * item is its position in m_schema.tables, which lets the dialog tell apart two tables of the same
 * name. A test selects an item and opens the dialog; it then clicks a row, picks a type, applies
 * the change and saves. It checks the statements CreateStatements builds and the messages the
 * dialogs recorded.
 */
#include "engine/RecoveredSchemaLists.h"
#include "support/SchemaFixtures.h"
#include "engine/v3/sqlite_ver3.h"
#include "support/HeadlessHost.h"
#include "ui/MappingDlg.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

using namespace varnel;
using namespace varnel::test;

namespace {

// A scanned process without a file: an engine with two tables of the same name ("t") and one index,
// and the objects tree the scan would have built for it.
class MappingDlgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CMainFrame& f = *host.frame;
        // A bare engine with no file behind it; only its schema is filled in below.
        f.m_pEngine = std::make_unique<sqlite_ver3>();
        sqlite_base& e = *f.m_pEngine;
        // Table 0 is "t" with a key column id and two types, table 1 is "[my table]", and table 2
        // is a second "t" with three TEXT columns.
        e.m_schema.tables = {TableFromDescriptor(u"t+id< P.K >~name~#2", {u"INTEGER", u"TEXT"}, u"gen0"),
                             TableFromDescriptor(u"[my table]+a~#3", {u"double"}, u"gen1"),
                             TableFromDescriptor(u"t+x~y~z~#4", {u"TEXT", u"TEXT", u"TEXT"}, u"gen2")};
        e.m_schema.indexes = {{"i", "CREATE INDEX i ON t(name)", {}}};

        CXHtmlTree& tree = *f.m_pObjectsTree;
        const HTREEITEM root = tree.InsertItem(u"/tmp/x.db");
        tree.SetItemData(root, kItemRoot);
        const HTREEITEM tables = tree.InsertItem(u"TABLES  ", root);
        tree.SetItemData(tables, kItemTables);
        const HTREEITEM indexes = tree.InsertItem(u"INDEXES  ", root);
        tree.SetItemData(indexes, kItemIndexes);
        // Item data i is the table's position in m_schema.tables, so the two items labelled "t"
        // still lead to different tables.
        for (int i = 0; i < 3; ++i)
        {
            const std::u16string label = i == 1 ? u"[my table]" : u"t";
            tableItems[i] = tree.InsertItem(label, tables);
            tree.SetItemData(tableItems[i], i);
        }
        indexItem = tree.InsertItem(u"i", indexes);
        tree.SetItemData(indexItem, 0);
    }

    // The selection has to come first, because OnInitDialog fills the rows from the selected tree
    // item.
    MappingDlg Open(HTREEITEM item)
    {
        host.frame->m_pObjectsTree->SelectItem(item);
        MappingDlg dlg(*host.frame);
        dlg.OnInitDialog();
        return dlg;
    }
    std::vector<std::u16string> Statements() const { return CreateStatements(host.frame->m_pEngine->m_schema); }

    HeadlessHost host;
    HTREEITEM tableItems[3] = {};
    HTREEITEM indexItem = 0;
};

TEST_F(MappingDlgTest, ListsColumnsWithScanTypesAndSavesUnchangedMapping)
{
    MappingDlg dlg = Open(tableItems[0]);
    EXPECT_EQ(dlg.m_strSelectedTable, u"t");
    ASSERT_EQ(dlg.m_vRows.size(), 2u);
    // The row keeps the descriptor's marker, while the frame's mapping columns below hold
    // bracketed names without it.
    EXPECT_EQ(dlg.m_vRows[0].columnName, u"id< P.K >"); // shown as in the descriptor
    EXPECT_EQ(dlg.m_vRows[0].dataType, u"INTEGER");
    EXPECT_EQ(dlg.m_vRows[1].mapping, u"TEXT");
    EXPECT_EQ(host.frame->m_vMappingColumns, (std::vector<std::u16string>{u"[id]", u"[name]"}));
    // Changing a type stays disabled until a row is clicked.
    EXPECT_FALSE(dlg.m_bChangeEnabled);

    dlg.OnSaveChanges();
    // Saving with no change still rebuilds table 0's statement from its columns and types; the
    // other tables keep their generated text.
    EXPECT_EQ(Statements()[0], u"Create Table [t] ([id] INTEGER , [name] TEXT )");
    EXPECT_EQ(Statements()[1], u"gen1");
    EXPECT_EQ(Statements()[2], u"gen2");
    EXPECT_TRUE(host.dialogs.Saw(kMappingChangesDoneMessage));
}

TEST_F(MappingDlgTest, ChangingAColumnTypeRebuildsTheStatement)
{
    MappingDlg dlg = Open(tableItems[0]);
    dlg.OnListClick(1);
    EXPECT_TRUE(dlg.m_bChangeEnabled);
    EXPECT_EQ(dlg.m_strColumnNameLabel, u"[name]");
    EXPECT_EQ(dlg.m_strTypeSelection, u"TEXT");
    dlg.OnTypeSelected(u"Memo");
    dlg.OnChangeColumnType();
    EXPECT_EQ(dlg.m_vRows[1].mapping, u"Memo");
    // dataType keeps the scanned type, while mapping holds the type chosen.
    EXPECT_EQ(dlg.m_vRows[1].dataType, u"TEXT");
    dlg.OnSaveChanges();
    EXPECT_EQ(Statements()[0], u"Create Table [t] ([id] INTEGER , [name] Memo )");

    // A click on no row (-1) disables changing again.
    dlg.OnListClick(-1);
    EXPECT_FALSE(dlg.m_bChangeEnabled);
}

TEST_F(MappingDlgTest, EmptyTypeIsStoredAndAsksForAType)
{
    MappingDlg dlg = Open(tableItems[0]);
    dlg.OnListClick(0);
    dlg.OnTypeSelected(u"");
    dlg.OnChangeColumnType();
    EXPECT_TRUE(host.dialogs.Saw(kMappingSelectTypeMessage));
    // The empty type is stored in the frame's list even though the user is asked to pick a type.
    EXPECT_EQ(host.frame->m_vMappingTypes[0], u"");
    EXPECT_EQ(dlg.m_vRows[0].mapping, u"INTEGER"); // the cell keeps its text
}

TEST_F(MappingDlgTest, ATableOfRepeatedNameMapsItsOwnStatement)
{
    // The third table is also called "t": a search by name would land on the first one.
    MappingDlg dlg = Open(tableItems[2]);
    ASSERT_EQ(dlg.m_vRows.size(), 3u);
    dlg.OnSaveChanges();
    EXPECT_EQ(Statements()[0], u"gen0");
    EXPECT_EQ(Statements()[2], u"Create Table [t] ([x] TEXT , [y] TEXT , [z] TEXT )");
}

TEST_F(MappingDlgTest, FindTablePositionIgnoresBracketsAndBlanks)
{
    MappingDlg dlg(*host.frame);
    // Positions count from 1 and 0 means none; "t" gives the first table of that name, 1, although
    // table 3 shares it.
    EXPECT_EQ(dlg.FindTablePosition(u"t"), 1);
    EXPECT_EQ(dlg.FindTablePosition(u" my table "), 2);
    EXPECT_EQ(dlg.FindTablePosition(u"[my table]"), 2);
    EXPECT_EQ(dlg.FindTablePosition(u"T"), 0); // case-sensitive
    EXPECT_EQ(dlg.FindTablePosition(u"nothing"), 0);
}

TEST_F(MappingDlgTest, NonTableSelectionGivesEmptyListAndSaveDoesNothing)
{
    // An index, the root and no selection at all each give an empty list, and their saves leave
    // every statement as generated.
    for (HTREEITEM item : {indexItem, host.frame->m_pObjectsTree->GetRootItem(), HTREEITEM{0}})
    {
        MappingDlg dlg = Open(item);
        EXPECT_TRUE(dlg.m_vRows.empty());
        EXPECT_TRUE(dlg.m_vColumnHeadings.empty());
        dlg.OnSaveChanges();
    }
    EXPECT_EQ(Statements(), (std::vector<std::u16string>{u"gen0", u"gen1", u"gen2"}));
    EXPECT_FALSE(host.dialogs.Saw(kMappingChangesDoneMessage));
}

TEST_F(MappingDlgTest, DescriptorIndexOutOfRangeGivesEmptyList)
{
    // Item data 7 points past the three tables, so the name still shows but no columns are listed.
    host.frame->m_pObjectsTree->SetItemData(tableItems[2], 7);
    MappingDlg dlg = Open(tableItems[2]);
    EXPECT_EQ(dlg.m_strSelectedTable, u"t");
    EXPECT_TRUE(dlg.m_vRows.empty());
}

TEST_F(MappingDlgTest, RefusedWhileAProcessRuns)
{
    // The state reads Running only while the dialog opens and is set back to Idle before the
    // checks.
    host.app.m_nProcessRunning = ProcessState::Running;
    MappingDlg dlg = Open(tableItems[0]);
    host.app.m_nProcessRunning = ProcessState::Idle;
    EXPECT_TRUE(dlg.Refused());
    EXPECT_TRUE(dlg.m_vRows.empty());
    EXPECT_TRUE(host.dialogs.Saw(u"Please wait for the running process."));
    // The refusal must not start a scan.
    EXPECT_FALSE(host.frame->m_bScanning);
}

} // namespace

namespace {

// The mapped types reach the repaired table: only the changed columns' types change in the statement
// the save runs, keys, AUTOINCREMENT, constraints and names stay.
TEST(MappingDlgSave, ChangedTypesReachTheRepairedTable)
{
    TempDir dir;
    const std::string source = dir.File("m.db"), repaired = dir.File("Repaired_m.db");
    MakeSqlite3Database(source,
                        {"CREATE TABLE m(id INTEGER PRIMARY KEY AUTOINCREMENT, \"a b\" INT NOT NULL, c, "
                         "d VARCHAR(10) DEFAULT 'x', UNIQUE(c))",
                         "INSERT INTO m VALUES(1, 5, 'c', 'd')"},
                        1024);
    HeadlessHost host;
    host.OpenAndScan(source);
    // The file holds one table, so the first label under tables is m.
    host.frame->m_pObjectsTree->SelectItem(host.FindItem(kItemTables, host.Labels(kItemTables)[0]));
    MappingDlg dlg(*host.frame);
    dlg.OnInitDialog();
    ASSERT_EQ(dlg.m_vRows.size(), 4u);
    // Row 1 is "a b" and row 2 is c; id and d are left alone.
    for (const auto& [row, type] : std::vector<std::pair<int, std::u16string>>{{1, u"TEXT"}, {2, u"double"}})
    {
        dlg.OnListClick(row);
        dlg.OnTypeSelected(type);
        dlg.OnChangeColumnType();
    }
    dlg.OnSaveChanges();
    // The save writes its result to repaired, the source name with a Repaired_ prefix in the same
    // folder, which the test then opens directly.
    ASSERT_TRUE(host.SaveAll());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(repaired.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE name = 'm'", -1, &stmt, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    // Only the two changed types differ from the source statement: INT becomes TEXT, and c, which
    // had no type, gains double.
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                 "CREATE TABLE m(id INTEGER PRIMARY KEY AUTOINCREMENT, \"a b\" TEXT NOT NULL, c double, "
                 "d VARCHAR(10) DEFAULT 'x', UNIQUE(c))");
    sqlite3_finalize(stmt);
    // Under TEXT affinity, SQLite stores the inserted integer 5 as text, which shows that the new
    // type governs the rows.
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT typeof(\"a b\") FROM m", -1, &stmt, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "text");
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

} // namespace
