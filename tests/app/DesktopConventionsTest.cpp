// What users of desktop database tools expect around the recovery itself: the window remembers its
// geometry, panes and last folder; the usual keys; a grid that sorts by a heading click and keeps its
// rows in sight; a cell viewer with the whole value; a filter that counts; Help without a browser.
#include "AppTestSupport.h"

#include "app/CellViewer.h"
#include "app/HelpWindow.h"
#include "app/LogListModel.h"
#include "app/RecordsSort.h"
#include "app/RecordsTableModel.h"
#include "app/RecordsView.h"
#include "app/ObjectsTreeModel.h"
#include "app/ObjectsTreeView.h"

#include <QDockWidget>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTextBrowser>
#include <cmath>
#include <limits>

using namespace varnel;
using namespace varnel::app;
using namespace varnel::app::test;

namespace {

// A shell on a desktop without a browser: nothing opens.
class NoBrowserShell : public IShell
{
public:
    bool OpenUrl(const std::string&) override { return false; }
};

// Shows rows straight in the records list, as a preview of a table with these columns does.
void ShowColumns(CVarnelStatic& view, const std::vector<std::u16string>& columns)
{
    for (std::size_t i = 0; i < columns.size(); ++i)
        view.InsertColumn(i, columns[i]);
    view.ShowList(true);
    view.ShowText(false);
}

QStringList ColumnTexts(RecordsTableModel& model, int column)
{
    QStringList texts;
    for (int r = 0; r < model.rowCount(); ++r)
        texts << model.index(r, column).data().toString();
    return texts;
}

void ClickHeading(RecordsTable& table, int column)
{
    QHeaderView* header = table.horizontalHeader();
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

void Activate(QWidget& window)
{
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

} // namespace

class DesktopConventionsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void windowRemembersGeometryPanesAndLastFolder();
    void keysOpenPreviewFindSaveQuitAndTabReachesTheGrid();
    void outputFollowsItsNewestLine();
    void headingClicksSortAndTheThirdRestoresTheListOrder();
    void sortOrderIsSqliteOrderAndExactForMixedNumbers();
    void rowsArrivingKeepTheRowsInSight();
    void cellViewerShowsNullTextAndBlobAndSavesTheValue();
    void filterCountsMatchesAndNeverMatchesTheBlobPlaceholder();
    void helpShowsTheManualInsideWhenNoBrowserOpensIt();

private:
    varnel::test::TempDir m_dir;
    QString m_strDb;
};

void DesktopConventionsTest::initTestCase()
{
    // Nothing of these tests may reach the user's own settings.
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(m_dir.File("config")));
    QApplication::setQuitOnLastWindowClosed(false);
    m_strDb = QString::fromStdString(m_dir.File("notes.db"));
    std::vector<std::string> sql = {"CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT)"};
    for (int i = 1; i <= 40; ++i)
        sql.push_back("INSERT INTO notes(body) VALUES('note " + std::to_string(i) + "')");
    varnel::test::MakeSqlite3Database(m_dir.File("notes.db"), sql);
}

void DesktopConventionsTest::windowRemembersGeometryPanesAndLastFolder()
{
    QSettings stored(QString::fromStdString(m_dir.File("window.ini")), QSettings::IniFormat);
    int objectsWidth = 0;
    {
        TestWindow first(&stored);
        first.window->resize(930, 610);
        first.window->resizeDocks({first.window->m_pObjectsPane}, {410}, Qt::Horizontal);
        QTest::qWait(50);
        objectsWidth = first.window->m_pObjectsPane->width();
        first.OpenAndWait(m_strDb);
        QCOMPARE(first.dialogs.LastFolder(), QString::fromStdString(m_dir.Path()));
        first.dialogs.answers.push_back(MsgResult::Yes);
        QVERIFY(first.window->close());
    }
    TestWindow second(&stored);
    QCOMPARE(second.window->size(), QSize(930, 610));
    QVERIFY2(std::abs(second.window->m_pObjectsPane->width() - objectsWidth) <= 2,
             qPrintable(QString::number(second.window->m_pObjectsPane->width())));
    QCOMPARE(second.dialogs.LastFolder(), QString::fromStdString(m_dir.Path()));
}

