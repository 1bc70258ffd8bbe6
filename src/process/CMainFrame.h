#pragma once
// The platform-neutral host of one recovery process: process state, the host operations the engines
// call (log, caption, progress, message boxes, the tree and records models), and the Open / scan /
// preview / stop / save flows, each run on one worker thread at a time. Front ends (CLI, desktop)
// build one CMainFrame, render its models and forward user commands to it.
#include "engine/DamageReport.h"
#include "engine/EngineEvents.h"
#include "engine/SaveSummary.h"
#include "engine/sqlite_base.h"
#include "platform/Services.h"
#include "process/CVarnelTolvaneProjApp.h"
#include "process/LogFile.h"
#include "reader/Reader.h"
#include "ui/CVarnelStatic.h"
#include "ui/CXHtmlTree.h"
#include "ui/StatusModels.h"
#include "ui/TableDamage.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace varnel {

inline constexpr unsigned WM_PROGRESS_POS = 1029;   // WM_USER + 5
inline constexpr unsigned WM_PROGRESS_RANGE = 1030; // WM_USER + 6
inline constexpr unsigned WM_TREE_ITEM_PREVIEW = 1174; // WM_USER + 150

// Item data of the tree's fixed items.
inline constexpr std::intptr_t kItemRoot = -1;
inline constexpr std::intptr_t kItemTables = -2;
inline constexpr std::intptr_t kItemIndexes = -3;
inline constexpr std::intptr_t kItemViews = -4;
inline constexpr std::intptr_t kItemTriggers = -5;

class CMainFrame : public EngineEvents
{
public:
    CMainFrame(CVarnelTolvaneProjApp& app, PlatformServices services);
    ~CMainFrame() override; // stops and joins a running worker
    CMainFrame(const CMainFrame&) = delete;
    CMainFrame& operator=(const CMainFrame&) = delete;

    // ---- start-up and close ----
    // Creates the log file in the log folder (services.logFolder, else the desktop folder).
    void CreateLogFile();
    void CloseLogFile();
    const std::string& LogPath() const { return m_logFile.Path(); }

    // ---- user commands (UI thread) ----
    bool OnOpen();                    // file settings dialog, reset, scan worker; false when none started
    bool OnTreeItemPreview(HTREEITEM item); // preview request; false when refused
    void OnStop();                    // asks, then requests the running worker to stop
    bool OnSave();                    // starts the save worker; false when refused
    bool OnSaveAs();                  // asks where, then saves there; false when cancelled or refused
    bool IsProcessRunning() const { return m_app.m_nProcessRunning.load() != ProcessState::Idle; }
    // Asks the worker, if any, to leave its loops at its next test; it then ends on its own. The one
    // place a stop is requested (closing, Stop, an interrupt); StopRequested answers whether it was.
    void RequestStop() { m_bStopRequested = true; }
    // What Stop does once confirmed: the commands are free again at once and the worker is asked to stop.
    void StopRunningProcess()
    {
        m_app.m_nProcessRunning = ProcessState::Idle;
        RequestStop();
    }
    // True from the start of a worker until it has returned (also after Stop cleared the running flag).
    bool IsWorkerRunning() const { return !m_bWorkerDone.load(); }
    // Blocks until the current worker (if any) has finished; the CLI and tests use it.
    void WaitForWorker();
    // Result of the last save worker: true when CreateRepairedDatabase ran to its end.
    bool LastSaveResult() const { return m_bLastSaveResult.load(); }

    // ---- host operations (any thread); the engine's events ----
    void AppendLogLine(const std::u16string& text) override;
    void SetCaptionBarText(const std::u16string& text);
    void SendProgressRange(std::uint64_t upper) override; // WM_PROGRESS_RANGE
    void SendProgressPos(std::uint64_t pos) override;     // WM_PROGRESS_POS
    std::uint64_t ProgressUpper() const override { return m_wndProgress.Upper(); }
    void ShowProgressBar(bool visible);
    // Modal message box through the dialogs service; blocks the calling worker until answered.
    MsgResult ShowMessage(const std::u16string& text, const std::u16string& caption = kAppTitle,
                          MsgButtons buttons = MsgButtons::Ok, MsgIcon icon = MsgIcon::Information) override;
    // Within one scan, preview or save, a text is shown in a box once (the engine logs every repeat).
    void ShowMessageOnce(const std::u16string& text, const std::u16string& caption, MsgIcon icon) override;
    // Starts a new scope for ShowMessageOnce (each scan, preview and save starts one).
    void ResetReportScope();
    bool StopRequested() const override { return m_bStopRequested.load(); }
    OutputStage CurrentOutputStage() const override { return m_app.m_nOutputStage.load(); }
    void SetOutputStage(OutputStage stage) override { m_app.m_nOutputStage = stage; }
    void ShowRecoveredRow(const RecoveredRow& row, const std::vector<int>& shownColumns) override;
    EngineOptions Options() const override;
    // The ticked objects of the tree (no table while a scan runs).
    SaveSelection SelectionToSave() const override;
    SaveCounters& Counters() override { return m_saveCounters; }
    // Gives engine this frame as its events and the source's layout (the header offset as at Open).
    void AttachEngine(sqlite_base& engine);

    // ---- process state ----
    CVarnelTolvaneProjApp& m_app;
    PlatformServices m_services;

