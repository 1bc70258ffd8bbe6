/*
 * Drives one command-line recovery run through the controller. RunRecover builds a CMainFrame on
 * scripted dialogs, an immediate UI thread, in-memory settings and a headless shell, passes the
 * options to the app, opens the source and waits for the scan. It then takes one branch: list,
 * page census, show, export or save. Each long step runs on the controller's worker and is
 * followed by WaitForWorker, which polls it and turns Ctrl-C or SIGTERM into a stop request. The
 * signal handler sets two flags: the wait loop consumes g_bInterrupted, while g_bStopped stays set
 * so later steps report the work as incomplete.
 */
#include "cli/RecoverCommand.h"

#include "cli/CliDialogs.h"
#include "cli/CliOutput.h"
#include "cli/ExportCommand.h"
#include "cli/PageCensusOutput.h"
#include "cli/Terminal.h"
#include "engine/v3/DeletedRowsShown.h"
#include "engine/v3/EnginePageCensus.h"
#include "platform/DesktopFolder.h"
#include "platform/Settings.h"
#include "platform/Shell.h"
#include "platform/TextConvert.h"
#include "platform/UiThread.h"
#include "process/CMainFrame.h"

#include <atomic>
#include <csignal>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <thread>
#include <unistd.h>

namespace varnel::cli {
namespace {

// Polling period of WaitForWorker, so a Ctrl-C is passed on to the worker within about 50 ms.
constexpr auto kPollInterval = std::chrono::milliseconds(50);

// Set by OnInterrupt and cleared by WaitForWorker once it has asked the worker to stop, so each
// signal leads to one stop request.
std::atomic<bool> g_bInterrupted{false};
// Once set, the run was asked to stop: whatever it was doing is not complete.
std::atomic<bool> g_bStopped{false};

// Only stores to the two atomics and resets the handler; the actual stop is left to the polling
// loop in WaitForWorker.
extern "C" void OnInterrupt(int signalNumber)
{
    g_bInterrupted = true;
    g_bStopped = true;
    std::signal(signalNumber, SIG_DFL); // a second Ctrl-C (or SIGTERM) ends the program at once
}

// Waits for the controller's worker; Ctrl-C or SIGTERM asks it to stop, as the Stop command does after
// Yes. True when it was asked to stop.
bool WaitForWorker(CMainFrame& frame, Terminal& terminal)
{
    bool stopped = false;
    while (frame.IsWorkerRunning())
    {
        // exchange reads and clears the flag in one step, so one signal calls StopRunningProcess
        // once rather than on every poll.
        if (g_bInterrupted.exchange(false))
        {
            terminal.Error("varnel-recover: stopping the running process...");
            frame.StopRunningProcess();
            stopped = true;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    // Called after the loop as well, so the caller reads the worker's results only after the
    // controller's own wait has returned.
    frame.WaitForWorker();
    return stopped;
}

// True when path names the source or a file SQLite keeps beside it (the output must never replace them).
bool IsSourceOrItsLog(const std::string& path, const std::string& source)
{
    namespace fs = std::filesystem;
    // Errors land in ec and are not checked: a path that cannot be resolved or compared simply
    // does not match.
    std::error_code ec;
    const fs::path target = fs::absolute(path, ec).lexically_normal();
    // The empty suffix covers the source itself; for a source "db.sqlite" the loop also checks
    // "db.sqlite-wal", "db.sqlite-journal" and "db.sqlite-shm".
    for (const char* suffix : {"", "-wal", "-journal", "-shm"})
    {
        const fs::path file = fs::absolute(source + suffix, ec).lexically_normal();
        // The lexical comparison catches a file that does not exist yet; equivalent also catches
        // the same existing file reached by another path.
        if (target == file || fs::equivalent(target, file, ec))
            return true;
    }
    return false;
}

std::string AbsolutePath(const std::string& path)
{
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    // When the path cannot be made absolute it is returned unchanged instead of failing the run.
    return ec ? path : absolute.lexically_normal().string();
}

std::string TrimBlanks(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    // Example: " t1\t" gives first 1 and last 2, so substr(1, 2) is "t1"; an all-blank text
    // returns an empty string.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Object items under one category item.
std::vector<HTREEITEM> ObjectsOf(const CXHtmlTree& tree, HTREEITEM category)
{
    // A null category item yields no objects instead of asking the tree for its children.
    return category ? tree.GetChildren(category) : std::vector<HTREEITEM>();
}

// The item labelled name under the given categories, in their order; exact labels first, then labels
// equal to name once surrounding blanks are ignored. 0 when there is none.
HTREEITEM FindObject(const CXHtmlTree& tree, const std::vector<HTREEITEM>& categories, const std::string& name)
{
    // Because trimmed is the outer loop, any exact label in any category wins over every
    // blank-insensitive match: with a table labelled "a " and a view labelled "a", the name "a"
    // finds the view.
    for (bool trimmed : {false, true})
        for (HTREEITEM category : categories)
            for (HTREEITEM item : ObjectsOf(tree, category))
            {
                const std::string label = Utf16ToUtf8(tree.GetItemText(item));
                if ((trimmed ? TrimBlanks(label) : label) == (trimmed ? TrimBlanks(name) : name))
                    return item;
            }
    return 0;
}

// Selects the named object as a click would, lets the controller preview it, then prints a table's
// records or the statement text of an index, view or trigger; an unknown name gives the usage exit
// code.
int ShowObject(CMainFrame& frame, Terminal& terminal, const std::string& name, bool withDeleted)
{
    CXHtmlTree& tree = *frame.m_pObjectsTree;
    const HTREEITEM item = FindObject(
        tree, {frame.m_hTablesItem, frame.m_hIndexesItem, frame.m_hViewsItem, frame.m_hTriggersItem}, name);
    if (!item)
    {
        terminal.Error("varnel-recover: no table, index, view or trigger named \"" + name + "\" was found");
        return kExitUsage;
    }
    tree.SelectItem(item); // as the click on its label does
    if (!frame.OnTreeItemPreview(item))
        return kExitNotOpened;
    WaitForWorker(frame, terminal);
    // The kind of object is told by its parent item: only children of the tables category print
    // records.
    if (tree.GetParentItem(item) == frame.m_hTablesItem)
    {
        // With --deleted the preview itself adds the _state column and the carved rows.
        if (withDeleted && !CarvesDeletedRows(frame.m_pEngine.get()))
            terminal.Note("varnel-recover: deleted records are carved from SQLite 3 files only");
        PrintRecords(*frame.m_pView, std::cout);
    }
    else
        std::cout << Utf16ToUtf8(frame.m_pView->StatementText()) << '\n';
    return kExitDone;
}

// Ticks every object, or with a table list every index, view and trigger and only those tables.
// False (and nothing ticked) when a listed table does not exist.
bool TickObjects(CMainFrame& frame, Terminal& terminal, const std::vector<std::string>& tables)
{
    CXHtmlTree& tree = *frame.m_pObjectsTree;
    std::set<HTREEITEM> keep;
    bool allFound = true;
    // Every name is looked up before any tick changes, so all missing tables are reported together
    // and the tree's ticks are left untouched.
    for (const std::string& name : tables)
    {
        const HTREEITEM item = FindObject(tree, {frame.m_hTablesItem}, name);
        if (!item)
        {
            terminal.Error("varnel-recover: no table named \"" + name + "\" was found");
            allFound = false;
        }
        keep.insert(item);
    }
    if (!allFound)
        return false;
    // Starts with the root ticked; with a table list it then unticks only the table items not
    // named, so indexes, views and triggers keep their tick.
    tree.SetCheck(tree.GetRootItem(), true);
    if (!tables.empty())
        for (HTREEITEM item : ObjectsOf(tree, frame.m_hTablesItem))
            if (!keep.count(item))
                tree.SetCheck(item, false);
    return true;
}

// The JSON report; false (with the reason printed) when it cannot be written.
bool WriteReportFile(const DamageReport& report, const std::string& path, Terminal& terminal)
{
    // trunc replaces an existing report file, and binary writes the JSON bytes without newline
    // translation.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << ReportJson(report);
    out.close();
    // Testing the stream after close covers failures to open, write and flush alike.
    if (out)
        return true;
    terminal.Error("varnel-recover: the report " + path + " cannot be written: " + std::strerror(errno));
    return false;
}

// Counts and prints the scanned objects, applies the table selection, refuses an empty or stopped
// run, then runs the controller's save on the worker and accepts it only when the controller
// reports success, the repaired file exists and no stop was requested.
int Save(CMainFrame& frame, Terminal& terminal, const CliOptions& options)
{
    const CXHtmlTree& tree = *frame.m_pObjectsTree;
    const std::size_t tables = ObjectsOf(tree, frame.m_hTablesItem).size();
    const std::size_t objects = tables + ObjectsOf(tree, frame.m_hIndexesItem).size() +
                                ObjectsOf(tree, frame.m_hViewsItem).size() +
                                ObjectsOf(tree, frame.m_hTriggersItem).size();
    std::cout << "Found " << tables << " tables, " << ObjectsOf(tree, frame.m_hIndexesItem).size() << " indexes, "
              << ObjectsOf(tree, frame.m_hViewsItem).size() << " views, "
              << ObjectsOf(tree, frame.m_hTriggersItem).size() << " triggers." << std::endl;
    if (!TickObjects(frame, terminal, options.tables))
        return kExitUsage;

    // A scan with no objects still goes on to save when the engine holds rows outside any table; a
    // null engine counts as holding none.
    if (objects == 0 && !(frame.m_pEngine && frame.m_pEngine->HasRowsOutsideTables()))
    {
        terminal.Error("varnel-recover: nothing to write: the scan found no objects");
        return kExitNotOpened;
    }
    // A stop requested after the scan had already returned still keeps the save from starting.
    if (g_bStopped)
    {
        terminal.Error("varnel-recover: stopped; the repaired database was not written");
        return kExitNotOpened;
    }
    // Taken before OnSave because this is the path checked for the written file afterwards.
    const std::string repaired = frame.RepairedPathUtf8();
    if (!frame.OnSave())
        return kExitNotOpened;
    WaitForWorker(frame, terminal);
    std::error_code ec;
    // A failing existence check leaves written false, so it counts as nothing written.
    const bool written = std::filesystem::exists(repaired, ec);
    if (frame.LastSaveResult() && written && !g_bStopped)
    {
        std::cout << "Repaired database: " << repaired << '\n';
        PrintSaveSummary(frame.m_vSaveSummary, std::cout);
        PrintReportVerdict(frame.m_lastReport, std::cout);
        // A report that cannot be written turns an otherwise complete save into a failure exit.
        if (!options.reportFile.empty() && !WriteReportFile(frame.m_lastReport, options.reportFile, terminal))
            return kExitNotOpened;
        return kExitDone;
    }
    // The reason is chosen in order: a stop first, then the controller's own error text, then a
    // generic message.
    if (frame.m_bSaveStopped || g_bStopped)
        terminal.Error("varnel-recover: stopped; the repaired database was not written");
    else if (!frame.m_strSaveError.empty())
        terminal.Error("varnel-recover: " + frame.m_strSaveError);
    else
        terminal.Error("varnel-recover: the repaired database was not written");
    return kExitNotOpened;
}

} // namespace

int RunRecover(const CliOptions& options)
{
    // The progress bar is shown only when stderr is a terminal, and questions can be asked only
    // when stdin is one.
    Terminal terminal(options.quiet, ::isatty(STDERR_FILENO) == 1, ::isatty(STDIN_FILENO) == 1);
    CVarnelTolvaneProjApp app;
    CliDialogs dialogs(terminal, app, options.yes);
    DirectUiThread uiThread;
    MemorySettingsStore settings;
    HeadlessShell shell;
    // An empty log folder is passed on empty; the message below then names the desktop folder.
    const std::string logDir = options.logDir.empty() ? std::string() : AbsolutePath(options.logDir);
    CMainFrame frame(app, PlatformServices{dialogs, uiThread, settings, shell, logDir});

    frame.CreateLogFile();
    // A missing log file is reported but does not end the run.
    if (frame.LogPath().empty())
        terminal.Error("varnel-recover: cannot create the log file in " +
                       (options.logDir.empty() ? std::string("the desktop folder") : options.logDir));
    // The observer captures terminal and frame by reference and is removed again in the cleanup
    // below, before either goes out of scope.
    const int progressObserver = frame.m_wndProgress.AddObserver([&] {
        terminal.Progress(frame.m_wndProgress.Pos(), frame.m_wndProgress.Upper(), frame.m_wndProgress.Visible());
    });
    // Installed before the open, so an interrupt during detection or the scan already reaches
    // WaitForWorker.
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    // Digests of the source and the integrity check read whole files: only when a report is asked for.
    frame.m_bFullReport = !options.reportFile.empty();
    if (!options.output.empty())
    {
        // The output is compared with the source and with any explicit WAL or journal, each
        // together with its own sibling suffixes, and refused before anything is opened.
        if (IsSourceOrItsLog(options.output, options.file) ||
            (!options.walPath.empty() && IsSourceOrItsLog(options.output, options.walPath)) ||
            (!options.journalPath.empty() && IsSourceOrItsLog(options.output, options.journalPath)))
        {
            terminal.Error("varnel-recover: the output " + options.output +
                           " names the source file or a file beside it that belongs to it; choose another");
            frame.CloseLogFile();
            return kExitUsage;
        }
        frame.m_strOutputPathUtf8 = AbsolutePath(options.output);
    }

    app.m_strWalPath = options.walPath.empty() ? std::string() : AbsolutePath(options.walPath);
    app.m_strJournalPath = options.journalPath.empty() ? std::string() : AbsolutePath(options.journalPath);
    app.m_bIgnoreWal = options.noWal;
    app.m_bIgnoreJournal = options.noJournal;
    app.m_bRecoverDeleted = options.deleted;
    // Any other format value leaves detection free; the encoding maps utf-8, utf-16le and utf-16be
    // to 1, 2 and 3, and anything else to 0.
    app.m_nForcedFormat = options.format == 3   ? SourceFormat::Sqlite3
                          : options.format == 2 ? SourceFormat::Sqlite2
                                                : SourceFormat::Unknown;
    app.m_nForcedEncoding = options.encoding == "utf-8"      ? 1
                            : options.encoding == "utf-16le" ? 2
                            : options.encoding == "utf-16be" ? 3
                                                             : 0;
    app.m_nForcedPageSize = options.pageSize;

    // The lambda lets each branch return its exit code while the cleanup after it runs on every
    // path.
    const int code = [&] {
        dialogs.ScriptOpenFile(AbsolutePath(options.file));
        frame.OnOpen();
        // A failed detection returns at once, without waiting for a worker.
        if (dialogs.DetectionFailed())
            return kExitNotOpened;
        WaitForWorker(frame, terminal);
        if (!frame.m_strCompanionSummary.empty())
            terminal.Note(Utf16ToUtf8(frame.m_strCompanionSummary));
        if (!frame.m_pEngine)
            return kExitNotOpened; // the scan could not read the file (its message is printed)
        if (g_bStopped)
        {
            terminal.Error("varnel-recover: stopped");
            return kExitNotOpened;
        }

        // The branches are tried in order list, pages, show, export and save; the first option
        // present decides the run.
        if (options.list)
        {
            PrintTree(*frame.m_pObjectsTree, std::cout);
            return kExitDone;
        }
        if (options.pages)
        {
            const v3::PageCensus* census = v3::PageCensusOf(frame.m_pEngine.get());
            if (!census)
            {
                terminal.Error("varnel-recover: no page census: the file was not read as a SQLite 3 database");
                return kExitNotOpened;
            }
            PrintPageCensus(*census, std::cout);
            return kExitDone;
        }
        if (options.hasShow)
            return ShowObject(frame, terminal, options.show, options.deleted);
        if (options.HasExport())
            return RunExport(frame, terminal, options,
                             {[&] { return TickObjects(frame, terminal, options.tables); },
                              [&] { return WaitForWorker(frame, terminal); }});
        return Save(frame, terminal, options);
    }();

    // Cleanup order: flush stdout, detach the progress observer, erase any bar still on the line,
    // then close the log.
    std::cout.flush();
    frame.m_wndProgress.RemoveObserver(progressObserver);
    terminal.Progress(0, 0, false);
    frame.CloseLogFile();
    if (!frame.LogPath().empty())
    {
        // The log path goes to stdout only after a successful save; otherwise it is a note on
        // stderr, hidden by --quiet, so stdout holds only the listed, shown or SQL output.
        if (options.list || options.pages || options.hasShow || options.SqlToStdout() || code != kExitDone)
            terminal.Note("Log file: " + frame.LogPath());
        else
            std::cout << "Log file: " << frame.LogPath() << std::endl;
    }
    return code;
}

} // namespace varnel::cli
