// Deleted records in the window: the grid keeps the live rows in the list's own order and shows the
// carved deleted rows after them on a background of their own (also filtered, sorted, and while rows
// arrive); the option is remembered and reaches the process.
#include "AppTestSupport.h"

#include "app/DeletedRecordsOption.h"
#include "app/RecordsTableModel.h"

#include <QAbstractItemModelTester>
#include <QStandardPaths>
#include <QTest>

using namespace varnel;
using namespace varnel::app;
using namespace varnel::app::test;

namespace
{

const std::string kLive = "live";
const std::string kDeleted = "deleted";

void AddRows(CVarnelStatic& view, const std::string& state, const QStringList& values)
{
    for (const QString& value : values)
        view.AppendRecoveredRow({RecoveredValue::Text(value.toStdString())}, {}, &state);
}

QStringList Shown(const RecordsTableModel& model)
{
    QStringList texts;
    for (int r = 0; r < model.rowCount(); ++r)
        texts << model.index(r, 1).data().toString();
    return texts;
}

QStringList Marked(const RecordsTableModel& model)
{
    QStringList texts;
    for (int r = 0; r < model.rowCount(); ++r)
        if (model.index(r, 1).data(Qt::BackgroundRole).isValid())
            texts << model.index(r, 1).data().toString();
    return texts;
}

} // namespace

class DeletedRowsViewTest : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QApplication::setQuitOnLastWindowClosed(false);
    }

    void deletedRowsFollowTheLiveOnesMarkedAlsoFilteredAndWhileArriving()
    {
        CVarnelStatic view;
        view.InsertColumn(0, u"_state");
        view.InsertColumn(1, u"a");
        RecordsTableModel model(view);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The live rows come and are taken over in two batches, then the deleted ones in two.
        AddRows(view, kLive, {"L0", "L1"});
        model.Refresh();
        AddRows(view, kLive, {"L2", "L3"});
        model.Refresh();
        view.StartDeletedRows();
        AddRows(view, kDeleted, {"D0"});
        model.Refresh();
        AddRows(view, kDeleted, {"D1", "D10"});
        model.Refresh();
        const QStringList all{"L0", "L3", "L2", "L1", "D0", "D1", "D10"};
        QCOMPARE(Shown(model), all);
        QCOMPARE(Marked(model), (QStringList{"D0", "D1", "D10"}));
        QCOMPARE(model.index(4, 0).data().toString(), QStringLiteral("deleted"));
        QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("live"));

        struct Case
        {
            QString filter;
            QStringList shown;
        };
        const Case cases[] = {{"0", {"L0", "D0", "D10"}},
                              {"1", {"L1", "D1", "D10"}},
                              {"deleted", {"D0", "D1", "D10"}},
                              {"L2", {"L2"}},
                              {"", all}};
        for (const Case& c : cases)
        {
            model.SetFilter(c.filter);
            while (model.HasPendingRows())
                model.Refresh();
            QCOMPARE(Shown(model), c.shown);
            QCOMPARE(Marked(model).size(), c.shown.filter(QStringLiteral("D")).size());
        }

        // Sorted by their state: equal values keep the list's order, the deleted rows' own among them.
        model.SortBy(0, Qt::AscendingOrder);
        QTRY_COMPARE(Shown(model), (QStringList{"D0", "D1", "D10", "L0", "L3", "L2", "L1"}));
        QCOMPARE(Marked(model), (QStringList{"D0", "D1", "D10"}));
        model.SortBy(-1, Qt::AscendingOrder);
        QCOMPARE(Shown(model), all);

        // Filtered while they arrive: the deleted matches still come after the live ones.
        view.DeleteAllItems();
        model.Refresh();
        model.SetFilter(QStringLiteral("1"));
        AddRows(view, kLive, {"L0", "L1"});
        model.Refresh();
        AddRows(view, kLive, {"L11"});
        view.StartDeletedRows();
        AddRows(view, kDeleted, {"D1"});
        while (model.HasPendingRows())
            model.Refresh();
        QCOMPARE(Shown(model), (QStringList{"L11", "L1", "D1"}));
    }

    void optionIsRememberedAndSetsTheProcessOption()
    {
        varnel::test::TempDir dir;
        QSettings stored(QString::fromStdString(dir.File("window.ini")), QSettings::IniFormat);
        {
            TestWindow first(&stored);
            QVERIFY(!first.window->m_pDeletedOption->isChecked());
            QVERIFY(!first.session->app.m_bRecoverDeleted);
            first.window->m_pDeletedOption->click();
            QVERIFY(first.session->app.m_bRecoverDeleted);
        }
        TestWindow second(&stored);
        QVERIFY(second.window->m_pDeletedOption->isChecked());
        QVERIFY(second.session->app.m_bRecoverDeleted);
        QVERIFY(second.window->m_pDeletedOption->isEnabled());
    }
};

QTEST_MAIN(DeletedRowsViewTest)
#include "DeletedRowsViewTest.moc"