    std::u16string m_strSourcePath;      // UTF-16 form of the source path
    std::string m_strSourcePathUtf8;     // the same as bytes, for the file system
    SourceFormat m_nVersion = SourceFormat::Unknown; // Unknown: none
    std::uint64_t m_nHeaderOffset = 0;   // header offset + 1 at Open; the SQLite 3 scan makes it 0-based
    std::uint64_t m_nPageSize = 0;
    std::uint64_t m_nPageCount = 0;
    int m_nChosenEncoding = 0;           // SQLite 3 text encoding set over the header's at Open (0: none)
    std::unique_ptr<Reader> m_pReader;   // the source, or an overlay showing it with its log or journal
    std::unique_ptr<sqlite_base> m_pEngine;
    // Companion files as chosen at Open, and one line saying what the scan took from them (empty
    // when there was none).
    bool m_bUseWal = true;
    bool m_bUseJournal = true;
    std::string m_strWalPath;
    std::string m_strJournalPath;
    std::u16string m_strCompanionSummary;

    CXHtmlTree* m_pObjectsTree = &m_objectsTree;
    CVarnelStatic* m_pView = &m_view;
    CLogList* m_pLogList = &m_logList;
    CProgressBarState m_wndProgress;
    CMyCaptionBar m_wndCaptionBar;

    HTREEITEM m_hTablesItem = 0;
    HTREEITEM m_hIndexesItem = 0;
    HTREEITEM m_hViewsItem = 0;
    HTREEITEM m_hTriggersItem = 0;
    HTREEITEM m_hPreviewItem = 0;
    std::u16string m_strCaptionText;
    std::atomic<int> m_nLogLine{0};

    std::atomic<bool> m_bStopRequested{false};
    std::atomic<bool> m_bScanning{false};
    std::atomic<std::uint16_t> m_nDdlCount{0};
    SaveCounters m_saveCounters;
    std::atomic<std::uint64_t>& m_nProgressDone = m_saveCounters.m_nProgressDone;
    std::atomic<std::uint64_t>& m_nRowsWritten = m_saveCounters.m_nRowsWritten;
    // Tables of the last save (taken from the engine once the save worker's save has returned).
    SaveSummary m_vSaveSummary;
    // The last save's report; digests and the integrity check only when m_bFullReport.
    DamageReport m_lastReport;
    bool m_bFullReport = true;
    // Why the last save could not write its file ("... cannot be written: Permission denied"), and
    // whether the user stopped it.
    std::string m_strSaveError;
    std::atomic<bool> m_bSaveStopped{false};
    // Where a save writes: the front end's fixed choice (varnel-recover -o), else the place the user
    // chose for this source in a save dialog, else "Repaired_" + the source name beside the source.
    std::string m_strOutputPathUtf8;
    std::string m_strChosenOutputUtf8;
    std::string RepairedPathUtf8() const;
    // Set while the user is asked whether to stop: the save's writer waits meanwhile.
    std::atomic<bool> m_bPaused{false};
    void WaitWhilePaused() const override;

    // What the last SQLite 3 scan's page census tells per table, with what later saves met; the
    // tree marks the damaged tables from it. Written by the scan and save workers.
    ScanDamage m_tableDamage;

    // One page of the scanned SQLite 3 source as the scan read it (through its log or journal).
    struct SourcePage
    {
        std::uint64_t page = 0;
        std::uint64_t fileOffset = 0; // of the page's first byte in the main file
        std::uint32_t usableSize = 0;
        std::vector<std::uint8_t> bytes;
    };
    // None without a SQLite 3 scan or when the page is not wholly in the file. The reader is shared:
    // only while no worker runs.
    std::optional<SourcePage> ReadSourcePage(std::uint64_t page) const;

    // Object label -> every list index carrying that label (filled by the scans).
    std::map<std::u16string, std::vector<int>> m_mapTables;
    std::map<std::u16string, std::vector<int>> m_mapIndexes;
    std::map<std::u16string, std::vector<int>> m_mapViews;
    std::map<std::u16string, std::vector<int>> m_mapTriggers;

    // Column-mapping lists of the selected table (emptied by each preview).
    std::vector<std::u16string> m_vMappingColumns;
    std::vector<std::u16string> m_vMappingTypes;

    // ---- workers (public so tests can drive single steps) ----
    void ResetForNewSource();
    int ScanWorker();
    int PreviewWorker();
    int SaveWorker();

private:
    void StartWorker(int (CMainFrame::*worker)());
    // Shows "Please wait for the running process." and returns true while a worker runs.
    bool RefuseWhileBusy();
    // Reports an exception that escaped a worker and returns to Idle.
    void EndWorkerAfterFault(const std::u16string& what);
    void ClearRecordsListColumns();
    // Puts the write-ahead log and hot journal (as chosen) in front of m_pReader and logs what was used.
    void ReadThroughCompanions();
    // After a scan: the tree, the counts and the settings the engine found.
    void TakeScanResults();
    // After a save: what it wrote, its report and error; the records list emptied once it wrote.
    void TakeSaveResults();
    // Takes the table damage from the page census, marks the tree and logs the scan report.
    void NoteTableDamage();

    CXHtmlTree m_objectsTree;
    CVarnelStatic m_view;
    // Set while a preview that shows deleted rows decodes the live ones: each is led by its state.
    std::atomic<bool> m_bShowingRowStates{false};
    // Rows emptied from the records list on the GUI thread, freed by the next worker.
    CVarnelStatic::Rows m_vRowsToFree;
    CLogList m_logList;
    LogFile m_logFile;

    std::mutex m_workerMutex;
    std::thread m_worker;
    std::atomic<bool> m_bWorkerDone{true};
    std::atomic<bool> m_bLastSaveResult{false};

    std::mutex m_reportMutex;
    std::set<std::u16string> m_reportedTexts;
};

} // namespace varnel
