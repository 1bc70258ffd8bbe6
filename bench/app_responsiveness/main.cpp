// Measures how long the GUI event loop of the main window is ever blocked while a table of many rows is
// previewed. A heartbeat timer fires every few milliseconds on the GUI thread; the longest gap between
// two beats, less the beat interval, is the longest stall. Meanwhile the list is scrolled to its end
// repeatedly, so painting of the growing list is part of the measurement. The table is previewed twice:
// the second preview first empties the list of all its rows, as a click on the next item does. Then
// the list is sorted by its second column and put back into its own order.
//
// On a busy machine the heartbeat also counts time in which the scheduler gave the GUI thread no core.
// So every event handled on the GUI thread is timed as well, in the thread's own CPU time: the longest
// handler is the stall that the application itself causes, whatever else runs on the machine.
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
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sys/resource.h>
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

double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Times the thread blocked itself (lock, I/O) / was preempted for another thread, so far.
std::pair<long, long> ThreadSwitches()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return {usage.ru_nvcsw, usage.ru_nivcsw};
}

// A field of /proc/self/status in MB (its values are in kB).
double StatusMb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.compare(0, key.size(), key) == 0)
            return std::stod(line.substr(key.size())) / 1024.0;
    return 0;
}

// Times every outermost event delivery on the GUI thread (CPU time of the thread).
class TimingApplication : public QApplication
{
public:
    using QApplication::QApplication;
    double worstHandlerMs = 0;   // CPU time
    QString worstHandler;
    qint64 worstHandlerWallMs = 0; // wall time (includes waiting for a lock or for a core)
    QString worstWallHandler;
    void ResetWorst()
    {
        worstHandlerMs = 0;
        worstHandler.clear();
        worstHandlerWallMs = 0;
        worstWallHandler.clear();
    }

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (m_nDepth > 0 || QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        // Taken before delivery: the receiver may be gone afterwards (a deferred delete).
        const char* receiverClass = receiver->metaObject()->className();
        const int type = event->type();
        ++m_nDepth;
        const double start = ThreadCpuMs();
        QElapsedTimer wall;
        wall.start();
        const auto switchesBefore = ThreadSwitches();
        const bool result = QApplication::notify(receiver, event);
        const auto switchesAfter = ThreadSwitches();
        const double spent = ThreadCpuMs() - start;
        const qint64 wallSpent = wall.elapsed();
        --m_nDepth;
        if (wallSpent > worstHandlerWallMs)
        {
            worstHandlerWallMs = wallSpent;
            worstWallHandler = QStringLiteral("event %1 to %2; the thread blocked %3 times, was preempted %4 times")
                                   .arg(type)
                                   .arg(QString::fromLatin1(receiverClass))
                                   .arg(switchesAfter.first - switchesBefore.first)
                                   .arg(switchesAfter.second - switchesBefore.second);
        }
        if (spent > worstHandlerMs)
        {
            worstHandlerMs = spent;
            worstHandler = QStringLiteral("event %1 to %2").arg(type).arg(QString::fromLatin1(receiverClass));
        }
        return result;
    }

private:
    int m_nDepth = 0;
};

} // namespace

