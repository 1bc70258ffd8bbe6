/*
 * Runs the recovery process behind the user's commands: Open, preview, Stop and Save each check
 * and set the shared process state on the UI thread, then hand the long work to one worker thread
 * through StartWorker. ScanWorker opens the source reader, puts any companion log or journal in
 * front of it, picks the SQLite 2 or 3 engine and fills the objects tree. PreviewWorker turns a
 * tree item into list columns and rows or a statement text, and SaveWorker writes the ticked
 * objects into the repaired database. The engines report back through the host operations here
 * (log, caption, progress, boxes), which any thread may call.
 */
#include "process/CMainFrame.h"

#include "engine/RepairedDatabase.h"

#include "engine/v2/sqlite_ver2.h"
#include "engine/v3/DeletedRowsShown.h"
#include "engine/v3/EnginePageCensus.h"
#include "engine/v3/sqlite_ver3.h"
#include "platform/DesktopFolder.h"
#include "platform/TextConvert.h"
#include "process/CVarnelFileSettingDlg.h"
#include "process/DeletedRowsPreview.h"
#include "process/ObjectsTreeFill.h"
#include "process/SourceCompanions.h"
#include "process/TreeSelection.h"
#include "reader/OpenReadOnly.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <unistd.h>
#include <exception>

namespace varnel {

CMainFrame::CMainFrame(CVarnelTolvaneProjApp& app, PlatformServices services)
    : m_app(app), m_services(std::move(services))
{
}

CMainFrame::~CMainFrame()
{
    // A worker still running would use this frame's members, so it is asked to stop and joined
    // before they are destroyed.
    RequestStop();
    WaitForWorker();
    CloseLogFile();
}

// ---------------------------------------------------------------- log, caption, progress, boxes

void CMainFrame::CreateLogFile()
{
    // The log file's name is built from the current time; with no log folder set, DesktopFolderOr
    // supplies the desktop folder.
    m_logFile.Create(DesktopFolderOr(m_services.logFolder), std::time(nullptr));
}

void CMainFrame::CloseLogFile() { m_logFile.Close(); }

void CMainFrame::AppendLogLine(const std::u16string& text)
{
    // fetch_add hands each caller its own row even when the UI thread and a worker log at the same
    // moment.
    const int row = m_nLogLine.fetch_add(1);
    m_logList.InsertLine(static_cast<std::size_t>(row), text);
    m_logFile.WriteLine(text);
}

void CMainFrame::SetCaptionBarText(const std::u16string& text) { m_wndCaptionBar.SetText(text); }
void CMainFrame::SendProgressRange(std::uint64_t upper) { m_wndProgress.SetRange(upper); }
void CMainFrame::SendProgressPos(std::uint64_t pos)
{
    m_wndProgress.SetPos(pos);
}
void CMainFrame::ShowProgressBar(bool visible) { m_wndProgress.Show(visible); }

MsgResult CMainFrame::ShowMessage(const std::u16string& text, const std::u16string& caption, MsgButtons buttons,
                                  MsgIcon icon)
{
    // Blocks the calling thread until the dialogs service returns the answer.
    return m_services.dialogs.ShowMessage({text, caption, buttons, icon});
}

void CMainFrame::ShowMessageOnce(const std::u16string& text, const std::u16string& caption, MsgIcon icon)
{
    bool first = false;
    {
        std::lock_guard lock(m_reportMutex);
        // insert().second is true only the first time this text is met since the last
        // ResetReportScope; the lock guards the set because workers call this from any thread.
        first = m_reportedTexts.insert(text).second;
    }
    // The box is shown after the lock is released, so a box waiting for its answer does not block
    // other threads that report or reset the scope.
    if (first)
        ShowMessage(text, caption, MsgButtons::Ok, icon);
}

void CMainFrame::ShowRecoveredRow(const RecoveredRow& row, const std::vector<int>& shownColumns)
{
    // The list keeps the typed values (packed); its texts are made when they are shown.
    static const std::string live = kRowStateLive;
    // Built once and never changed, so the pointer stays valid; it is passed only while a
    // deleted-rows preview decodes live rows, so each row is led by the live state.
    m_view.AppendRecoveredRow(row, shownColumns, m_bShowingRowStates ? &live : nullptr);
}

EngineOptions CMainFrame::Options() const
{
    // A snapshot for the engine: the repaired path is resolved now, by the precedence of
    // RepairedPathUtf8.
    EngineOptions options;
    options.m_strSourcePath = m_strSourcePath;
    options.m_strSourcePathUtf8 = m_strSourcePathUtf8;
    options.m_strRepairedPathUtf8 = RepairedPathUtf8();
    options.m_strCompanionSummary = m_strCompanionSummary;
    options.m_bRecoverDeleted = m_app.m_bRecoverDeleted;
    options.m_bFullReport = m_bFullReport;
    options.m_nForcedEncoding = m_nChosenEncoding;
    return options;
}

SaveSelection CMainFrame::SelectionToSave() const
{
    SaveSelection selection =
        TickedObjects(m_objectsTree, {m_hTablesItem, m_hIndexesItem, m_hViewsItem, m_hTriggersItem});
    // Tables are dropped from the selection while the scan flag is set; indexes, views and
    // triggers stay.
    if (m_bScanning)
        selection.m_vTables.clear();
    return selection;
}

void CMainFrame::AttachEngine(sqlite_base& engine)
{
    SourceLayout layout;
    layout.m_pReader = m_pReader.get();
    // Turns the stored "offset + 1" into the 0-based offset, e.g. 101 at Open becomes 100 and 0
    // (none) stays 0.
    layout.m_nHeaderOffset = m_nHeaderOffset != 0 ? m_nHeaderOffset - 1 : 0;
    layout.m_nPageSize = m_nPageSize;
    layout.m_nPageCount = m_nPageCount;
    engine.m_host.Attach(this, layout);
}

void CMainFrame::ResetReportScope()
{
    std::lock_guard lock(m_reportMutex);
    m_reportedTexts.clear();
}

// ---------------------------------------------------------------- workers

// Only called when no worker runs: the join collects a finished thread at once.
void CMainFrame::StartWorker(int (CMainFrame::*worker)())
{
    // The lock keeps StartWorker and WaitForWorker from joining or replacing m_worker at the same
    // time; assigning to a still joinable std::thread would call std::terminate.
    std::lock_guard lock(m_workerMutex);
    if (m_worker.joinable())
        m_worker.join();
    // Cleared before the thread exists, so IsWorkerRunning is true from the moment the command
    // returns.
    m_bWorkerDone = false;
    m_worker = std::thread([this, worker] {
        // Swapping with a temporary destroys the rows an earlier command took from the list here
        // on the worker, not on the UI thread.
        CVarnelStatic::Rows().swap(m_vRowsToFree);
        try
        {
            (this->*worker)();
        }
        catch (const std::exception& e)
        {
            // Last line of defence: a fault inside an engine ends this process, not the application.
            EndWorkerAfterFault(Utf8ToUtf16(e.what()));
        }
        catch (...)
        {
            EndWorkerAfterFault(u"unknown error");
        }
        // Set after the fault handling too, so a worker that threw still counts as running until
        // its box has been answered.
        m_bWorkerDone = true;
    });
}

void CMainFrame::EndWorkerAfterFault(const std::u16string& what)
{
    // Scan flag and output stage go back first so later selections and previews see no half-made
    // scan or save.
    m_bScanning = false;
    m_app.m_nOutputStage = OutputStage::Browsing;
    const std::u16string text = u"The running process stopped after an unexpected error: " + what;
    ShowMessage(text);
    AppendLogLine(text);
    ShowProgressBar(false);
    // Idle comes last: commands stay refused until the box has been answered and the fault logged.
    m_app.m_nProcessRunning = ProcessState::Idle;
}

void CMainFrame::WaitForWorker()
{
    std::lock_guard lock(m_workerMutex);
    if (m_worker.joinable())
        m_worker.join();
}

void CMainFrame::ClearRecordsListColumns()
{
    // Decrementing before deleting makes the index the last column: a count of 3 deletes columns
    // 2, 1 and 0.
    while (m_app.m_nListColumns > 0)
    {
        --m_app.m_nListColumns;
        m_view.DeleteColumn(static_cast<std::size_t>(m_app.m_nListColumns.load()));
    }
    // Columns a previous engine may have left beyond the count.
    while (m_view.ColumnCount() > 0)
        m_view.DeleteColumn(m_view.ColumnCount() - 1);
}

void CMainFrame::ResetForNewSource()
{
    if (m_pEngine)
    {
        // The engine's recovered objects are cleared before the engine itself is destroyed.
        m_pEngine->ClearRecoveredObjects();
        m_pEngine.reset();
    }
    m_pReader.reset();
    // Output paths, object maps and mapping lists all belong to the old source and must not carry
    // over.
    m_strChosenOutputUtf8.clear(); // a place chosen for one source is not the next one's
    m_mapTables.clear();
    m_mapIndexes.clear();
    m_mapViews.clear();
    m_mapTriggers.clear();
    m_vMappingColumns.clear();
    m_vMappingTypes.clear();
}

// ---------------------------------------------------------------- Open and scan

bool CMainFrame::RefuseWhileBusy()
{
    // A stopped worker clears the running flag at once but may still use the engine and the reader:
    // it counts as running until it has returned. Waiting for it here could block the UI thread that
    // must answer the worker's own message box, so the command is refused instead.
    if (m_app.m_nProcessRunning != ProcessState::Running && !IsWorkerRunning())
        return false;
    ShowMessage(u"Please wait for the running process.");
    return true;
}

bool CMainFrame::OnOpen()
{
    if (RefuseWhileBusy())
        return false;
    // The dialog writes the chosen path, version, header offset, page size, encoding and companion
    // choices into m_app, and they are copied below.
    CVarnelFileSettingDlg dialog(m_app, m_services.dialogs);
    if (!m_services.dialogs.RunFileSettingsDialog(dialog))
        return false;
    if (m_app.m_strSelectedPath.empty())
    {
        // OK with an empty path box: there is nothing to open.
        ShowMessage(u"Please select valid database file.");
        return false;
    }

    ResetForNewSource();
    // Set before the worker starts so any other command arriving meanwhile is refused.
    m_app.m_nProcessRunning = ProcessState::Running;

    m_strSourcePathUtf8 = m_app.m_strSelectedPath;
    m_strSourcePath = Utf8ToUtf16(m_strSourcePathUtf8);
    m_nVersion = m_app.m_nSelectedVersion;
    m_nHeaderOffset = m_app.m_nSelectedHeaderOffset;
    m_nPageSize = m_app.m_nSelectedPageSize;
    m_nPageCount = m_app.m_nSelectedPageCount;
    m_nChosenEncoding = m_app.m_nSelectedEncoding;
    m_bUseWal = m_app.m_bUseWal;
    m_bUseJournal = m_app.m_bUseJournal;
    m_strWalPath = m_app.m_strWalPath;
    m_strJournalPath = m_app.m_strJournalPath;
    m_strCompanionSummary.clear();
    // Each scan starts with fresh log rows, tree handles, stop request, scan flag and table
    // damage.
    m_nLogLine = 0;
    m_nDdlCount = 0;
    m_hTablesItem = m_hIndexesItem = m_hViewsItem = m_hTriggersItem = 0;
    m_hPreviewItem = 0;
    m_bStopRequested = false;
    m_bScanning = false;
    m_tableDamage = ScanDamage{};

    m_objectsTree.DeleteAllItems();
    m_view.SetStatementText(u"");
    // The rows leave the list now; the next worker frees them.
    m_vRowsToFree = m_view.TakeAllItems();
    m_strCaptionText = m_strSourcePath;
    SetCaptionBarText(m_strCaptionText);
    ShowProgressBar(true);
    AppendLogLine(m_strSourcePath + u" File is selected for recovery....");
    StartWorker(&CMainFrame::ScanWorker);
    return true;
}

int CMainFrame::ScanWorker()
{
    // Each scan starts a new scope, so a box already shown in an earlier process is shown again.
    ResetReportScope();
    ClearRecordsListColumns();
    if (m_pEngine)
    {
        m_pEngine->ClearRecoveredObjects();
        m_objectsTree.DeleteAllItems();
    }
    m_nDdlCount = 0;
    m_pReader.reset();
    m_pReader = CreateSourceReader(m_strSourcePathUtf8);
    // No reader: the reason, when OpenFailureReason gives one, goes to the log, the box names a
    // locked file, and the state returns to Idle.
    if (!m_pReader)
    {
        ShowProgressBar(false);
        const std::string reason = OpenFailureReason(m_strSourcePathUtf8);
        if (!reason.empty())
            AppendLogLine(u"Error: " + m_strSourcePath + u" cannot be opened: " + Utf8ToUtf16(reason));
        ShowMessage(u"The Database file used in another prog", u"File_LOCKED", MsgButtons::Ok, MsgIcon::None);
        m_app.m_nProcessRunning = ProcessState::Idle;
        return 0;
    }
    m_view.DeleteAllItems();
    // Runs before the page size check because a log or journal may replace both the reader and
    // m_nPageSize.
    ReadThroughCompanions();
    if (m_nPageSize == 0)
    {
        ShowProgressBar(false);
        ShowMessage(u"There is an error to open Database file", u"Can't be parsed", MsgButtons::Ok, MsgIcon::None);
        m_app.m_nProcessRunning = ProcessState::Idle;
        return 0;
    }
    std::uint64_t bytes = m_pReader->FileSize();
    // The bytes before the header are not pages: with a stored offset of 101 and a 4196-byte file,
    // 4096 bytes remain; a file shorter than the header leaves 0.
    if (m_nHeaderOffset != 0)
        bytes = bytes >= m_nHeaderOffset - 1 ? bytes - (m_nHeaderOffset - 1) : 0;
    // Whole pages only: 4096 bytes at page size 1024 gives 4 pages, and a partial last page is not
    // counted.
    m_nPageCount = bytes / m_nPageSize;

    // The fixed items carry negative item data so PreviewWorker can tell them from object items,
    // whose data is a list index of 0 or more.
    const HTREEITEM root = m_objectsTree.InsertItem(m_strSourcePath, TVI_ROOT, InsertPos::Last);
    m_objectsTree.SetItemData(root, kItemRoot);
    m_hTablesItem = m_objectsTree.InsertItem(u"TABLES  ", root, InsertPos::Last);
    m_objectsTree.SetItemData(m_hTablesItem, kItemTables);
    m_hIndexesItem = m_objectsTree.InsertItem(u"INDEXES  ", root, InsertPos::Last);
    m_objectsTree.SetItemData(m_hIndexesItem, kItemIndexes);
    m_hViewsItem = m_objectsTree.InsertItem(u"VIEWS  ", root, InsertPos::Last);
    m_objectsTree.SetItemData(m_hViewsItem, kItemViews);
    m_hTriggersItem = m_objectsTree.InsertItem(u"TRIGGERS  ", root, InsertPos::Last);
    m_objectsTree.SetItemData(m_hTriggersItem, kItemTriggers);

    m_app.m_nOutputStage = OutputStage::Browsing;
    // An unknown format keeps the tree skeleton but makes no engine and scans nothing.
    if (m_nVersion == SourceFormat::Unknown)
    {
        ShowProgressBar(false);
        m_app.m_nProcessRunning = ProcessState::Idle;
        return 0;
    }
    m_pEngine.reset();
    if (m_nVersion == SourceFormat::Sqlite2)
        m_pEngine = std::make_unique<sqlite_ver2>();
    else if (m_nVersion == SourceFormat::Sqlite3)
        m_pEngine = std::make_unique<sqlite_ver3>();
    if (m_pEngine)
    {
        if (m_app.m_bUtf8)
            m_pEngine->m_bUtf8 = true;
        if (m_app.m_bUtf16)
            m_pEngine->m_bUtf16 = true;
        AttachEngine(*m_pEngine);
        AppendLogLine(u" File is Parsing ");
        // While set, SelectionToSave drops tables, so a save selection taken during ScanFile holds
        // none.
        m_bScanning = true;
        m_pEngine->ScanFile(m_strSourcePath);
        m_bScanning = false;
        TakeScanResults();
        NoteTableDamage();
        const std::u16string done = u"Scanning process for selected file has been completed successfully.";
        ShowMessage(done);
        AppendLogLine(done);
        ShowProgressBar(false);
        m_objectsTree.Expand(root);
    }
    // Set back to Unknown once the scan results have been taken, and the scan returns 1 even when
    // neither engine was made.
    m_nVersion = SourceFormat::Unknown;
    m_app.m_nProcessRunning = ProcessState::Idle;
    return 1;
}

void CMainFrame::TakeScanResults()
{
    const sqlite_base& engine = *m_pEngine;
    // The engine's DDL count is copied into the 16-bit counter.
    m_nDdlCount = static_cast<std::uint16_t>(engine.m_nDdlCount);
    // The SQLite 3 scan turns the header position into the byte offset itself.
    if (m_nVersion == SourceFormat::Sqlite3 && engine.m_host.m_layout.m_pReader)
        m_nHeaderOffset = engine.m_host.m_layout.m_nHeaderOffset;
    // A file whose encoding came from its header alone: later previews and saves find it set.
    if (!m_app.m_bUtf8 && !m_app.m_bUtf16)
    {
        // Only when the user chose neither encoding: the engine's finding is kept, so later
        // previews and saves read texts in that width.
        m_app.m_bUtf8 = engine.m_bUtf8;
        m_app.m_bUtf16 = engine.m_bUtf16;
    }
    if (engine.m_bObjectsListed)
        FillObjectsTree(*this, engine, m_nVersion);
}

void CMainFrame::NoteTableDamage()
{
    const auto* engine = dynamic_cast<const sqlite_ver3*>(m_pEngine.get());
    const v3::PageCensus* census = v3::PageCensusOf(m_pEngine.get());
    // Without a SQLite 3 engine or a page census the damage is empty, and the tree marking and log
    // lines below work from that empty value.
    m_tableDamage = engine && census ? ScanDamageOf(*engine, *census) : ScanDamage{};
    MarkDamagedTables(m_objectsTree, m_hTablesItem, m_tableDamage);
    for (const std::u16string& line : ScanDamageLines(m_tableDamage))
        AppendLogLine(line);
}

std::optional<CMainFrame::SourcePage> CMainFrame::ReadSourcePage(std::uint64_t page) const
{
    const auto* engine = dynamic_cast<const sqlite_ver3*>(m_pEngine.get());
    // None for a non-SQLite 3 engine, no reader, or a page number the geometry rejects.
    if (!engine || !m_pReader || !engine->m_pageGeometry.IsValidPage(page))
        return std::nullopt;
    const v3::PageGeometry& geometry = engine->m_pageGeometry;
    // The buffer holds the whole page; usableSize is recorded beside it so callers can leave out
    // the reserved tail.
    SourcePage out{page, geometry.PageStart(page), geometry.usableSize, std::vector<std::uint8_t>(geometry.pageSize)};
    // A short or failed read gives none rather than a partly filled page.
    if (!m_pReader->ReadAt(out.fileOffset, out.bytes.data(), geometry.pageSize))
        return std::nullopt;
    return out;
}

void CMainFrame::ReadThroughCompanions()
{
    m_strCompanionSummary.clear();
    // A SQLite 2 source only gets a note on its journal in the log; its reader is left unchanged.
    if (m_nVersion == SourceFormat::Sqlite2)
    {
        const std::u16string note = Sqlite2JournalNote(m_strSourcePathUtf8, m_strJournalPath);
        if (!note.empty())
            AppendLogLine(note);
        return;
    }
    if (m_nVersion != SourceFormat::Sqlite3)
        return;
    // Still "header offset + 1" here: the SQLite 3 scan makes it the offset itself.
    const std::uint64_t headerAt = m_nHeaderOffset != 0 ? m_nHeaderOffset - 1 : 0;
    CompanionReport report;
    // Takes ownership of the current reader and gives back the one to read through, which may show
    // the file with its log or journal applied.
    m_pReader = OpenConsistentState(std::move(m_pReader), m_strSourcePathUtf8, headerAt,
                                    {m_bUseWal, m_bUseJournal, m_strWalPath, m_strJournalPath}, report);
    for (const std::u16string& line : report.logLines)
        AppendLogLine(line);
    m_strCompanionSummary = report.summary;
    // The companion's page size wins: header 4096 but a log with 1024 leaves m_nPageSize at 1024,
    // and ScanWorker counts pages with it.
    if (report.pageSize != 0 && report.pageSize != m_nPageSize)
    {
        AppendLogLine(u"The page size " + ToU16(report.pageSize) + u" of the log or journal is used instead of " +
                      ToU16(static_cast<unsigned long long>(m_nPageSize)));
        m_nPageSize = report.pageSize;
    }
}

// ---------------------------------------------------------------- preview

bool CMainFrame::OnTreeItemPreview(HTREEITEM item)
{
    // Unlike RefuseWhileBusy this also reselects the item being previewed, so the tree's selection
    // keeps matching what the list shows.
    if (m_app.m_nProcessRunning == ProcessState::Running || IsWorkerRunning())
    {
        m_objectsTree.SelectItem(m_hPreviewItem);
        ShowMessage(u"Please wait for the running process.");
        return false;
    }
    m_app.m_nProcessRunning = ProcessState::Running;
    m_hPreviewItem = item;
    m_objectsTree.SelectItem(item);
    // The old rows leave the list on the UI thread; the preview worker frees them.
    m_vRowsToFree = m_view.TakeAllItems();
    m_view.SetStatementText(u"");
    const std::u16string text = m_objectsTree.GetItemText(item);
    SetCaptionBarText(text);
    AppendLogLine(u"Please wait while " + text + u" folder is scanning.");
    ShowProgressBar(true);
    SendProgressPos(0);
    StartWorker(&CMainFrame::PreviewWorker);
    return true;
}

int CMainFrame::PreviewWorker()
{
    ResetReportScope();
    // Every exit hides the bar and returns to Idle, whatever result it reports.
    auto finish = [this](int result) {
        ShowProgressBar(false);
        m_app.m_nProcessRunning = ProcessState::Idle;
        return result;
    };
    if (!m_pEngine)
        return finish(0);
    m_pEngine->m_nPreviewProgress = 0;
    // Cleared so the record recovery of a preview only fills the list and writes nothing to the
    // repaired file.
    m_pEngine->m_bWritingRepaired = false;

    m_view.DeleteAllItems();
    m_view.SetStatementText(u"");
    m_vMappingColumns.clear();
    m_vMappingTypes.clear();
    ClearRecordsListColumns();
    m_view.ShowList(false);
    m_view.SetStatementText(u"");
    m_view.ShowText(true);

    const HTREEITEM item = m_hPreviewItem;
    const std::u16string text = m_objectsTree.GetItemText(item);
    const HTREEITEM parent = m_objectsTree.GetParentItem(item);
    // The root has no parent; a category item's parent is the root, whose kItemRoot data falls
    // through to the last branch and ends the preview.
    if (parent == 0)
        return finish(0);
    const std::intptr_t kind = m_objectsTree.GetItemData(parent);
    const std::intptr_t index = m_objectsTree.GetItemData(item);
    // Read once: the option may not change a preview half way.
    const bool withDeleted = m_app.m_bRecoverDeleted && CarvesDeletedRows(m_pEngine.get());
    std::optional<std::size_t> deleted;
    if (kind == kItemTables)
    {
        m_view.ShowList(true);
        m_view.ShowText(false);
        // The item data is the table's index in the engine's schema; one out of range leaves an
        // empty list.
        if (index >= 0 && static_cast<std::size_t>(index) < m_pEngine->m_schema.tables.size())
        {
            const RecoveredTable& table = m_pEngine->m_schema.tables[static_cast<std::size_t>(index)];
            if (withDeleted)
            {
                // The state column comes first, so the table's columns below are inserted from
                // index 1.
                m_view.InsertColumn(0, kRowStateColumn);
                ++m_app.m_nListColumns;
            }
            for (const RecoveredColumn& column : table.columns)
            {
                m_view.InsertColumn(static_cast<std::size_t>(m_app.m_nListColumns.load()),
                                    Utf8ToUtf16(column.name) + (column.rowidAlias ? kPkMarkerText : u""));
                ++m_app.m_nListColumns;
            }
            m_bShowingRowStates = withDeleted;
            m_pEngine->RecoverTableRecords(m_strSourcePath, table.RootPageArgument(),
                                           static_cast<int>(table.columns.size()), Utf8ToUtf16(table.name).c_str(),
                                           table.PkMarker());
            m_bShowingRowStates = false;
            // A stopped record pass skips the deleted-rows carving; the stop request is cleared
            // after a table preview either way.
            if (withDeleted && !StopRequested())
            {
                deleted = AppendDeletedRows(m_view, *m_pEngine, static_cast<std::size_t>(index));
                AppendLogLine(DeletedRowsLogLine(text, *deleted));
            }
            m_bStopRequested = false;
        }
    }
    else if (kind == kItemIndexes || kind == kItemViews || kind == kItemTriggers)
    {
        // The texts show when the process reads the file in the width the scan read them in.
        const RecoveredSchema& schema = m_pEngine->m_schema;
        // A statement shows only when the chosen width matches the scan's: UTF-8 with texts read
        // as UTF-8, or UTF-16 with texts read as UTF-16; otherwise the text stays empty.
        const bool shown = m_app.m_bUtf8 ? !schema.textsFromUtf16 : m_app.m_bUtf16 && schema.textsFromUtf16;
        const auto pick = [&](const auto& entries, std::u16string& out) {
            const auto i = static_cast<std::size_t>(index);
            if (shown && index >= 0 && i < entries.size())
                out = Utf8ToUtf16(entries[i].statement);
        };
        std::u16string statement;
        if (kind == kItemIndexes)
            pick(schema.indexes, statement);
        else if (kind == kItemViews)
            pick(schema.views, statement);
        else
            pick(schema.triggers, statement);
        m_view.SetStatementText(statement);
    }
    else
        return finish(0);

    // min guards the unsigned subtraction: 12 rows with 5 deleted gives 7 live, and a deleted
    // count above the row count gives 0.
    const std::size_t rows = m_view.GetItemCount();
    if (deleted)
        m_strCaptionText = DeletedRowsCaption(text, rows - std::min(rows, *deleted), *deleted);
    else
        m_strCaptionText = rows > 0 ? text + u"[" + ToU16(static_cast<unsigned long long>(rows)) + u"]" : text;
    SetCaptionBarText(m_strCaptionText);
    AppendLogLine(u"Scanning process completed for folder: " + text);
    return finish(1);
}

// ---------------------------------------------------------------- stop and save

void CMainFrame::OnStop()
{
    // With nothing running there is nothing to stop and no question is asked.
    if (m_app.m_nProcessRunning != ProcessState::Running)
        return;
    // Nothing more is written while the question is open.
    m_bPaused = true;
    // The box blocks the UI thread; the save's writer waits in WaitWhilePaused until it closes.
    const bool stop =
        ShowMessage(u"Are you sure to stop the running process?", kAppTitle, MsgButtons::YesNo) == MsgResult::Yes;
    if (stop)
        StopRunningProcess();
    m_bPaused = false;
}

std::string CMainFrame::RepairedPathUtf8() const
{
    // Precedence: the front end's fixed path, then this source's chosen path, then the repaired
    // name made from the source path.
    if (!m_strOutputPathUtf8.empty())
        return m_strOutputPathUtf8;
    return m_strChosenOutputUtf8.empty() ? MakeRepairedPath(m_strSourcePathUtf8) : m_strChosenOutputUtf8;
}

// True when files can be made in the folder of path (a mounted image or evidence is often read-only).
static bool FolderIsWritable(const std::string& path)
{
    // The folder part of the path: "/data/a.db" gives "/data", "/a.db" gives "/" and a bare "a.db"
    // gives ".".
    const std::size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, std::max<std::size_t>(slash, 1));
    return ::access(folder.c_str(), W_OK) == 0;
}

