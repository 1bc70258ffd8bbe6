// What the window shows of damage once a scan has ended: the sign and tooltip of a damaged table in
// the objects tree (none on a sound one), the "Damage report" window (only for a damaged file), the
// page map with the damaged page, and a click on a page opening its bytes.
#include "AppTestSupport.h"

#include "app/ObjectsTreeModel.h"
#include "app/PageMapPane.h"
#include "app/PageMapView.h"
#include "app/PageViewer.h"
#include "engine/v3/EnginePageCensus.h"
#include "engine/v3/PageCensus.h"

#include <QDockWidget>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTest>
#include <sqlite3.h>

using namespace varnel;
using namespace varnel::app;
using namespace varnel::app::test;

namespace {

// Both databases are built with this page size, so page p of a file begins at byte (p - 1) * 1024;
// the two helpers below depend on that.
constexpr int kPageSize = 1024;

// The first child page of table's root, read from the file's bytes (the root is an interior page).
std::uint32_t FirstChildOfRoot(const QString& path, const char* table)
{
    // The table's root page number comes from sqlite_master; if the open, prepare or step fails,
    // root stays 0 and the function returns 0, which the caller rejects.
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    std::uint32_t root = 0;
    const std::string sql = std::string("SELECT rootpage FROM sqlite_master WHERE name = '") + table + "'";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
        root = static_cast<std::uint32_t>(sqlite3_column_int(stmt, 0));
    // These run whether or not the query succeeded, so the handles are released on every path.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    QFile file(path);
    if (root == 0 || !file.open(QIODevice::ReadOnly))
        return 0;
    // The whole file is read and only the root's page is kept. For a root of 5, that is bytes 4096
    // to 5119.
    const QByteArray page = file.readAll().mid((root - 1) * kPageSize, kPageSize);
    const auto byte = [&](int at) { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(page[at])); };
    // On an interior b-tree page other than page 1, the cell pointer array starts right after the
    // 12-byte page header. Bytes 12 and 13 therefore give the offset of the first cell,
    // big-endian.
    const std::uint32_t cell = (byte(12) << 8) | byte(13);
    // An interior cell begins with its left child's page number as four big-endian bytes. If bytes
    // 12 and 13 are 0x03 and 0xF0, these four bytes are read at offsets 1008 to 1011.
    return (byte(cell) << 24) | (byte(cell + 1) << 16) | (byte(cell + 2) << 8) | byte(cell + 3);
}

// Overwrites the type byte of page: a tree that reaches it finds no page of its kind.
void GarblePage(const QString& path, std::uint32_t page)
{
    // A failed QVERIFY here only leaves this helper. The test case is still marked failed, and
    // initTestCase goes on with the file unchanged.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // Byte 0 of a b-tree page holds its type flag. The caller only passes pages above 1, so this
    // is never the database header.
    QVERIFY(file.seek(static_cast<qint64>(page - 1) * kPageSize));
    QVERIFY(file.write("\x07", 1) == 1);
}

} // namespace

class DamageViewsTest : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void damagedTableIsMarkedReportedAndMapped();
    void soundFileOpensNoWindowAndSqlite2HasNoMap();
    void millionPagesDrawOnlyTheRowsInSight();

  private:
    varnel::test::TempDir m_dir;
    QString m_strDamaged;
    QString m_strSound;
    std::uint32_t m_nGarbled = 0;
};

