#pragma once
// The main window: command bar, caption bar, the objects pane (left), the output pane (bottom), the
// records view in the middle and the status bar with the progress bar. It renders the controller's
// models and turns clicks into the controller's commands; it holds no behaviour of the process.
#include "app/QtPlatform.h"
#include "process/CMainFrame.h"

#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <memory>

class QAction;
class QDockWidget;
class QLabel;
class QListView;
class QProgressBar;
class QSettings;

namespace varnel::app {

class CellViewer;
class CoalescedRefresh;
class CommandBar;
class DeletedRecordsOption;
class HelpWindow;
class LogListModel;
class ObjectsTreeModel;
class ObjectsTreeView;
class PageMapPane;
class PageViewer;
class QtDialogs;
class RecordsView;

// The process side of one running application: settings, controller and its services. It outlives the
// main window, whose views observe the controller's models.
struct DesktopSession
{
    DesktopSession(QtDialogs& dialogs, ISettingsStore& settings, IShell& shell, std::string logFolder = {});
    CVarnelTolvaneProjApp app;
    QtUiThread uiThread;
    QtDialogs& dialogs;
    ISettingsStore& settings;
    IShell& shell;
    CMainFrame frame;
    // Where the window remembers its geometry, panes and last folder; none: nothing is remembered.
    QSettings* windowSettings = nullptr;
};

class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(DesktopSession& session, QWidget* parent = nullptr);
    ~MainWindow() override;

    CMainFrame& Frame() { return m_session.frame; }
    // Where Help finds the manual: next to the program, in its installed documents, else in the sources.
    static QString ManualPath();

    // Parts, public for the tests and the screenshot run.
    QAction* m_pActOpen = nullptr;
    QAction* m_pActStop = nullptr;
    QAction* m_pActMapColumn = nullptr;
    QAction* m_pActSave = nullptr;
    QAction* m_pActSaveAs = nullptr; // Ctrl+Shift+S: asks where the repaired database goes
    QAction* m_pActExport = nullptr;
    QAction* m_pActHelp = nullptr;
    QAction* m_pActAbout = nullptr;
    QAction* m_pActFind = nullptr; // Ctrl+F: to the filter box
    QAction* m_pActQuit = nullptr; // Ctrl+Q: close, as the window's close button
    QAction* m_pActPageMap = nullptr; // shows the page map pane
    CommandBar* m_pCommandBar = nullptr;
    DeletedRecordsOption* m_pDeletedOption = nullptr; // "Also recover deleted records"
    ObjectsTreeModel* m_pTreeModel = nullptr;
    ObjectsTreeView* m_pTreeView = nullptr;
    RecordsView* m_pRecords = nullptr;
    LogListModel* m_pLogModel = nullptr;
    QListView* m_pLogView = nullptr;
    QLabel* m_pCaption = nullptr;
    QProgressBar* m_pProgress = nullptr;
    QDockWidget* m_pObjectsPane = nullptr;
    QDockWidget* m_pOutputPane = nullptr;
    QDockWidget* m_pCellPane = nullptr;
    CellViewer* m_pCellViewer = nullptr;
    QDockWidget* m_pPageMapDock = nullptr;
    PageMapPane* m_pPageMap = nullptr;
    QPointer<PageViewer> m_pPageViewer; // the bytes of the page last clicked in the map
    QPointer<HelpWindow> m_pHelpWindow; // the manual inside the application, once shown

    // Opens the page window on page (as a click on it in the page map does).
    void ShowPageBytes(std::uint64_t page);

    // Brings every view up to date with the controller's models now.
    void RefreshNow();
    void UpdateCommandStates();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildCommands();
    void BuildPanes();
    void BuildStatusBar();
    void OnOpen();
    void OnStop();
    void OnMapColumn();
    void OnSave();
    void OnSaveAs();
    // After a save worker ended: the damage report, with the output's folder one click away.
    void ShowSaveReport();
    // After a scan ended: the page map, and the damage the census found (a window only when there is some).
    void ShowScanResults();
    // The non-modal "Damage report" window (one per name); outputFolder adds an Open Folder button.
    void ShowDamageReport(const QString& name, const QString& text, const QStringList& details,
                          const QString& outputFolder = {});
    void BuildPageMapPane();
    void OnExport();
    void OnHelp();
    void OnAbout();
    void OnLabelPressed(HTREEITEM item);
    void OnLookChosen(int index);
    void OnFind();
    void BuildCellPane();
    void ShowCurrentCell();
    void FollowNewestLogLine();
    void ShowManualInside(const QString& manualPath);
    // Refuses Help and About while a process runs.
    bool RefusedWhileRunning();
    // Lets a finishing worker end, answering its last requests (GUI thread).
    void LetWorkerEnd();
    void WatchProcess();

    DesktopSession& m_session;
    std::unique_ptr<CoalescedRefresh> m_captionRefresh;
    std::unique_ptr<CoalescedRefresh> m_progressRefresh;
    QTimer m_processWatch;
    bool m_bSaveWatched = false; // a save runs: its report is shown when it ends
    bool m_bScanWatched = false; // a scan runs: the page map and its damage are shown when it ends
};

} // namespace varnel::app