void DesktopConventionsTest::keysOpenPreviewFindSaveQuitAndTabReachesTheGrid()
{
    TestWindow t;
    MainWindow& window = *t.window;
    Activate(window);
    QSignalSpy opened(window.m_pActOpen, &QAction::triggered);
    t.dialogs.openFiles.push_back(m_strDb);
    QTest::keyClick(&window, Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(opened.count(), 1);
    QVERIFY(t.WaitIdle());
    QCOMPARE(t.Labels(kItemTables), QStringList{"notes"});

    // Enter on an item previews it.
    ObjectsTreeView& tree = *window.m_pTreeView;
    window.m_pTreeModel->Refresh();
    tree.expandAll();
    tree.setCurrentIndex(window.m_pTreeModel->IndexOf(t.Find(kItemTables, "notes")));
    tree.setFocus();
    QTest::keyClick(&tree, Qt::Key_Return);
    QTest::qWait(20);
    QVERIFY(t.WaitIdle());
    QCOMPARE(window.m_pCaption->text().trimmed(), QStringLiteral("notes[40]"));

    // Tab: objects, filter box, rows.
    QTest::keyClick(&tree, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), window.m_pRecords->FilterBox());
    QTest::keyClick(window.m_pRecords->FilterBox(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), window.m_pRecords->Table());

    QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget(), window.m_pRecords->FilterBox());

    QSignalSpy saved(window.m_pActSave, &QAction::triggered);
    QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(saved.count(), 1);
    QVERIFY(t.WaitIdle());
    QVERIFY(t.dialogs.Saw("Nothing is ticked. Tick the tables, indexes, views or triggers to save."));

    // Ctrl+Q closes as the close button does: it asks first.
    t.dialogs.answers.push_back(MsgResult::No);
    QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
    QVERIFY(t.dialogs.Saw("Do you want to close the application?"));
    QVERIFY(window.isVisible());
}

void DesktopConventionsTest::outputFollowsItsNewestLine()
{
    TestWindow t;
    t.window->m_pOutputPane->setFixedHeight(90); // room for a few lines only
    for (int i = 0; i < 3; ++i)
        t.OpenAndWait(m_strDb);
    // A new process writes from the top again: the view follows its newest line, not the list's end.
    QListView& log = *t.window->m_pLogView;
    const int newest = t.window->Frame().m_nLogLine.load() - 1;
    QVERIFY(newest > 3 && newest < t.window->m_pLogModel->rowCount() - 3);
    QTest::qWait(50);
    const QRect line = log.visualRect(t.window->m_pLogModel->index(newest, 0));
    QVERIFY2(log.viewport()->rect().intersects(line), qPrintable(QString::number(newest)));
}