bool CMainFrame::OnSaveAs()
{
    if (RefuseWhileBusy() || !m_pEngine)
        return OnSave(); // the same refusals and messages as Save
    // The dialog starts from the path a save would use now; an empty answer means cancelled.
    const std::string chosen = m_services.dialogs.ChooseSaveFile(RepairedPathUtf8());
    if (chosen.empty())
        return false;
    m_strChosenOutputUtf8 = chosen;
    return OnSave();
}

void CMainFrame::WaitWhilePaused() const
{
    // Polls every 20 ms; a stop request ends the wait even while the question is still open.
    while (m_bPaused.load(std::memory_order_relaxed) && !StopRequested())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

bool CMainFrame::OnSave()
{
    if (RefuseWhileBusy())
        return false;
    if (!m_pEngine)
    {
        ShowMessage(u"There is no scanned database to save. Open a database file first.");
        return false;
    }
    // Refused before any question: a save of nothing must not touch an earlier repaired database. A
    // scan that found no object but rows on orphaned pages (the schema destroyed) saves those rows.
    const CategoryItems categories{m_hTablesItem, m_hIndexesItem, m_hViewsItem, m_hTriggersItem};
    // Counts as orphaned-rows-only when the tree lists no object at all but the engine holds rows
    // outside any table.
    const bool onlyOrphanedRows = !HasListedObjects(m_objectsTree, categories) && m_pEngine->HasRowsOutsideTables();
    if (TickedObjects(m_objectsTree, categories).Empty() && !onlyOrphanedRows)
    {
        ShowMessage(u"Nothing is ticked. Tick the tables, indexes, views or triggers to save.");
        return false;
    }
    // Asked only when neither a fixed nor a chosen path exists and the default path's folder
    // refuses writing.
    if (m_strOutputPathUtf8.empty() && m_strChosenOutputUtf8.empty() && !FolderIsWritable(RepairedPathUtf8()))
    {
        // The source's folder cannot take the repaired database: ask where it should go.
        const std::string chosen = m_services.dialogs.ChooseSaveFile(RepairedPathUtf8());
        if (chosen.empty())
            return false;
        m_strChosenOutputUtf8 = chosen;
    }
    m_app.m_nProcessRunning = ProcessState::Running;
    m_bStopRequested = false;
    // The previous save's result, stop flag, error and summary are cleared so the worker's results
    // stand alone.
    m_bLastSaveResult = false;
    m_bSaveStopped = false;
    m_strSaveError.clear();
    m_vSaveSummary.clear();
    ShowProgressBar(true);
    SendProgressPos(0);
    StartWorker(&CMainFrame::SaveWorker);
    return true;
}

int CMainFrame::SaveWorker()
{
    ResetReportScope();
    // Blocks until the repaired database is written or the save gives up.
    const bool saved = m_pEngine->CreateRepairedDatabase(m_strSourcePath);
    TakeSaveResults();
    m_bLastSaveResult = saved;
    // The damage summary and tree marking are added only after a save that ran to its end and when
    // a census was available.
    if (saved && m_tableDamage.available)
    {
        AddSaveSummary(m_tableDamage, m_vSaveSummary);
        MarkDamagedTables(m_objectsTree, m_hTablesItem, m_tableDamage);
    }
    // The save is over: later previews must never write into the repaired file.
    m_app.m_nOutputStage = OutputStage::Browsing;
    m_bStopRequested = false;
    ShowProgressBar(false);
    m_app.m_nProcessRunning = ProcessState::Idle;
    return saved ? 1 : 0;
}

void CMainFrame::TakeSaveResults()
{
    const SaveResult& result = m_pEngine->m_host.m_saveResult;
    m_vSaveSummary = result.m_vSummary;
    m_strSaveError = result.m_strError;
    // Only sets the flag; OnSave clears it before each save.
    if (result.m_bStopped)
        m_bSaveStopped = true;
    // A save that never reached the writing step keeps the previous report and leaves the records
    // list as it was.
    if (!result.m_bWriteRan)
        return;
    m_lastReport = result.m_report;
    // The list held no row of the save; what a preview left there is gone once the save has written.
    m_view.DeleteAllItems();
}

} // namespace varnel
