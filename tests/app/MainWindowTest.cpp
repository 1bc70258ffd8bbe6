// The desktop application driven the way a user drives it: scripted file dialog, clicks in the tree,
// command bar actions. The behaviour itself is tested headless in the core; these tests check that the
// window shows it and forwards the user's input correctly.
#include "engine/RecoveredSchemaLists.h"
#include "support/SchemaFixtures.h"
#include "AppTestSupport.h"

#include "app/MappingDialog.h"
#include "app/ObjectsTreeModel.h"
#include "app/ObjectsTreeView.h"
#include "app/RecordsExport.h"
#include "app/RecordsTableModel.h"
#include "app/RecordsView.h"
#include "app/SingleInstance.h"
#include "platform/TextConvert.h"
#include "ui/MappingDlg.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTest>
#include <sqlite3.h>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

using namespace varnel;
using namespace varnel::app;
using namespace varnel::app::test;

namespace {

// The whole text of the box that ends a scan. It is matched exactly: whileShown uses it to find
// that box, and the external-run tests look for it in the program's printed output. Any change to
// the wording in the application breaks these checks.
const QString kScanDone = QStringLiteral("Scanning process for selected file has been completed successfully.");
// The refusal shown when a label is clicked while a process runs. Tests count it to prove that one
// click was refused exactly once.
const QString kPleaseWait = QStringLiteral("Please wait for the running process.");

// Rows of a table of the repaired database, or -1 when the table is missing.
int CountRows(const QString& dbPath, const QString& table)
{
    // Opened read-only without the create flag, so a missing repaired file makes the open fail
    // instead of creating an empty database. SQLite may still hand back a handle on a failed open,
    // which is why it is closed before returning -1.
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(dbPath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
    {
        sqlite3_close(db);
        return -1;
    }
    // count stays -1 when the prepare fails, as it does for "no such table". An empty table gives
    // 0, so -1 means only that the table is absent.
    int count = -1;
    sqlite3_stmt* stmt = nullptr;
    const QByteArray sql = QStringLiteral("SELECT count(*) FROM \"%1\"").arg(table).toUtf8();
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
        count = sqlite3_column_int(stmt, 0);
    // Finalizing a null statement is a no-op, so this runs whether or not the prepare succeeded.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return count;
}

// Reads the display text through the model, the same path the view uses. An index outside the
// model yields an empty string.
QString Cell(RecordsTableModel& model, int row, int column)
{
    return model.index(row, column).data().toString();
}

// A column heading; blanks around it are as the engine found them in the statement.
QString Header(RecordsTableModel& model, int column)
{
    // Trimming makes the comparison ignore whatever padding surrounds the name.
    return model.headerData(column, Qt::Horizontal).toString().trimmed();
}

// An engine with fixed lists whose record recovery can be held, so that a running preview is there
// for as long as the test needs it.
class StandInEngine : public sqlite_base
{
public:
    // Written by the test thread and polled by the preview worker, hence atomic. It must be set
    // before the label click that should block.
    std::atomic<bool> hold{false};
    // Set once a held recovery has begun, so the test knows the preview is really running before
    // it sends its refused clicks.
    std::atomic<bool> entered{false};
    CMainFrame* m_pFrame = nullptr; // the test's frame: rows go straight into its list
    // Only tableName is used. For "alpha" it appends rows {1,"label 1"}, {2,"label 2"}, {3,"label
    // 3"} to the frame's list and returns at once; any other table adds no rows. m_pFrame is
    // dereferenced unchecked, so it must be set first.
    void RecoverTableRecords(std::u16string, std::int32_t, int, const char16_t* tableName, int) override
    {
        if (std::u16string(tableName) == u"alpha")
        {
            for (int i = 1; i <= 3; ++i)
                m_pFrame->m_pView->AppendRow({ToU16(i), u"label " + ToU16(i)});
            return;
        }
        entered = true;
        // Returns as soon as the test clears hold or Stop sets the frame's flag. With hold false,
        // a non-alpha table finishes immediately with no rows.
        while (hold && !m_pFrame->m_bStopRequested)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
};

// The heading of the INTEGER PRIMARY KEY column: its name followed by the "< P.K >" mark.
bool IsPrimaryKeyHeading(const QString& heading, const QString& name)
{
    // chopped(7) removes the seven characters of "< P.K >", and the trim allows any blanks between
    // name and mark. Both "id< P.K >" and "id  < P.K >" give "id" and pass.
    return heading.startsWith(name) && heading.endsWith("< P.K >") &&
           heading.chopped(7).trimmed() == name;
}

} // namespace

// Qt runs the private slots in declaration order. The first eight share m_pMain and each one
// relies on the state the previous one left: the scanned file, t1 previewed, t2 unticked, the
// repaired file already present. The later slots build their own TestWindow.
class MainWindowTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before every slot: it builds shop.db and the shared window.
    void initTestCase();
    // Destroys the shared window after the last slot has run.
    void cleanupTestCase();

    // One SQLite 3 file, in the order a user works on it.
    void scanShowsObjectsAndStopOnlyWhileRunning();
    void clickOnTableLabelFillsTheList();
    void exportWritesTheRowsShown();
    void clickOnViewLabelShowsItsStatement();
    void checkBoxesFollowSmartCheckWithoutPreview();
    void saveWritesOnlyTickedTables();
    void commandsAreRefusedWhileAProcessRuns();
    void mappingDialogChangesTheStoredStatement();

    void treeClicksDriveAStandInEngine();
    void sqlite2FixtureScansPreviewsAndSaves();
    void recordsListFiltersAndCopiesInDisplayOrder();
    void closeAsksThenShutsDownAndTellsTheLogPath();
    void secondInstanceIsRefused();
    void secondCopyOfTheProgramEndsAndLeavesTheFirst();
    void programRecoversThroughTheWindowAndClosesWithExitCodeZero();
    void messageBoxesCarryCaptionButtonsAndIcon();
    void writeAheadLogBoxIsTickedUntilUnticked();

private:
    // Holds shop.db and everything written beside it (Repaired_shop.db and the export files) for
    // the whole run.
    varnel::test::TempDir m_dbDir;
    QString m_strDb;
    std::unique_ptr<TestWindow> m_pMain;
};

void MainWindowTest::initTestCase()
{
    // Some tests close windows, including one close that is accepted. Without this flag, closing
    // the last visible window would quit the application under the remaining tests.
    QApplication::setQuitOnLastWindowClosed(false);
    m_strDb = QString::fromStdString(m_dbDir.File("shop.db"));
    // Two tables, one index, one view and one trigger, so every tree category has exactly one or
    // two entries. t2 is filled before t1 has any rows, so tr1's UPDATE matches nothing and t1
    // keeps the names 'name 1' to 'name 5'.
    std::vector<std::string> sql = {
        "CREATE TABLE t1(id INTEGER PRIMARY KEY, name TEXT)",
        "CREATE TABLE t2(x, y)",
        "CREATE INDEX i1 ON t1(name)",
        "CREATE VIEW v1 AS SELECT name FROM t1",
        "CREATE TRIGGER tr1 AFTER INSERT ON t2 BEGIN UPDATE t1 SET name = new.y WHERE id = new.x; END",
        "INSERT INTO t2 VALUES(1, 'one'), (2, 'two'), (3, 'three')",
    };
    // The INTEGER PRIMARY KEY gives these rows ids 1 to 5, in the order later tests expect.
    for (int i = 1; i <= 5; ++i)
        sql.push_back("INSERT INTO t1(name) VALUES('name " + std::to_string(i) + "')");
    varnel::test::MakeSqlite3Database(m_dbDir.File("shop.db"), sql);
    // The window is created only after the file exists, so the first slot can open it straight
    // away.
    m_pMain = std::make_unique<TestWindow>();
}

void MainWindowTest::cleanupTestCase() { m_pMain.reset(); }

void MainWindowTest::scanShowsObjectsAndStopOnlyWhileRunning()
{
    TestWindow& t = *m_pMain;
    // Before any process, Stop is off. The last checks of the slot show it goes back to off after
    // the scan.
    QVERIFY(!t.window->m_pActStop->isEnabled());
    bool stopEnabledDuringScan = false;
    bool clickedDuringScan = false;
    // Called while each message box is shown. Only the completion box is acted on, because the
    // worker is still waiting for it to be dismissed and so the scan still counts as running.
    t.dialogs.whileShown = [&](const MessageBoxRequest& box) {
        // The worker waits here for the completion box: the scan still counts as running.
        if (QString::fromStdU16String(box.text) != kScanDone)
            return;
        // Lets the event loop process pending updates, so Stop's enabled state reflects the
        // running scan before it is read.
        QTest::qWait(250);
        stopEnabledDuringScan = t.window->m_pActStop->isEnabled();
        // A click on a label is refused; the selection goes back to the last previewed item, and
        // there is none yet in this process.
        t.ClickLabel(t.Find(kItemTables, "t1"));
        QTest::qWait(100);
        // Brings the tree view in line with the frame's tree before its selection is read.
        t.window->RefreshNow();
        clickedDuringScan = t.dialogs.Saw(kPleaseWait) && t.window->Frame().m_pObjectsTree->GetSelectedItem() == 0 &&
                            t.window->m_pTreeView->selectionModel()->selectedIndexes().isEmpty();
    };
    // Clicks through the file and settings dialogs and waits for the scan. The hook is cleared
    // afterwards so it cannot act on later boxes in this shared window.
    t.OpenAndWait(m_strDb);
    t.dialogs.whileShown = nullptr;

    // Exactly one settings dialog was shown. What it displayed was recorded, so the detected
    // version, encoding and page size can be checked.
    QCOMPARE(t.dialogs.fileSettings.size(), std::size_t(1));
    const FileSettingsSeen& seen = t.dialogs.fileSettings.front();
    QCOMPARE(seen.path, m_strDb);
    QVERIFY(seen.version3 && !seen.version2);
    QVERIFY(seen.utf8 && !seen.utf16);
    QCOMPARE(seen.pageSize, QStringLiteral("4096"));

    QVERIFY(t.dialogs.Saw(kScanDone));
    // The last box was shown on the GUI thread even though the scan that raised it ran on a
    // worker.
    QVERIFY(!t.dialogs.shownOnGuiThread.empty() && t.dialogs.shownOnGuiThread.back());
    QVERIFY(stopEnabledDuringScan);
    QVERIFY(clickedDuringScan);
    // A count of 1 proves the single click made during the scan was refused once, and nothing else
    // raised the refusal.
    QCOMPARE(t.dialogs.Count(kPleaseWait), 1);
    QVERIFY(!t.window->m_pActStop->isEnabled());
    // The progress bar is hidden again once the scan ends.
    QVERIFY(!t.window->m_pProgress->isVisible());

    ObjectsTreeModel& model = *t.window->m_pTreeModel;
    // One top-level row, the file path, with the four categories under it.
    QCOMPARE(model.rowCount(), 1);
    const QModelIndex root = model.index(0, 0);
    QCOMPARE(root.data().toString(), m_strDb);
    QVERIFY(t.window->m_pTreeView->isExpanded(root));
    QStringList categories;
    for (int r = 0; r < model.rowCount(root); ++r)
        categories << model.index(r, 0, root).data().toString();
    // The category labels carry two trailing blanks and are compared as they stand.
    QCOMPARE(categories, (QStringList{"TABLES  ", "INDEXES  ", "VIEWS  ", "TRIGGERS  "}));
    QCOMPARE(t.Labels(kItemTables), (QStringList{"t1", "t2"}));
    // An index's label runs up to its column list, so it keeps its ON clause.
    QCOMPARE(t.Labels(kItemIndexes), QStringList{"i1 ON t1"});
    QCOMPARE(t.Labels(kItemViews), QStringList{"v1"});
    QCOMPARE(t.Labels(kItemTriggers), QStringList{"tr1"});
    // A scan ticks nothing: both tables and the root start unchecked.
    for (const char* name : {"t1", "t2"})
        QCOMPARE(t.CheckState(t.Find(kItemTables, name)), Qt::Unchecked);
    QCOMPARE(t.CheckState(model.ItemOf(root)), Qt::Unchecked);
    QCOMPARE(t.window->m_pCaption->text(), m_strDb);
}

void MainWindowTest::clickOnTableLabelFillsTheList()
{
    TestWindow& t = *m_pMain;
    // Find returns 0 for a label that is not in the tree.
    const HTREEITEM t1 = t.Find(kItemTables, "t1");
    QVERIFY(t1 != 0);
    t.ClickLabel(t1);
    // The preview runs on a worker, so the list is read only after the process has ended.
    QVERIFY(t.WaitIdle());

    RecordsView& records = *t.window->m_pRecords;
    RecordsTableModel& model = *records.Model();
    QVERIFY(records.Table()->isVisible());
    QVERIFY(!records.StatementBox()->isVisible());
    QCOMPARE(model.TableColumnCount(), 2);
    QVERIFY2(IsPrimaryKeyHeading(Header(model, 0), "id"), qPrintable(Header(model, 0)));
    QCOMPARE(Header(model, 1), QStringLiteral("name"));
    // Column 2 lies past TableColumnCount's two columns: the model keeps one extra column whose
    // heading is empty.
    QCOMPARE(Header(model, 2), QString()); // the empty column after the table's columns
    QCOMPARE(model.rowCount(), 5);
    // The list's order: the first decoded row on top, then the others newest first.
    QCOMPARE(Cell(model, 0, 0), QStringLiteral("1"));
    QCOMPARE(Cell(model, 0, 1), QStringLiteral("name 1"));
    // With five rows the order is ids 1, 5, 4, 3, 2, so row 1 holds id 5 and row 4 holds 'name 2'.
    QCOMPARE(Cell(model, 1, 0), QStringLiteral("5"));
    QCOMPARE(Cell(model, 4, 1), QStringLiteral("name 2"));
    // The caption is the table name with its row count in brackets.
    QCOMPARE(t.window->m_pCaption->text().trimmed(), QStringLiteral("t1[5]"));
    // The frame's tree selection and the Qt view's current index must both point at t1.
    QCOMPARE(t.window->Frame().m_pObjectsTree->GetSelectedItem(), t1);
    QCOMPARE(t.window->m_pTreeModel->ItemOf(t.window->m_pTreeView->currentIndex()), t1);
}

// t1 is shown: the rows the filter keeps go out as CSV, then as an SQL script, as the dialog's filter says.
void MainWindowTest::exportWritesTheRowsShown()
{
    // Relies on t1 being shown from the previous slot. Of names 1 to 5, only id 2's row contains
    // "name 2", so exactly one row passes the filter.
    TestWindow& t = *m_pMain;
    t.window->m_pRecords->FilterBox()->setText("name 2");
    const QString csv = QString::fromStdString(m_dbDir.File("t1 rows")); // the extension is added
    const QString sql = QString::fromStdString(m_dbDir.File("t1.sql"));
    // Queued answers for two save dialogs, used in order. The filter picked in each dialog decides
    // the format: CSV first, then SQL.
    t.dialogs.saveFiles.push_back({csv, kCsvFileFilter});
    t.dialogs.saveFiles.push_back({sql, kSqlFileFilter});
    // Each trigger consumes one queued answer.
    t.window->m_pActExport->trigger();
    t.window->m_pActExport->trigger();
    // Cleared so that the later slots on this window see all five rows again.
    t.window->m_pRecords->FilterBox()->clear();
    // back() is the suggestion offered in the second, SQL dialog, and it is still "t1.csv".
    QCOMPARE(t.dialogs.suggestedSavePaths.back(), QStringLiteral("t1.csv"));

    QFile csvFile(csv + ".csv");
    QVERIFY(csvFile.open(QIODevice::ReadOnly));
    // Headings come without the "< P.K >" mark, and lines end in CRLF.
    QCOMPARE(csvFile.readAll(), QByteArray("id,name\r\n2,name 2\r\n"));
    // The message names the path with the added extension.
    QVERIFY(t.dialogs.Saw("1 rows of table t1 exported to " + csv + ".csv"));

    QFile sqlFile(sql);
    QVERIFY(sqlFile.open(QIODevice::ReadOnly));
    const QByteArray script = sqlFile.readAll();
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(":memory:", &db), SQLITE_OK);
    // Replaying the script into an in-memory database proves it is valid SQL that runs end to end.
    QCOMPARE(sqlite3_exec(db, script.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    // Even the id value is written as a quoted text literal.
    QVERIFY2(script.contains("CREATE TABLE \"t1\"(\"id\", \"name\");\nINSERT INTO \"t1\" VALUES('2','name 2');\n"),
             script.constData());

    // Without a table shown there is nothing to export.
    TestWindow empty;
    // A fresh window with no table previewed.
    empty.window->m_pActExport->trigger();
    QVERIFY(empty.dialogs.Saw("Click the name of a table to see its rows, then export them."));
    // No save dialog was opened.
    QVERIFY(empty.dialogs.suggestedSavePaths.empty());
}

void MainWindowTest::clickOnViewLabelShowsItsStatement()
{
    TestWindow& t = *m_pMain;
    t.ClickLabel(t.Find(kItemViews, "v1"));
    QVERIFY(t.WaitIdle());
    RecordsView& records = *t.window->m_pRecords;
    // A view shows its statement in a read-only text box in place of the records table.
    QVERIFY(!records.Table()->isVisible());
    QVERIFY(records.StatementBox()->isVisible());
    QVERIFY(records.StatementBox()->isReadOnly());
    QVERIFY2(records.StatementBox()->toPlainText().contains("CREATE VIEW v1", Qt::CaseInsensitive),
             qPrintable(records.StatementBox()->toPlainText()));
    // The caption carries no row count for a view.
    QCOMPARE(t.window->m_pCaption->text().trimmed(), QStringLiteral("v1"));
}

void MainWindowTest::checkBoxesFollowSmartCheckWithoutPreview()
{
    TestWindow& t = *m_pMain;
    const CXHtmlTree& tree = *t.window->Frame().m_pObjectsTree;
    // The root's first child is the TABLES category.
    const HTREEITEM tables = tree.GetChildItem(tree.GetRootItem());
    // The log size is taken before the clicks, to prove afterwards that no preview was started.
    const std::size_t logLines = t.window->Frame().m_pLogList->Count();

    // Ticking a category ticks every table under it.
    t.ClickCheckBox(tables);
    QCOMPARE(t.CheckState(tables), Qt::Checked);
    QCOMPARE(t.CheckState(t.Find(kItemTables, "t1")), Qt::Checked);
    QCOMPARE(t.CheckState(t.Find(kItemTables, "t2")), Qt::Checked);

    t.ClickCheckBox(t.Find(kItemTables, "t2"));
    QCOMPARE(t.CheckState(t.Find(kItemTables, "t2")), Qt::Unchecked);
    QCOMPARE(t.CheckState(tables), Qt::PartiallyChecked);
    // GetCheck reports a partly checked category as unticked.
    QVERIFY(!tree.GetCheck(tables));
    // The root counts its checked categories only: a partly checked category is not one of them.
    QCOMPARE(t.CheckState(tree.GetRootItem()), Qt::Unchecked);

    // Check box clicks never start a preview.
    QTest::qWait(100);
    QVERIFY(!t.window->Frame().IsProcessRunning());
    QCOMPARE(t.window->Frame().m_pLogList->Count(), logLines);
}

void MainWindowTest::saveWritesOnlyTickedTables()
{
    TestWindow& t = *m_pMain;
    // The repaired copy goes beside the source, named with a "Repaired_" prefix.
    const QString repaired = QFileInfo(m_strDb).absolutePath() + "/Repaired_shop.db";
    // The file must not exist yet; if it did, the save would first ask whether to replace it.
    QVERIFY(!QFileInfo::exists(repaired));
    t.window->m_pActSave->trigger();
    QVERIFY(t.WaitIdle());
    QVERIFY(QFileInfo::exists(repaired));
    // Only t1 is still ticked after the previous slot, so t1 is copied with its 5 rows and t2 is
    // absent (-1).
    QCOMPARE(CountRows(repaired, "t1"), 5);
    QCOMPARE(CountRows(repaired, "t2"), -1);
    QVERIFY(!t.window->m_pActStop->isEnabled());
    // The damage report appears beside the window, naming the output.
    QTRY_VERIFY(t.window->findChild<QMessageBox*>(QStringLiteral("saveReport")) != nullptr);
    auto* report = t.window->findChild<QMessageBox*>(QStringLiteral("saveReport"));
    QVERIFY(report->text().contains(repaired));
    QVERIFY(report->detailedText().contains(QStringLiteral("integrity check of the repaired database: ok")));
    // Closed so that it does not linger over the later slots.
    report->close();
}

void MainWindowTest::commandsAreRefusedWhileAProcessRuns()
{
    // A second save asks before replacing the repaired file; while that question is open the save runs.
    TestWindow& t = *m_pMain;
    // t1 is previewed first, so the refused click has a previewed item to fall back to.
    const HTREEITEM t1 = t.Find(kItemTables, "t1");
    t.ClickLabel(t1);
    QVERIFY(t.WaitIdle());
    bool checked = false;
    // Acts on the first Yes/No box only: the replace question, which is shown while the save
    // counts as running. The checked flag stops it from acting on any later Yes/No box.
    t.dialogs.whileShown = [&](const MessageBoxRequest& box) {
        if (checked || box.buttons != MsgButtons::YesNo)
            return;
        checked = true;
        // Gives the save time to register as running before Stop's state is read.
        QTest::qWait(250);
        QVERIFY(t.window->m_pActStop->isEnabled());

        t.ClickLabel(t.Find(kItemTables, "t2"));
        QVERIFY(t.dialogs.Saw(kPleaseWait));
        // The refused click leaves the selection on the last previewed table.
        QCOMPARE(t.window->Frame().m_pObjectsTree->GetSelectedItem(), t1);
        QTest::qWait(100);
        QCOMPARE(t.window->m_pTreeModel->ItemOf(t.window->m_pTreeView->currentIndex()), t1);

        // Closing is refused outright, with no question asked, while a process runs.
        QVERIFY(!t.window->close());
        QVERIFY(t.window->isVisible());
        QVERIFY(t.dialogs.Saw("Please stop the running process to close the application."));

        t.window->m_pActHelp->trigger();
        t.window->m_pActAbout->trigger();
        // Both Help and About are refused. No dialog is run and no URL is handed to the shell.
        QCOMPARE(t.dialogs.Count("Please stop the running process to continue the process."), 2);
        QCOMPARE(t.dialogs.dialogsRun, 0);
        QVERIFY(t.shell.m_strLastUrl.empty());
    };
    // The answer to the replace question.
    t.dialogs.answers.push_back(MsgResult::Yes); // replace the repaired file
    t.window->m_pActSave->trigger();
    QVERIFY(t.WaitIdle());
    t.dialogs.whileShown = nullptr;
    QVERIFY(checked);
    QVERIFY(!t.window->m_pActStop->isEnabled());

    // Idle again: Help opens the manual through the shell.
    t.window->m_pActHelp->trigger();
    // Once idle, Help passes the manual's path to the shell.
    QVERIFY(QString::fromStdString(t.shell.m_strLastUrl).endsWith(".html") ||
            QString::fromStdString(t.shell.m_strLastUrl).endsWith(".md"));
}

void MainWindowTest::mappingDialogChangesTheStoredStatement()
{
    TestWindow& t = *m_pMain;
    t.ClickLabel(t.Find(kItemTables, "t1"));
    QVERIFY(t.WaitIdle());
    bool driven = false;
    // Called for each modal dialog the window runs, and its return value becomes that dialog's
    // result. Any dialog other than the mapping one is rejected.
    t.dialogs.dialogScript = [&](QDialog& d) {
        auto* dialog = qobject_cast<MappingDialog*>(&d);
        if (!dialog)
            return int(QDialog::Rejected);
        driven = true;
        // Qt's test macros leave the function with a plain return when a check fails. The
        // immediately called void lambda lets them compile inside a script that must return an
        // int.
        [&] {
            QCOMPARE(dialog->m_pSelectedTable->text().trimmed(), QStringLiteral("t1"));
            QCOMPARE(dialog->m_pColumns->rowCount(), 2);
            QVERIFY(IsPrimaryKeyHeading(dialog->m_pColumns->item(0, 0)->text(), "id"));
            QCOMPARE(dialog->m_pColumns->item(0, 1)->text(), QStringLiteral("INTEGER"));
            QCOMPARE(dialog->m_pColumns->item(1, 1)->text(), QStringLiteral("TEXT"));
            QVERIFY(!dialog->m_pChangeButton->isEnabled());
            // Clicks the centre of row 1 (the name column), which fills the edit fields and
            // enables Change.
            const QRect row1 = dialog->m_pColumns->visualRect(dialog->m_pColumns->model()->index(1, 0));
            QTest::mouseClick(dialog->m_pColumns->viewport(), Qt::LeftButton, {}, row1.center());
            // The column name appears in square brackets.
            QCOMPARE(dialog->m_pColumnName->text(), QStringLiteral("[name]"));
            QCOMPARE(dialog->m_pTypes->currentText(), QStringLiteral("TEXT"));
            QVERIFY(dialog->m_pChangeButton->isEnabled());
            dialog->m_pTypes->setCurrentText(QStringLiteral("Memo"));
            QTest::mouseClick(dialog->m_pChangeButton, Qt::LeftButton);
            // Column 2 of the row now shows the new type.
            QCOMPARE(dialog->m_pColumns->item(1, 2)->text(), QStringLiteral("Memo"));
            // Saving stores the change. The dialog's result still comes from the script's return
            // value.
            QTest::mouseClick(dialog->m_pSaveButton, Qt::LeftButton);
        }();
        return int(QDialog::Accepted);
    };
    t.window->m_pActMapColumn->trigger();
    t.dialogs.dialogScript = nullptr;
    QVERIFY(driven);
    QVERIFY(t.dialogs.Saw(QString::fromStdU16String(kMappingChangesDoneMessage)));
    // The statements are rebuilt from the engine's schema, so the new type shows up in t1's CREATE
    // statement.
    const auto statements = CreateStatements(t.window->Frame().m_pEngine->m_schema);
    QVERIFY(!statements.empty());
    QCOMPARE(QString::fromStdU16String(statements[0]), QStringLiteral("Create Table [t1] ([id] INTEGER , [name] Memo )"));
}

void MainWindowTest::treeClicksDriveAStandInEngine()
{
    TestWindow t;
    CMainFrame& frame = t.window->Frame();
    CXHtmlTree& tree = *frame.m_pObjectsTree;
    const HTREEITEM root = tree.InsertItem(u"/data/stand-in.db");
    tree.SetItemData(root, kItemRoot);
    // Categories get kItemTables, kItemTables-1 and onward as item data. Leaves get their position
    // in e.m_schema's lists: alpha 0, beta 1, v 0.
    HTREEITEM categories[4] = {};
    const char16_t* names[4] = {u"TABLES  ", u"INDEXES  ", u"VIEWS  ", u"TRIGGERS  "};
    for (int i = 0; i < 4; ++i)
    {
        categories[i] = tree.InsertItem(names[i], root);
        tree.SetItemData(categories[i], kItemTables - i);
    }
    const HTREEITEM alpha = tree.InsertItem(u"alpha", categories[0]);
    tree.SetItemData(alpha, 0);
    const HTREEITEM beta = tree.InsertItem(u"beta", categories[0]);
    tree.SetItemData(beta, 1);
    const HTREEITEM view = tree.InsertItem(u"v", categories[2]);
    tree.SetItemData(view, 0);
    tree.Expand(root);
    auto engine = std::make_unique<StandInEngine>();
    StandInEngine& e = *engine;
    e.m_schema.tables = {varnel::test::TableFromDescriptor(u"alpha+id< P.K >~label~#2"),
                         varnel::test::TableFromDescriptor(u"beta+x~#3")};
    e.m_schema.views = {{"CREATE VIEW v AS SELECT 1"}};
    e.m_pFrame = &frame;
    // The engine is attached through the reference before its ownership moves. Moving the
    // unique_ptr leaves the object where it is, so e stays valid.
    frame.AttachEngine(e);
    frame.m_pEngine = std::move(engine);
    // Set by hand, since no settings dialog runs for this window.
    frame.m_app.m_bUtf8 = true;

    // Label: a preview into the list.
    t.ClickLabel(alpha);
    QVERIFY(t.WaitIdle());
    RecordsTableModel& model = *t.window->m_pRecords->Model();
    // The heading is kept as the descriptor gives it, with the mark and no blank.
    QCOMPARE(Header(model, 0), QStringLiteral("id< P.K >"));
    QCOMPARE(Header(model, 1), QStringLiteral("label"));
    QCOMPARE(model.rowCount(), 3);
    // Rows arrive as 1, 2, 3 and are shown as 1, 3, 2, so row 1 is "label 3".
    QCOMPARE(Cell(model, 1, 1), QStringLiteral("label 3"));
    QCOMPARE(t.window->m_pCaption->text(), QStringLiteral("alpha[3]"));

    // Check box: ticks the subtree, no preview.
    const std::size_t logLines = frame.m_pLogList->Count();
    t.ClickCheckBox(categories[0]);
    QCOMPARE(t.CheckState(alpha), Qt::Checked);
    QCOMPARE(t.CheckState(beta), Qt::Checked);
    // Only one of the root's four categories is ticked, so the root shows partly checked.
    QCOMPARE(t.CheckState(root), Qt::PartiallyChecked);
    QTest::qWait(100);
    QCOMPARE(frame.m_pLogList->Count(), logLines);

    // A preview that runs until stopped: Stop is enabled, other clicks and closing are refused.
    e.hold = true;
    t.ClickLabel(beta);
    // Polls until the worker is inside the held recovery.
    QTRY_VERIFY(e.entered.load());
    QTRY_VERIFY(t.window->m_pActStop->isEnabled());
    t.ClickLabel(alpha);
    QTRY_VERIFY(t.dialogs.Saw(kPleaseWait));
    // The refused click leaves the selection on beta, the item whose preview is running.
    QCOMPARE(tree.GetSelectedItem(), beta);
    QTRY_COMPARE(t.window->m_pTreeModel->ItemOf(t.window->m_pTreeView->currentIndex()), beta);
    QVERIFY(!t.window->close());
    // The answer to Stop's confirmation. Stop then sets the flag the held loop polls, which lets
    // the preview end.
    t.dialogs.answers.push_back(MsgResult::Yes);
    t.window->m_pActStop->trigger();
    QVERIFY(t.dialogs.Saw("Are you sure to stop the running process?"));
    QVERIFY(t.WaitIdle());
    QVERIFY(!t.window->m_pActStop->isEnabled());
    QCOMPARE(t.window->m_pCaption->text(), QStringLiteral("beta"));

    // A view: its statement in the read-only text box.
    t.ClickLabel(view);
    QVERIFY(t.WaitIdle());
    QVERIFY(t.window->m_pRecords->StatementBox()->isVisible());
    QVERIFY(!t.window->m_pRecords->Table()->isVisible());
    QCOMPARE(t.window->m_pRecords->StatementBox()->toPlainText(), QStringLiteral("CREATE VIEW v AS SELECT 1"));
}

void MainWindowTest::sqlite2FixtureScansPreviewsAndSaves()
{
    // A copy: the save writes its repaired file beside the source.
    varnel::test::TempDir dir;
    // The fixture is copied because the save writes its repaired file beside its source.
    const QString source = QString::fromStdString(dir.File("basic.db"));
    QVERIFY(QFile::copy(QStringLiteral(VARNEL_FIXTURES_DIR "/sqlite2/basic.db"), source));
    TestWindow t;
    t.OpenAndWait(source);
    const FileSettingsSeen& seen = t.dialogs.fileSettings.front();
    QVERIFY(seen.version2 && !seen.version3);
    QVERIFY(seen.utf8);
    QCOMPARE(seen.pageSize, QStringLiteral("1024"));
    QVERIFY(t.dialogs.Saw(kScanDone));

    QStringList tables = t.Labels(kItemTables);
    tables.sort();
    QCOMPARE(tables, (QStringList{"empty_one", "items", "people"}));
    // An index's label runs up to its column list ("items_qty ON items").
    QVERIFY(!t.Labels(kItemIndexes).filter(QRegularExpression("^items_qty\\b")).isEmpty());
    QCOMPARE(t.Labels(kItemViews), QStringList{"adults"});
    QCOMPARE(t.Labels(kItemTriggers), QStringList{"items_log"});

    t.ClickLabel(t.Find(kItemTables, "items"));
    QVERIFY(t.WaitIdle());
    RecordsTableModel& model = *t.window->m_pRecords->Model();
    QCOMPARE(model.TableColumnCount(), 4);
    QCOMPARE(Header(model, 0), QStringLiteral("code"));
    QCOMPARE(Header(model, 3), QStringLiteral("descr"));
    QCOMPARE(model.rowCount(), 12);
    QCOMPARE(Cell(model, 0, 0), QStringLiteral("C000"));
    QCOMPARE(t.window->m_pCaption->text().trimmed(), QStringLiteral("items[12]"));

    t.ClickLabel(t.Find(kItemTables, "people"));
    QVERIFY(t.WaitIdle());
    QVERIFY2(IsPrimaryKeyHeading(Header(model, 0), "id"), qPrintable(Header(model, 0)));
    QCOMPARE(model.rowCount(), 8);

    // Save: only the ticked table goes into the repaired SQLite 3 file.
    t.ClickCheckBox(t.Find(kItemTables, "items"));
    t.window->m_pActSave->trigger();
    QVERIFY(t.WaitIdle());
    const QString repaired = QString::fromStdString(dir.File("Repaired_basic.db"));
    QCOMPARE(CountRows(repaired, "items"), 12);
    QCOMPARE(CountRows(repaired, "people"), -1);
}

void MainWindowTest::recordsListFiltersAndCopiesInDisplayOrder()
{
    TestWindow t;
    CVarnelStatic& view = *t.window->Frame().m_pView;
    // Enough rows that the filter below keeps a good number of them.
    constexpr int kRows = 3000;
    view.InsertColumn(0, u"a");
    view.InsertColumn(1, u"b");
    view.ShowList(true);
    view.ShowText(false);
    // Rows arrive from another thread, as from a preview worker.
    std::thread producer([&view] {
        for (int i = 0; i < kRows; ++i)
        {
            const std::u16string n = ToU16(i);
            view.AppendRow({u"r" + n + u"a", u"r" + n + u"b"});
        }
    });
    producer.join();
    RecordsTableModel& model = *t.window->m_pRecords->Model();
    QTRY_COMPARE(model.rowCount(), kRows);
    QCOMPARE(Cell(model, 0, 0), QStringLiteral("r0a"));
    // r0 is on top, then the newest first: row 1 is r2999 and the last row is r1.
    QCOMPARE(Cell(model, 1, 0), QString("r%1a").arg(kRows - 1));
    QCOMPARE(Cell(model, kRows - 1, 1), QStringLiteral("r1b"));

    // Filter: rows with "99" in a cell, kept in display order.
    int expected = 0;
    // In 0 to 999, "99" appears in 990–999 and in 99, 199, ..., 999, with 999 counted once: 19
    // numbers. The same holds for each thousand, so expected is 57.
    for (int i = 0; i < kRows; ++i)
        expected += QString::number(i).contains("99") ? 1 : 0;
    t.window->m_pRecords->FilterBox()->setText("99");
    QTRY_COMPARE(model.rowCount(), expected);
    // With r0 filtered out, the newest match, r2999, comes first and the oldest, r99, comes last.
    QCOMPARE(Cell(model, 0, 0), QStringLiteral("r2999a"));
    QCOMPARE(Cell(model, expected - 1, 0), QStringLiteral("r99a"));
    // Rows that arrive under a filter are filtered too.
    view.AppendRow({u"new 99", u"x"});
    // "new 99" passes the filter and "other" does not, so the count grows by one.
    view.AppendRow({u"other", u"x"});
    QTRY_COMPARE(model.rowCount(), expected + 1);
    QCOMPARE(Cell(model, 0, 0), QStringLiteral("new 99"));
    t.window->m_pRecords->FilterBox()->clear();
    // Clearing the filter shows all 3000 rows plus the two added ones.
    QTRY_COMPARE(model.rowCount(), kRows + 2);

    // Copy: two rows by two columns, tab-separated, in display order.
    RecordsTable& table = *t.window->m_pRecords->Table();
    table.setFocus();
    // Rows 0 and 1 in display order are r0 and "other", the newest row.
    table.selectionModel()->select(QItemSelection(model.index(0, 0), model.index(1, 1)), QItemSelectionModel::Select);
    QTest::keyClick(&table, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("a\tb\nr0a\tr0b\nother\tx"));
    // The header names the selected columns only; a cell left out of a row stays empty.
    table.selectionModel()->clearSelection();
    // Row 0 is selected only in column 1, so its column-0 cell is copied as empty. Row 2 is "new
    // 99".
    table.selectionModel()->select(model.index(0, 1), QItemSelectionModel::Select);
    table.selectionModel()->select(model.index(2, 0), QItemSelectionModel::Select);
    table.selectionModel()->select(model.index(2, 1), QItemSelectionModel::Select);
    QTest::keyClick(&table, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("a\tb\n\tr0b\nnew 99\tx"));

    // A new preview empties the list and may bring other columns.
    view.DeleteAllItems();
    view.DeleteColumn(1);
    view.AppendRow({u"only"});
    QTRY_COMPARE(model.rowCount(), 1);
    QCOMPARE(model.TableColumnCount(), 1);
    QCOMPARE(Cell(model, 0, 0), QStringLiteral("only"));
}

void MainWindowTest::closeAsksThenShutsDownAndTellsTheLogPath()
{
    TestWindow t;
    // The log file exists from the moment the window is built.
    const QString logPath = QString::fromStdString(t.window->Frame().LogPath());
    QVERIFY(QFileInfo::exists(logPath));

    // The No answer keeps the window open.
    t.dialogs.answers.push_back(MsgResult::No);
    QVERIFY(!t.window->close());
    QVERIFY(t.window->isVisible());
    QCOMPARE(t.dialogs.messages.back().icon, MsgIcon::Question);
    QCOMPARE(QString::fromStdU16String(t.dialogs.messages.back().text),
             QStringLiteral("Do you want to close the application?"));

    // Yes lets the close through, and the log path box follows it.
    t.dialogs.answers.push_back(MsgResult::Yes);
    QVERIFY(t.window->close());
    QCOMPARE(QString::fromStdU16String(t.dialogs.messages.back().text), "Log file path: " + logPath);
    QCOMPARE(QString::fromStdU16String(t.dialogs.messages.back().caption),
             QString::fromStdU16String(kAppTitle));
    // The log was closed before its path was shown: nothing more is written to it.
    const qint64 size = QFileInfo(logPath).size();
    // Writing after the close leaves the file's size unchanged.
    t.window->Frame().AppendLogLine(u"after close");
    QCOMPARE(QFileInfo(logPath).size(), size);
}

void MainWindowTest::secondInstanceIsRefused()
{
    varnel::test::TempDir runtime;
    ScriptedDialogs dialogs;
    // Both instances share the runtime directory, where the lock file is kept.
    SingleInstance first(QString::fromStdString(runtime.Path()));
    QVERIFY(first.Acquire(dialogs));
    QVERIFY(dialogs.messages.empty());
    SingleInstance second(QString::fromStdString(runtime.Path()));
    QVERIFY(!second.Acquire(dialogs));
    QCOMPARE(dialogs.messages.size(), std::size_t(1));
    QCOMPARE(QString::fromStdU16String(dialogs.messages[0].text),
             QStringLiteral("Another instance of application is already running"));
    QCOMPARE(QString::fromStdU16String(dialogs.messages[0].caption), QString::fromStdU16String(kAppTitle));
    // The refused second instance leaves the first instance's lock in place.
    QVERIFY(QFileInfo::exists(first.LockPath())); // the first copy keeps its lock
}

void MainWindowTest::secondCopyOfTheProgramEndsAndLeavesTheFirst()
{
    varnel::test::TempDir runtime;
    // The offscreen platform needs no display. Both directories point into the temporary folder.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.Path()));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(runtime.Path())); // never the user's settings
    const QStringList logArgs = {"--log-dir", QString::fromStdString(runtime.Path())};
    QProcess first;
    first.setProcessEnvironment(env);
    // Started without a script, this copy stays idle and keeps the lock.
    first.start(VARNEL_APP_PATH, logArgs);
    QVERIFY(first.waitForStarted());
    // The lock file's appearance shows the first copy holds the single instance.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(QString::fromStdString(runtime.File("varnel-recovery.lock"))), 10000);

    // The scripted run answers its message boxes itself and prints them.
    QProcess second;
    second.setProcessEnvironment(env);
    // If this copy ever reached its window, it would open shop.db and write screenshots.
    second.start(VARNEL_APP_PATH, logArgs + QStringList{"--open", m_strDb, "--screenshot-dir",
                                                        QString::fromStdString(runtime.Path())});
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QVERIFY(second.readAllStandardError().contains("Another instance of application is already running"));
    // No screenshot shows the second copy never reached its window.
    QVERIFY(!QFileInfo::exists(QString::fromStdString(runtime.File("screenshot-objects.png"))));

    // The first copy survives the refusal. It has no script to end it, so it is killed.
    QCOMPARE(first.state(), QProcess::Running);
    first.kill();
    QVERIFY(first.waitForFinished(10000));
}

void MainWindowTest::programRecoversThroughTheWindowAndClosesWithExitCodeZero()
{
    // The scripted run of the real program: file dialog, scan, a table's preview, pictures, then a close
    // answered Yes. Its message boxes are answered at once and printed.
    varnel::test::TempDir runtime;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.Path()));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(runtime.Path())); // never the user's settings
    QProcess program;
    program.setProcessEnvironment(env);
    // Opens shop.db, previews t1, writes pictures and then closes.
    program.start(VARNEL_APP_PATH, {"--log-dir", QString::fromStdString(runtime.Path()), "--open", m_strDb, "--preview",
                                    "t1", "--screenshot-dir", QString::fromStdString(runtime.Path())});
    QVERIFY(program.waitForFinished(30000));
    const QString output = QString::fromUtf8(program.readAllStandardError());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    // The printed output is shown if the exit code is not zero.
    QVERIFY2(program.exitCode() == 0, qPrintable(output));
    QVERIFY(output.contains(kScanDone));
    QVERIFY(QFileInfo::exists(QString::fromStdString(runtime.File("screenshot-records.png"))));
    QVERIFY(output.contains("Do you want to close the application?"));
    QVERIFY(output.contains("Log file path: " + QString::fromStdString(runtime.Path())));
}