void DesktopConventionsTest::headingClicksSortAndTheThirdRestoresTheListOrder()
{
    TestWindow t;
    CVarnelStatic& view = *t.window->Frame().m_pView;
    ShowColumns(view, {u"n", u"word"});
    const std::vector<std::pair<std::int64_t, const char*>> rows = {{3, "c"}, {1, "a"}, {4, "d"}, {1, "b"}, {2, "e"}};
    for (const auto& [n, word] : rows)
        view.AppendRecoveredRow({RecoveredValue::Integer(n), RecoveredValue::Text(word)});
    RecordsTableModel& model = *t.window->m_pRecords->Model();
    RecordsTable& table = *t.window->m_pRecords->Table();
    QTRY_COMPARE(model.rowCount(), 5);
    // The list's own order: the first decoded row on top, then the others newest first.
    const QStringList listOrder = {"c", "e", "b", "d", "a"};
    QCOMPARE(ColumnTexts(model, 1), listOrder);

    table.setCurrentIndex(model.index(0, 1)); // "c": the current cell stays on its row
    ClickHeading(table, 0);
    // Equal numbers keep the list's order ("b" before "a").
    QTRY_COMPARE(ColumnTexts(model, 1), (QStringList{"b", "a", "e", "c", "d"}));
    QVERIFY(table.horizontalHeader()->isSortIndicatorShown());
    QCOMPARE(table.horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
    QCOMPARE(table.currentIndex().data().toString(), QStringLiteral("c"));

    ClickHeading(table, 0);
    QTRY_COMPARE(ColumnTexts(model, 1), (QStringList{"d", "c", "e", "b", "a"}));
    QCOMPARE(table.horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);

    // Rows arriving under a sort are sorted in.
    view.AppendRecoveredRow({RecoveredValue::Integer(9), RecoveredValue::Text("z")});
    QTRY_COMPARE(ColumnTexts(model, 1), (QStringList{"z", "d", "c", "e", "b", "a"}));

    ClickHeading(table, 0);
    QTRY_COMPARE(ColumnTexts(model, 1), (QStringList{"c", "z", "e", "b", "d", "a"}));
    QVERIFY(!table.horizontalHeader()->isSortIndicatorShown());
    QCOMPARE(table.currentIndex().data().toString(), QStringLiteral("c"));

    // A sort with a filter; a new list starts in its own order again.
    t.window->m_pRecords->FilterBox()->setText("c");
    ClickHeading(table, 1);
    ClickHeading(table, 1);
    QTRY_COMPARE(ColumnTexts(model, 1), QStringList{"c"});
    view.DeleteAllItems();
    view.AppendRecoveredRow({RecoveredValue::Integer(1), RecoveredValue::Text("x")});
    QTRY_COMPARE(model.SortColumn(), -1);
    QCOMPARE(ColumnTexts(model, 1), QStringList{"x"});
    QVERIFY(!table.horizontalHeader()->isSortIndicatorShown());
}

void DesktopConventionsTest::sortOrderIsSqliteOrderAndExactForMixedNumbers()
{
    // NULL, numbers by value (an integer against a real exactly), texts, then blobs.
    const double big = 9007199254740992.0; // 2^53: the next integer has no double of its own
    const RecoveredRow values = {
        RecoveredValue::Blob("\x01"),         RecoveredValue::Text("b"),
        RecoveredValue::Integer(9007199254740993), RecoveredValue::Real(big),
        RecoveredValue::Real(-0.5),           RecoveredValue::Null(),
        RecoveredValue::Integer(-1),          RecoveredValue::Text("a"),
        RecoveredValue::Real(std::nan("")),   RecoveredValue::Blob(""),
    };
    CVarnelStatic view;
    for (const RecoveredValue& v : values)
        view.AppendRecoveredRow({v});
    std::atomic<bool> cancel{false};
    const std::vector<std::uint32_t> order = SortRows({view.Snapshot(), values.size(), 0, false}, cancel);
    QStringList shown;
    for (std::uint32_t row : order)
    {
        const RecoveredValue v = view.Value(row, 0);
        shown << (v.kind == RecoveredValue::Kind::Blob ? "x'" + QByteArray::fromStdString(v.bytes).toHex() + "'"
                  : v.kind == RecoveredValue::Kind::Null ? QStringLiteral("NULL")
                                                           : QString::fromStdU16String(DisplayText(v)));
    }
    QCOMPARE(shown, (QStringList{"NULL", "NaN", "-1", "-0.5", "9007199254740992.0", "9007199254740993", "a", "b",
                                 "x''", "x'01'"}));
    // Every pair compares the same both ways round (a strict weak order, whatever the values).
    for (std::size_t a = 0; a < values.size(); ++a)
        for (std::size_t b = 0; b < values.size(); ++b)
        {
            PackedValue va{values[a].kind, values[a].integer, values[a].real, values[a].bytes};
            PackedValue vb{values[b].kind, values[b].integer, values[b].real, values[b].bytes};
            QCOMPARE(ComparePackedValues(va, vb), -ComparePackedValues(vb, va));
        }
}

void DesktopConventionsTest::rowsArrivingKeepTheRowsInSight()
{
    TestWindow t;
    CVarnelStatic& view = *t.window->Frame().m_pView;
    ShowColumns(view, {u"n"});
    for (int i = 0; i < 300; ++i)
        view.AppendRecoveredRow({RecoveredValue::Integer(i)});
    RecordsTableModel& model = *t.window->m_pRecords->Model();
    RecordsTable& table = *t.window->m_pRecords->Table();
    QTRY_COMPARE(model.rowCount(), 300);
    table.scrollTo(model.index(150, 0), QAbstractItemView::PositionAtTop);
    const QString inSight = model.index(table.rowAt(0), 0).data().toString();
    for (int i = 300; i < 350; ++i)
        view.AppendRecoveredRow({RecoveredValue::Integer(i)});
    QTRY_COMPARE(model.rowCount(), 350);
    QCOMPARE(model.index(table.rowAt(0), 0).data().toString(), inSight);
    // At the top, the list shows its newest rows as they come.
    table.scrollToTop();
    view.AppendRecoveredRow({RecoveredValue::Integer(1000)});
    QTRY_COMPARE(model.rowCount(), 351);
    QCOMPARE(table.verticalScrollBar()->value(), 0);
    QCOMPARE(model.index(1, 0).data().toString(), QStringLiteral("1000"));
}

void DesktopConventionsTest::cellViewerShowsNullTextAndBlobAndSavesTheValue()
{
    TestWindow t;
    MainWindow& window = *t.window;
    CVarnelStatic& view = *window.Frame().m_pView;
    ShowColumns(view, {u"id< P.K >", u"value"});
    const std::string blob("\x00\xff" "AB", 4);
    const std::string lines = "first line\nsecond line\n" + std::string(3000, 'x');
    view.AppendRecoveredRow({RecoveredValue::Integer(1), RecoveredValue::Null()});
    view.AppendRecoveredRow({RecoveredValue::Integer(2), RecoveredValue::Text("")});
    view.AppendRecoveredRow({RecoveredValue::Integer(3), RecoveredValue::Text(lines)});
    view.AppendRecoveredRow({RecoveredValue::Integer(4), RecoveredValue::Blob(blob)});
    RecordsTableModel& model = *window.m_pRecords->Model();
    RecordsTable& table = *window.m_pRecords->Table();
    QTRY_COMPARE(model.rowCount(), 4);
    // Display order: id 1 on top, then 4, 3, 2. The list's texts stay as they are.
    QCOMPARE(ColumnTexts(model, 1), (QStringList{"", "< Blob Data >", QString::fromStdString(lines), ""}));

    CellViewer& viewer = *window.m_pCellViewer;
    struct Case
    {
        int row;
        QString kind;
        QString text;
        QString emptyNote;
    };
    const Case cases[] = {
        {0, "NULL", "", "NULL"},
        {3, "Text, 0 characters, 0 bytes", "", "(empty text)"},
        {2, "Text, 3023 characters, 3023 bytes", QString::fromStdString(lines), "(empty text)"},
        {1, "Blob, 4 bytes", "00000000  00 FF 41 42" + QString(1 + 4 * 3 + 1, ' ') + "..AB", "(empty blob)"},
    };
    for (const Case& c : cases)
    {
        table.setCurrentIndex(model.index(c.row, 1));
        QCOMPARE(viewer.KindLabel()->text(), c.kind);
        QCOMPARE(viewer.ValueBox()->toPlainText(), c.text);
        QCOMPARE(viewer.ValueBox()->placeholderText(), c.emptyNote);
        QCOMPARE(viewer.SaveButton()->isEnabled(), c.kind != "NULL");
    }
    table.setCurrentIndex(model.index(0, 0));
    QCOMPARE(viewer.KindLabel()->text(), QStringLiteral("Integer"));
    QCOMPARE(viewer.ValueBox()->toPlainText(), QStringLiteral("1"));

    // Closed, the pane comes back on a double-click, with the cell's value.
    window.m_pCellPane->close();
    const QRect blobCell = table.visualRect(model.index(1, 1));
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, blobCell.center());
    QTest::mouseDClick(table.viewport(), Qt::LeftButton, {}, blobCell.center());
    QTRY_VERIFY(window.m_pCellPane->isVisible());
    QCOMPARE(viewer.KindLabel()->text(), QStringLiteral("Blob, 4 bytes"));

    const QString target = QString::fromStdString(m_dir.File("value.bin"));
    t.dialogs.saveFiles.push_back({target, QString()});
    QTest::mouseClick(viewer.SaveButton(), Qt::LeftButton);
    QFile saved(target);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), QByteArray::fromStdString(blob));
    QCOMPARE(t.dialogs.suggestedSavePaths.back(), QStringLiteral("value.bin"));

    // A new preview leaves nothing of the last one in the viewer.
    view.DeleteAllItems();
    QTRY_COMPARE(model.rowCount(), 0);
    QCOMPARE(viewer.KindLabel()->text(), QString());
}