void DamageViewsTest::initTestCase()
{
    // This keeps the application from quitting when a test closes its last window, such as the
    // report or the page viewer.
    QApplication::setQuitOnLastWindowClosed(false);
    const std::vector<std::string> sql = {
        "CREATE TABLE items(id INTEGER PRIMARY KEY, name TEXT)",
        "CREATE TABLE plain(x)",
        "INSERT INTO plain VALUES (1), (2)",
        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<1500) "
        "INSERT INTO items SELECT x, 'item number ' || x FROM c",
    };
    m_strDamaged = QString::fromStdString(m_dir.File("damaged.db"));
    m_strSound = QString::fromStdString(m_dir.File("sound.db"));
    // Both files come from the same statements, so after the garbling they differ only in one page
    // of items. Its 1500 rows do not fit in one 1024-byte page, which makes the root of items an
    // interior page.
    varnel::test::MakeSqlite3Database(m_strDamaged.toStdString(), sql, kPageSize);
    varnel::test::MakeSqlite3Database(m_strSound.toStdString(), sql, kPageSize);
    m_nGarbled = FirstChildOfRoot(m_strDamaged, "items");
    // This check rejects the failure value 0 and the schema page 1.
    QVERIFY(m_nGarbled > 1);
    GarblePage(m_strDamaged, m_nGarbled);
}

void DamageViewsTest::damagedTableIsMarkedReportedAndMapped()
{
    TestWindow t;
    // The tree, the report and the map are only complete once the scan has ended, so every check
    // below follows OpenAndWait.
    t.OpenAndWait(m_strDamaged);
    t.window->UpdateCommandStates();

    ObjectsTreeModel& model = *t.window->m_pTreeModel;
    model.Refresh();
    const QModelIndex items = model.IndexOf(t.Find(kItemTables, "items"));
    const QModelIndex plain = model.IndexOf(t.Find(kItemTables, "plain"));
    QVERIFY(items.isValid() && plain.isValid());
    QVERIFY(!items.data(Qt::DecorationRole).value<QIcon>().isNull());
    QVERIFY2(items.data(Qt::ToolTipRole).toString().contains("1 page of its tree could not be read"),
             qPrintable(items.data(Qt::ToolTipRole).toString()));
    QCOMPARE(items.data().toString().trimmed(), QStringLiteral("items")); // the label stays as found
    QVERIFY(!plain.data(Qt::DecorationRole).isValid());
    // A sound table gets no icon, and its tooltip is just its label.
    QCOMPARE(plain.data(Qt::ToolTipRole).toString(), plain.data().toString());

    // The report is not modal and is found by its object name. QTRY polls because it may appear
    // only after the scan's last events.
    QTRY_VERIFY(t.window->findChild<QMessageBox*>(QStringLiteral("scanReport")) != nullptr);
    auto* report = t.window->findChild<QMessageBox*>(QStringLiteral("scanReport"));
    QVERIFY2(report->text().contains(QStringLiteral("1 of 2 tables")), qPrintable(report->text()));
    QVERIFY(
        report->detailedText().contains(QStringLiteral("table items: 1 page of its tree could not be read")));
    QVERIFY(!report->isModal());
    report->close();

    t.window->m_pActPageMap->trigger();
    QTRY_VERIFY(t.window->m_pPageMapDock->isVisible());
    PageMapView& view = *t.window->m_pPageMap->View();
    QVERIFY(view.Map() != nullptr);
    QCOMPARE(view.Map()->PageCount(), v3::PageCensusOf(t.window->Frame().m_pEngine.get())->PageCount());
    QCOMPARE(view.Map()->Kind(m_nGarbled), PageKind::Damaged);
    QVERIFY(t.window->m_pPageMap->Legend()->text().contains(QStringLiteral("damaged&nbsp;1")));
    // The garbled page's square has to lie inside the viewport for the click below to reach it.
    // PageAt must map that point back to the same page.
    const QPoint square = view.CellRect(m_nGarbled).center();
    QVERIFY(view.viewport()->rect().contains(square));
    QCOMPARE(view.PageAt(square), std::uint64_t(m_nGarbled));

    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, square);
    QTRY_VERIFY(t.window->m_pPageViewer && t.window->m_pPageViewer->isVisible());
    PageViewer& viewer = *t.window->m_pPageViewer;
    QVERIFY2(viewer.windowTitle().contains(QStringLiteral("damaged, reached from the tree of items")),
             qPrintable(viewer.windowTitle()));
    // The dump starts at offset 0000 with the type byte that GarblePage wrote.
    QVERIFY(viewer.HexText()->toPlainText().startsWith(QStringLiteral("0000  07 ")));

    // Another page in the same window: the schema page, with the database header and a page header.
    t.window->ShowPageBytes(1);
    // The same viewer window is reused. Page 1 starts with the database header, and its 1024 bytes
    // fill 1024 / 16 = 64 dump lines of 16 bytes each.
    QVERIFY(viewer.Summary()->text().startsWith(QStringLiteral("table leaf")));
    QCOMPARE(viewer.HexText()->document()->blockCount(), kPageSize / 16);
    QVERIFY(viewer.HexText()->toPlainText().startsWith(QStringLiteral("0000  53 51 4c 69")));
    viewer.close();
}