void MainWindowTest::messageBoxesCarryCaptionButtonsAndIcon()
{
    // The box is built but never shown, and unique_ptr deletes it.
    std::unique_ptr<QMessageBox> question(QtDialogs::CreateMessageBox(
        {u"Do you want to close the application?", kAppTitle, MsgButtons::YesNo, MsgIcon::Question}, nullptr));
    QCOMPARE(question->windowTitle(), QString::fromStdU16String(kAppTitle));
    QCOMPARE(question->standardButtons(), QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(question->icon(), QMessageBox::Question);
    std::unique_ptr<QMessageBox> locked(QtDialogs::CreateMessageBox(
        {u"The Database file used in another prog", u"File_LOCKED", MsgButtons::Ok, MsgIcon::None}, nullptr));
    QCOMPARE(locked->windowTitle(), QStringLiteral("File_LOCKED"));
    QCOMPARE(locked->standardButtons(), QMessageBox::Ok);
    QCOMPARE(locked->icon(), QMessageBox::NoIcon);
}

// The file dialog tells of the log beside the file with a ticked box; unticked, the main file is read alone.
void MainWindowTest::writeAheadLogBoxIsTickedUntilUnticked()
{
    varnel::test::TempDir dir;
    const std::string live = dir.File("live.db");
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(live.c_str(), &db), SQLITE_OK);
    // Autocheckpoint is off, and the manual checkpoint runs after t is created. So t is in the
    // main file and in_log exists only in the log.
    for (const char* sql : {"PRAGMA journal_mode=WAL", "PRAGMA wal_autocheckpoint=0", "CREATE TABLE t(a)",
                            "PRAGMA wal_checkpoint", "CREATE TABLE in_log(b)"})
        QCOMPARE(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    const std::string file = dir.File("pair.db");
    // Both files are copied while the connection is open, because closing the last connection
    // would checkpoint the log into the main file and remove it.
    std::filesystem::copy_file(live, file);
    std::filesystem::copy_file(live + "-wal", file + "-wal");
    sqlite3_close(db);

    TestWindow t;
    t.OpenAndWait(QString::fromStdString(file));
    // The single committed transaction is the one that created in_log.
    QCOMPARE(t.dialogs.fileSettings.back().walBox, QStringLiteral("Write-ahead log found: 1 committed transactions"));
    QVERIFY(t.dialogs.fileSettings.back().walChecked);
    QCOMPARE(t.Labels(kItemTables), QStringList({"t", "in_log"}));

    // With the log's box unticked, only the main file is read, so in_log disappears.
    t.dialogs.untickCompanions = true;
    t.OpenAndWait(QString::fromStdString(file));
    QCOMPARE(t.Labels(kItemTables), QStringList({"t"}));
}

// Creates the QApplication and runs the slots in order.
QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
