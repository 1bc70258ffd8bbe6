/*
 * Drives the main window through a fixed sequence on its own event loop. After a short settle it
 * triggers the open action and polls until neither the process nor the worker runs. It then saves
 * a picture of the objects tree, ticks and previews a table, and waits again. Next it pictures the
 * records, one chosen cell, and the page map with one page's bytes, then closes the window. Each
 * stage is a callback handed to WhenIdle, so the order holds only through the nesting of these
 * lambdas. AutoAnsweringDialogs keeps any step from waiting on a user: the file choice returns the
 * given path, questions get Yes, other dialogs are rejected.
 */
#include "app/ScriptedRun.h"

#include "app/FileSettingsDialog.h"
#include "app/MainWindow.h"
#include "app/ObjectsTreeModel.h"
#include "app/ObjectsTreeView.h"
#include "app/PageMapPane.h"
#include "app/PageMapView.h"
#include "app/PageViewer.h"
#include "app/RecordsTableModel.h"
#include "app/RecordsView.h"

#include <QCoreApplication>
#include <QDockWidget>
#include <QDir>
#include <QPushButton>
#include <QTimer>
#include <QTextStream>
#include <functional>

namespace varnel::app {

namespace {

// Interval between checks of whether work still runs; together with kSettleMs, a step starts
// between 400 and about 500 ms after the work ends.
constexpr int kPollMs = 100;
constexpr int kSettleMs = 400; // lets the coalesced views catch up before a picture

// One line per call on standard error, with a fixed prefix; Qt::endl flushes it at once.
void Log(const QString& text) { QTextStream(stderr) << "varnel-recovery: " << text << Qt::endl; }

// Calls next once no process runs any more.
void WhenIdle(MainWindow& window, std::function<void()> next)
{
    // The timer is parented to the window, so it goes with the window if the run ends early;
    // otherwise it removes itself once idle is seen.
    auto* timer = new QTimer(&window);
    QObject::connect(timer, &QTimer::timeout, &window, [&window, timer, next] {
        // Either kind of running work keeps the poll going; next is called only after both have
        // stopped.
        if (window.Frame().IsProcessRunning() || window.Frame().IsWorkerRunning())
            return;
        // deleteLater rather than delete, because this lambda runs inside the timer's own timeout
        // signal.
        timer->deleteLater();
        // After the settle pause, RefreshNow brings the coalesced views up to date, so the picture
        // taken by next shows the final state.
        QTimer::singleShot(kSettleMs, &window, [&window, next] {
            window.RefreshNow();
            next();
        });
    });
    timer->start(kPollMs);
}

void Save(MainWindow& window, const ScriptedRunOptions& options, const QString& name)
{
    // The name is joined to screenshotDir, which StartScriptedRun has already created.
    const QString path = QDir(options.screenshotDir).filePath(name);
    // grab renders the whole main window; the image format follows the .png suffix. A failure is
    // only logged and the run goes on.
    if (window.grab().save(path))
        Log(QStringLiteral("saved ") + path);
    else
        Log(QStringLiteral("could not save ") + path);
}

// Returns the first child of the category tagged kItemTables whose label equals name, both sides
// trimmed; an empty name matches the first table. Returns 0 when there is no such category or no
// match, which StartScriptedRun treats as failure.
HTREEITEM FindTable(CXHtmlTree& tree, const QString& name)
{
    for (HTREEITEM category : tree.GetChildren(tree.GetRootItem()))
        if (tree.GetItemData(category) == kItemTables)
            for (HTREEITEM item : tree.GetChildren(category))
                // Labels keep the blanks written around the name in the statement.
                if (name.isEmpty() || QString::fromStdU16String(tree.GetItemText(item)).trimmed() == name.trimmed())
                    return item;
    return 0;
}

// Makes the cell with the most to show current (a blob before the longest text), for the viewer's picture.
void SelectTellingCell(MainWindow& window)
{
    RecordsTableModel& model = *window.m_pRecords->Model();
    // Only the first 200 rows are scored, which bounds the work on a large table.
    constexpr int kRowsLookedAt = 200;
    QModelIndex best;
    std::size_t bestScore = 0;
    for (int r = 0; r < std::min(model.rowCount(), kRowsLookedAt); ++r)
        for (int c = 0; c < model.TableColumnCount(); ++c)
        {
            const RecoveredValue value = model.Value(model.index(r, c));
            // Blobs are lifted by a million so they outrank ordinary text. A 10-byte blob scores
            // 1000010, beating a 5000-byte text at 5000; only a text over a million bytes could
            // beat it.
            const std::size_t score = value.kind == RecoveredValue::Kind::Blob ? 1000000 + value.bytes.size()
                                                                               : value.bytes.size();
            // The first cell is always taken, so best is valid whenever the table has any cell.
            // Later cells must score strictly higher, so ties keep the earliest cell in row order.
            if (!best.isValid() || score > bestScore)
            {
                best = model.index(r, c);
                bestScore = score;
            }
        }
    // The cell pane is shown even when nothing gets selected, so the picture always includes it.
    window.m_pCellPane->show();
    if (best.isValid())
    {
        // Making the index current is what feeds the cell viewer; scrollTo keeps it visible for
        // the picture.
        window.m_pRecords->Table()->setCurrentIndex(best);
        window.m_pRecords->Table()->scrollTo(best);
    }
}

// The page that tells most about the file: an orphaned one (a table leaf no tree reaches), else a table
// page behind the schema's.
std::uint64_t TellingPage(const PageMapModel& map)
{
    // Orphaned pages are searched across the whole file first, then table pages, and page 1 is
    // skipped in both passes. For example, with a Table page at 3 and an Orphaned page at 5, page
    // 5 is returned. Falls back to 1, or to 0 for an empty map.
    for (PageKind kind : {PageKind::Orphaned, PageKind::Table})
        for (std::uint64_t page = 2; page <= map.PageCount(); ++page)
            if (map.Kind(page) == kind)
                return page;
    return map.PageCount() > 0 ? 1 : 0;
}

// The page map pane in front, a page's bytes in their window beside it.
void SavePageMapPictures(MainWindow& window, const ScriptedRunOptions& options)
{
    // Triggering the action and then processing events lets the pane build its view before the map
    // is read.
    window.m_pActPageMap->trigger();
    QCoreApplication::processEvents();
    const PageMapModel* map = window.m_pPageMap->View()->Map();
    // Without a map both page pictures are skipped, but the rest of the run continues.
    if (!map)
    {
        Log(QStringLiteral("no page map"));
        return;
    }
    // Opens the chosen page's bytes in their own window; m_pPageViewer is checked afterwards for
    // the second picture.
    window.ShowPageBytes(TellingPage(*map));
    QCoreApplication::processEvents();
    Save(window, options, QStringLiteral("screenshot-page-map.png"));
    if (window.m_pPageViewer)
    {
        const QString path = QDir(options.screenshotDir).filePath(QStringLiteral("screenshot-page-viewer.png"));
        Log((window.m_pPageViewer->grab().save(path) ? QStringLiteral("saved ") : QStringLiteral("could not save ")) + path);
        // The page window is grabbed on its own, apart from the main window, and closed right
        // after its picture.
        window.m_pPageViewer->close();
    }
}

} // namespace

// Each box is logged as [caption] text. Yes/No questions get Yes and every other set of buttons
// gets Ok, so no box waits.
MsgResult AutoAnsweringDialogs::PresentMessage(const MessageBoxRequest& request)
{
    Log(QStringLiteral("[%1] %2").arg(QString::fromStdU16String(request.caption),
                                       QString::fromStdU16String(request.text)));
    return request.buttons == MsgButtons::YesNo ? MsgResult::Yes : MsgResult::Ok;
}

// Presses Browse and then OK as a user would; returns true only when the dialog ended as Accepted.
bool AutoAnsweringDialogs::PresentFileSettings(FileSettingsDialog& dialog)
{
    dialog.m_pBrowseButton->click();
    dialog.m_pOkButton->click();
    return dialog.result() == QDialog::Accepted;
}

// Any other dialog is refused at once.
int AutoAnsweringDialogs::PresentDialog(QDialog&) { return QDialog::Rejected; }

void StartScriptedRun(MainWindow& window, const ScriptedRunOptions& options)
{
    // Created up front so that every Save in the run can write into it.
    QDir().mkpath(options.screenshotDir);
    // The first step waits kSettleMs so that the shown window has settled before the open action
    // runs.
    QTimer::singleShot(kSettleMs, &window, [&window, options] {
        window.m_pActOpen->trigger();
        // The next step runs only once WhenIdle sees that no process or worker is running.
        WhenIdle(window, [&window, options] {
            CXHtmlTree& tree = *window.Frame().m_pObjectsTree;
            window.m_pTreeView->expandAll();
            Save(window, options, QStringLiteral("screenshot-objects.png"));
            // Without a table to preview, the run ends with exit code 1 before any records picture
            // is taken.
            const HTREEITEM table = FindTable(tree, options.tableName);
            if (table == 0)
            {
                Log(QStringLiteral("no table to preview"));
                QCoreApplication::exit(1);
                return;
            }
            // The table is ticked as well as previewed, and the command states are refreshed to
            // match.
            tree.SetCheck(table, true);
            window.Frame().OnTreeItemPreview(table);
            window.UpdateCommandStates();
            // The preview's own work is waited out in the same way before the records pictures.
            WhenIdle(window, [&window, options] {
                window.m_pTreeView->expandAll();
                Save(window, options, QStringLiteral("screenshot-records.png"));
                SelectTellingCell(window);
                // Events are processed so the cell viewer shows the new current index before the
                // grab.
                QCoreApplication::processEvents();
                Save(window, options, QStringLiteral("screenshot-cell-viewer.png"));
                SavePageMapPictures(window, options);
                // Ends the way a user does: closing the window asks, shuts down and tells the log path;
                // the application then ends on its own with exit code 0.
                if (!window.close())
                    QCoreApplication::exit(1);
            });
        });
    });
}

} // namespace varnel::app