void DesktopConventionsTest::filterCountsMatchesAndNeverMatchesTheBlobPlaceholder()
{
    TestWindow t;
    CVarnelStatic& view = *t.window->Frame().m_pView;
    ShowColumns(view, {u"id", u"note", u"data"});
    view.AppendRecoveredRow({RecoveredValue::Integer(42), RecoveredValue::Text("Blob data sheet"), RecoveredValue::Null()});
    view.AppendRecoveredRow({RecoveredValue::Integer(7), RecoveredValue::Text("Ærø 42"), RecoveredValue::Blob("42")});
    view.AppendRecoveredRow({RecoveredValue::Integer(8), RecoveredValue::Null(), RecoveredValue::Blob("x")});
    view.AppendRecoveredRow({RecoveredValue::Real(0.5), RecoveredValue::Text(""), RecoveredValue::Null()});
    RecordsView& records = *t.window->m_pRecords;
    RecordsTableModel& model = *records.Model();
    QTRY_COMPARE(model.rowCount(), 4);
    QCOMPARE(records.CountLabel()->text(), QStringLiteral("4 rows"));

    const struct
    {
        const char* filter;
        int matches;
    } cases[] = {
        {"< Blob Data >", 0}, // the placeholder is no text of the row
        {"blob", 1},          // a text that says it
        {"42", 2},            // a number and a text; the blob's bytes are no text
        {"ærØ", 1},           // letter case of any script
        {"0.5", 1},
        {"nothing", 0},
    };
    for (const auto& c : cases)
    {
        records.FilterBox()->setText(QString::fromUtf8(c.filter));
        QTRY_VERIFY(!model.HasPendingWork());
        QCOMPARE(model.rowCount(), c.matches);
        QCOMPARE(records.CountLabel()->text(), QStringLiteral("%1 of 4 rows match").arg(c.matches));
    }
    // Rows arriving under the filter count too.
    records.FilterBox()->setText("42");
    view.AppendRecoveredRow({RecoveredValue::Integer(420), RecoveredValue::Null(), RecoveredValue::Null()});
    QTRY_COMPARE(records.CountLabel()->text(), QStringLiteral("3 of 5 rows match"));
    records.FilterBox()->clear();
    QTRY_COMPARE(records.CountLabel()->text(), QStringLiteral("5 rows"));
}

void DesktopConventionsTest::helpShowsTheManualInsideWhenNoBrowserOpensIt()
{
    ScriptedDialogs dialogs;
    MemorySettingsStore settings;
    NoBrowserShell shell;
    varnel::test::TempDir logDir;
    DesktopSession session(dialogs, settings, shell, logDir.Path());
    MainWindow window(session);
    window.show();
    window.m_pActHelp->trigger();
    QVERIFY(window.m_pHelpWindow);
    QTRY_VERIFY(window.m_pHelpWindow->isVisible());
    QVERIFY(window.m_pHelpWindow->Browser()->toPlainText().contains("User manual"));
    QVERIFY(dialogs.messages.empty()); // no "could not be opened"

    // Also with no manual on disk: the copy built into the program.
    HelpWindow builtIn(QString{});
    QVERIFY(builtIn.Browser()->toPlainText().contains("The damaged file is only ever read."));
}

QTEST_MAIN(DesktopConventionsTest)
#include "DesktopConventionsTest.moc"