void DamageViewsTest::soundFileOpensNoWindowAndSqlite2HasNoMap()
{
    TestWindow t;
    t.OpenAndWait(m_strSound);
    t.window->UpdateCommandStates();
    // The short wait gives a report the chance to appear if the window were going to show one.
    QTest::qWait(50);
    QVERIFY(t.window->findChild<QMessageBox*>(QStringLiteral("scanReport")) == nullptr);
    QVERIFY2(t.window->statusBar()->currentMessage().contains(QStringLiteral("no damage found")),
             qPrintable(t.window->statusBar()->currentMessage()));
    t.window->m_pTreeModel->Refresh();
    for (const char* table : {"items", "plain"})
        QVERIFY(
            !t.window->m_pTreeModel->IndexOf(t.Find(kItemTables, table)).data(Qt::DecorationRole).isValid());
    QVERIFY(t.window->m_pPageMap->View()->Map() != nullptr);

    const QString sqlite2 = QString::fromStdString(m_dir.File("basic.db"));
    QVERIFY(QFile::copy(QStringLiteral(VARNEL_FIXTURES_DIR "/sqlite2/basic.db"), sqlite2));
    // The second open uses the same window. An SQLite 2.1 file yields no census, so the map is
    // cleared and the legend explains why.
    t.OpenAndWait(sqlite2);
    t.window->UpdateCommandStates();
    QVERIFY(t.window->m_pPageMap->View()->Map() == nullptr);
    QVERIFY(t.window->m_pPageMap->Legend()->text().contains(QStringLiteral("SQLite 2.1 files have none")));
}

void DamageViewsTest::millionPagesDrawOnlyTheRowsInSight()
{
    constexpr std::uint64_t kPages = 1000000;
    v3::PageCensus census;
    census.m_vEntries.resize(kPages);
    // Every 97th entry is orphaned, and the rest are table leaves.
    for (std::uint64_t p = 0; p < kPages; ++p)
        census.m_vEntries[p].role = p % 97 == 0 ? v3::PageRole::Orphaned : v3::PageRole::TableLeaf;
    PageMapView view;
    view.resize(400, 300);
    view.show();
    // The timer covers building the model, scrolling to the end and drawing. The limit of 5000 ms
    // shows that only the rows in sight are painted.
    QElapsedTimer timer;
    timer.start();
    view.SetMap(std::make_shared<const PageMapModel>(census, std::vector<std::u16string>{}));
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    const QImage picture = view.viewport()->grab().toImage();
    qInfo("a map of a million pages made, scrolled to its end and drawn in %lld ms", timer.elapsed());
    QVERIFY(!picture.isNull());
    // The last page is in sight at the end, and found again from its square.
    const QRect last = view.CellRect(kPages);
    QVERIFY(view.viewport()->rect().contains(last.center()));
    QCOMPARE(view.PageAt(last.center()), kPages);
    QCOMPARE(QColor(picture.pixel(last.center())), PageMapView::ColorOf(PageKind::Table));
    QVERIFY(timer.elapsed() < 5000);
}

QTEST_MAIN(DamageViewsTest)
#include "DamageViewsTest.moc"
