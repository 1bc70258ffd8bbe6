// Measures how long the GUI event loop of the main window is ever blocked while a table of many rows is
// previewed. A heartbeat timer fires every few milliseconds on the GUI thread; the longest gap between
// two beats, less the beat interval, is the longest stall. Meanwhile the list is scrolled to its end
// repeatedly, so painting of the growing list is part of the measurement.
//
//   bench_app_responsiveness [rows] [--synthetic] [--filter TEXT]
//
// Default: a SQLite 3 file with `rows` rows (1,000,000) is made, opened and its table previewed through
// the real engine. --synthetic feeds the rows straight into the records model from a worker thread
// (the fastest possible producer), measuring the window alone. --filter keeps a filter on the list
// while the rows arrive.
#include "app/MainWindow.h"
#include "app/ObjectsTreeModel.h"
#include "app/RecordsTableModel.h"
#include "app/RecordsView.h"
#include "app/ScriptedRun.h"
#include "platform/Settings.h"
#include "platform/Shell.h"
#include "platform/TextConvert.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QTimer>
#include <cstdio>
#include <sqlite3.h>
#include <thread>

using namespace varnel;
using namespace varnel::app;

namespace {

constexpr int kBeatMs = 5;
constexpr int kScrollMs = 100;

bool MakeDatabase(const QString& path, long rows)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK)
        return false;
    sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN;"
                     "CREATE TABLE big(id INTEGER PRIMARY KEY, name TEXT, qty INTEGER, price REAL);",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO big(name, qty, price) VALUES(?, ?, ?)", -1, &insert, nullptr);
    for (long i = 0; i < rows; ++i)
    {
        const std::string name = "customer name " + std::to_string(i);
        sqlite3_bind_text(insert, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 2, i % 977);
        sqlite3_bind_double(insert, 3, static_cast<double>(i) * 0.25);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    const bool ok = sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

struct Heartbeat
{
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 worst = 0;
    void Beat()
    {
        const qint64 now = clock.elapsed();
        worst = std::max(worst, now - last);
        last = now;
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    long rows = 1000000;
    bool synthetic = false;
    QString filter;
    for (int i = 1; i < argc; ++i)
    {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == "--synthetic")
            synthetic = true;
        else if (arg == "--filter" && i + 1 < argc)
            filter = QString::fromLocal8Bit(argv[++i]);
        else
            rows = arg.toLong();
    }

    QTemporaryDir dir;
    const QString dbPath = dir.filePath("big.db");
    if (!synthetic)
    {
        std::fprintf(stderr, "making %ld rows...\n", rows);
        if (!MakeDatabase(dbPath, rows))
            return 1;
    }

    AutoAnsweringDialogs dialogs(dbPath);
    MemorySettingsStore settings;
    HeadlessShell shell;
    DesktopSession session(dialogs, settings, shell, dir.path().toStdString());
    MainWindow window(session);
    window.resize(1280, 800);
    window.show();
    CMainFrame& frame = window.Frame();
    RecordsTableModel& model = *window.m_pRecords->Model();

    if (!synthetic)
    {
        window.m_pActOpen->trigger();
        while (frame.IsProcessRunning() || frame.IsWorkerRunning())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        window.RefreshNow();
    }

    window.m_pRecords->FilterBox()->setText(filter);
    Heartbeat heart;
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&beat, &QTimer::timeout, [&heart] { heart.Beat(); });
    QTimer scroll;
    QObject::connect(&scroll, &QTimer::timeout, [&window] { window.m_pRecords->Table()->scrollToBottom(); });

    std::thread producer;
    QElapsedTimer total;
    if (synthetic)
    {
        frame.m_pView->InsertColumn(0, u"id");
        frame.m_pView->InsertColumn(1, u"name");
        frame.m_pView->InsertColumn(2, u"qty");
        frame.m_pView->InsertColumn(3, u"price");
        frame.m_pView->ShowList(true);
        frame.m_pView->ShowText(false);
        producer = std::thread([&frame, rows] {
            for (long i = 0; i < rows; ++i)
                frame.m_pView->AppendRow({ToU16(i), u"customer name " + ToU16(i), ToU16(i % 977), ToU16(i / 4)});
        });
    }
    else
    {
        const CXHtmlTree& tree = *frame.m_pObjectsTree;
        HTREEITEM table = 0;
        for (HTREEITEM category : tree.GetChildren(tree.GetRootItem()))
            if (tree.GetItemData(category) == kItemTables && !tree.GetChildren(category).empty())
                table = tree.GetChildren(category).front();
        if (table == 0)
        {
            std::fprintf(stderr, "the scan found no table (is the SQLite 3 engine built in?)\n");
            return 1;
        }
        frame.OnTreeItemPreview(table);
    }
    total.start();
    heart.clock.start();
    beat.start(kBeatMs);
    scroll.start(kScrollMs);

    // Until every row is in the list (and the worker has ended).
    QTimer done;
    QObject::connect(&done, &QTimer::timeout, [&] {
        const bool working = synthetic ? frame.m_pView->GetItemCount() < static_cast<std::size_t>(rows)
                                       : (frame.IsProcessRunning() || frame.IsWorkerRunning());
        if (!working && !model.HasPendingWork() &&
            (!filter.isEmpty() || model.rowCount() == static_cast<int>(frame.m_pView->GetItemCount())))
            QCoreApplication::exit(0);
    });
    done.start(20);
    application.exec();
    if (producer.joinable())
        producer.join();

    std::printf("mode: %s%s\nrows shown: %d\ntime to show all rows: %.2f s\nlongest event-loop stall: %lld ms "
                "(heartbeat every %d ms; longest gap between beats %lld ms)\n",
                synthetic ? "synthetic producer" : "real preview", filter.isEmpty() ? "" : ", filtered",
                model.rowCount(), total.elapsed() / 1000.0,
                static_cast<long long>(std::max<qint64>(0, heart.worst - kBeatMs)), kBeatMs,
                static_cast<long long>(heart.worst));
    return 0;
}