int main(int argc, char** argv)
{
    TimingApplication application(argc, argv);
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

    // A filter typed before a preview is cleared when the list restarts; the bench types it again then.
    if (!filter.isEmpty())
        QObject::connect(&model, &RecordsTableModel::ListRestarted, &window,
                         [&window, filter] { window.m_pRecords->FilterBox()->setText(filter); });
    Heartbeat heart;
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&beat, &QTimer::timeout, [&heart] { heart.Beat(); });
    QTimer scroll;
    QObject::connect(&scroll, &QTimer::timeout, [&window] { window.m_pRecords->Table()->scrollToBottom(); });

    HTREEITEM table = 0;
    if (synthetic)
    {
        frame.m_pView->InsertColumn(0, u"id");
        frame.m_pView->InsertColumn(1, u"name");
        frame.m_pView->InsertColumn(2, u"qty");
        frame.m_pView->InsertColumn(3, u"price");
        frame.m_pView->ShowList(true);
        frame.m_pView->ShowText(false);
    }
    else
    {
        const CXHtmlTree& tree = *frame.m_pObjectsTree;
        for (HTREEITEM category : tree.GetChildren(tree.GetRootItem()))
            if (tree.GetItemData(category) == kItemTables && !tree.GetChildren(category).empty())
                table = tree.GetChildren(category).front();
        if (table == 0)
        {
            std::fprintf(stderr, "the scan found no table (is the SQLite 3 engine built in?)\n");
            return 1;
        }
    }

    // Two previews of the table: the first fills an empty list, the second first empties the full one.
    std::thread producer;
    const char* phases[] = {"first preview", "second preview (list of all rows emptied first)"};
    std::printf("mode: %s%s\n", synthetic ? "synthetic producer" : "real preview",
                filter.isEmpty() ? "" : ", filtered");
    qint64 worstOverall = 0;
    double worstHandlerOverall = 0;
    for (const char* phase : phases)
    {
        if (synthetic)
        {
            if (producer.joinable())
                producer.join();
            producer = std::thread([&frame, rows] {
                frame.m_pView->DeleteAllItems();
                for (long i = 0; i < rows; ++i)
                    frame.m_pView->AppendRecoveredRow({RecoveredValue::Integer(i),
                                                       RecoveredValue::Text("customer name " + std::to_string(i)),
                                                       RecoveredValue::Integer(i % 977), RecoveredValue::Real(i * 0.25)});
            });
        }
        QElapsedTimer total;
        total.start();
        heart.clock.start();
        heart.last = 0;
        heart.worst = 0;
        application.ResetWorst();
        if (!synthetic) // on the GUI thread, as a click's request, and timed as one
            QTimer::singleShot(0, &window, [&frame, table] { frame.OnTreeItemPreview(table); });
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
        heart.Beat();
        beat.stop();
        scroll.stop();
        const qint64 stall = std::max<qint64>(0, heart.worst - kBeatMs);
        worstOverall = std::max(worstOverall, stall);
        worstHandlerOverall = std::max(worstHandlerOverall, application.worstHandlerMs);
        std::printf("%s: rows shown %d of %zu, time to show them %.2f s, longest event-loop stall %lld ms, "
                    "longest GUI-thread handler %.1f ms CPU (%s), %lld ms wall (%s)\n",
                    phase, model.rowCount(), frame.m_pView->GetItemCount(), total.elapsed() / 1000.0,
                    static_cast<long long>(stall), application.worstHandlerMs, qPrintable(application.worstHandler),
                    static_cast<long long>(application.worstHandlerWallMs), qPrintable(application.worstWallHandler));
    }
    if (producer.joinable())
        producer.join();

    // A click on the second heading (sorted on a thread of its own), and back to the list's order.
    const std::pair<const char*, int> sorts[] = {{"sort by the second column", 1}, {"back to the list's order", -1}};
    for (const auto& [phase, column] : sorts)
    {
        QElapsedTimer total;
        total.start();
        heart.clock.start();
        heart.last = 0;
        heart.worst = 0;
        application.ResetWorst();
        QTimer::singleShot(0, &window, [&model, column = column] { model.SortBy(column, Qt::AscendingOrder); });
        beat.start(kBeatMs);
        QTimer done;
        QObject::connect(&done, &QTimer::timeout, [&] {
            if (!model.HasPendingWork())
                QCoreApplication::exit(0);
        });
        done.start(20);
        application.exec();
        heart.Beat();
        beat.stop();
        const qint64 stall = std::max<qint64>(0, heart.worst - kBeatMs);
        worstOverall = std::max(worstOverall, stall);
        worstHandlerOverall = std::max(worstHandlerOverall, application.worstHandlerMs);
        std::printf("%s: %.2f s, longest event-loop stall %lld ms, longest GUI-thread handler %.1f ms CPU (%s)\n",
                    phase, total.elapsed() / 1000.0, static_cast<long long>(stall), application.worstHandlerMs,
                    qPrintable(application.worstHandler));
    }
    std::printf("longest event-loop stall: %lld ms (heartbeat every %d ms); longest GUI-thread handler: %.1f ms CPU\n",
                static_cast<long long>(worstOverall), kBeatMs, worstHandlerOverall);
    // What the window holds: the peak, and now with one list of rows (the second preview's) in it.
    std::printf("memory: peak resident %.0f MB, resident now %.0f MB (anonymous %.0f MB), rows held %.0f MB\n",
                StatusMb("VmHWM"), StatusMb("VmRSS"), StatusMb("RssAnon"),
                static_cast<double>(frame.m_pView->BytesHeld()) / (1024.0 * 1024.0));
    return 0;
}
