/*
 * Presents the recovery controller (the session's CMainFrame) in a Qt main window and turns the
 * user's commands into calls on it. The constructor builds the actions and command bar, then the
 * docked panes, then the cell pane and the status bar, because each later step uses widgets made
 * by an earlier one. Caption and progress changes reach the widgets through CoalescedRefresh
 * callbacks that read the controller's state on the GUI thread. Each command forwards to the frame
 * and then calls WatchProcess, which polls every 100 ms until neither a process nor a worker runs;
 * then the pending save report or scan results are shown once. Closing and destruction both ask
 * the worker to stop and keep pumping events until it has ended.
 */
#include "app/MainWindow.h"

#include "app/AboutDialog.h"
#include "app/AppInfo.h"
#include "app/AppStyles.h"
#include "app/CellViewer.h"
#include "app/CoalescedRefresh.h"
#include "app/CommandBar.h"
#include "app/DeletedRecordsOption.h"
#include "app/HelpWindow.h"
#include "app/LogListModel.h"
#include "app/MappingDialog.h"
#include "app/ObjectsTreeModel.h"
#include "app/ObjectsTreeView.h"
#include "app/PageMapPane.h"
#include "app/PageMapView.h"
#include "app/PageViewer.h"
#include "app/QtDialogs.h"
#include "app/RecordsExport.h"
#include "app/RecordsTableModel.h"
#include "app/RecordsView.h"
#include "app/WindowState.h"
#include "engine/v3/EnginePageCensus.h"
#include "platform/TextConvert.h"
#include "ui/MappingDlg.h"
#include "ui/PageMapModel.h"
#include "ui/PageParts.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDesktopServices>
#include <QDockWidget>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QListView>
#include <QProgressBar>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

namespace varnel::app {

namespace {

// Delay handed to both CoalescedRefresh objects, for the caption text and for the progress bar.
constexpr int kStatusRefreshMs = 50;
// Poll interval of m_processWatch, which runs only between WatchProcess and the moment both the
// process and the worker are idle.
constexpr int kProcessWatchMs = 100;
constexpr int kObjectsPaneWidth = 300;
constexpr int kOutputPaneHeight = 140;
constexpr int kCellPaneWidth = 360;
constexpr int kNoteShownMs = 15000; // a sound scan's line in the status bar
// Example: an upper bound of 5,000,000,000 is above INT_MAX (2,147,483,647), so the range becomes
// 0..1,000,000 and position 2,500,000,000 is shown as 500,000.
constexpr int kProgressSteps = 1000000; // the bar's int range when the upper bound is larger
constexpr char16_t kStopFirstToContinue[] = u"Please stop the running process to continue the process.";
constexpr char16_t kStopFirstToClose[] = u"Please stop the running process to close the application.";
constexpr char16_t kAskClose[] = u"Do you want to close the application?";
constexpr char16_t kPleaseWait[] = u"Please wait for the running process.";
constexpr char16_t kNothingToExport[] = u"Click the name of a table to see its rows, then export them.";

// Maps an icon name to a Qt resource path; for example "open" becomes ":/icons/open.png".
QIcon Icon(const char* name) { return QIcon(QStringLiteral(":/icons/%1.png").arg(QLatin1String(name))); }

// The page map's button: a few squares in the colours of the map.
QIcon PageMapIcon()
{
    constexpr int kSide = 32;
    constexpr int kSquares = 4;
    // 32 / 4 gives 8-pixel cells; each square is filled 7 by 7, which leaves a one-pixel gap on
    // its right and bottom.
    constexpr int kPitch = kSide / kSquares;
    constexpr PageKind kPattern[kSquares * kSquares] = {
        PageKind::Table, PageKind::Table,    PageKind::Index,    PageKind::Table,
        PageKind::Table, PageKind::Overflow, PageKind::Table,    PageKind::Index,
        PageKind::Index, PageKind::Table,    PageKind::Orphaned, PageKind::Table,
        PageKind::Table, PageKind::Freelist, PageKind::Table,    PageKind::Damaged};
    QPixmap pixmap(kSide, kSide);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    // Row-major walk: i = 5 gives column 1 and row 1, so the Overflow square is drawn at (8, 8).
    for (int i = 0; i < kSquares * kSquares; ++i)
        painter.fillRect((i % kSquares) * kPitch, (i / kSquares) * kPitch, kPitch - 1, kPitch - 1,
                         PageMapView::ColorOf(kPattern[i]));
    return QIcon(pixmap);
}

// Tooltip and status tip share one text. Qt owns the action through its parent, so the caller
// never deletes it.
QAction* MakeAction(QObject* parent, const char* name, const char* icon, const QString& text, const QString& tip)
{
    auto* action = new QAction(Icon(icon), text, parent);
    action->setObjectName(QLatin1String(name));
    action->setToolTip(tip);
    action->setStatusTip(tip);
    return action;
}

// Used for the fixed objects and output panes. The object name is what QMainWindow's saveState and
// restoreState use to match a dock.
QDockWidget* MakePane(const QString& title, const char* name, QWidget* content, QWidget* parent)
{
    auto* dock = new QDockWidget(title, parent);
    dock->setObjectName(QLatin1String(name));
    dock->setFeatures(QDockWidget::NoDockWidgetFeatures); // resizable, but neither floats nor closes
    dock->setWidget(content);
    return dock;
}

} // namespace

// frame is declared after app, uiThread and the three references, so all of them are already
// constructed when it receives them; moving frame's declaration above them would hand it
// unconstructed members.
DesktopSession::DesktopSession(QtDialogs& dialogs_, ISettingsStore& settings_, IShell& shell_, std::string logFolder)
    : dialogs(dialogs_), settings(settings_), shell(shell_),
      frame(app, PlatformServices{dialogs_, uiThread, settings_, shell_, std::move(logFolder)})
{
}

// Dialogs get this window as owner before anything can show one. The look is applied before any
// widget is built, so the widgets are created with it.
MainWindow::MainWindow(DesktopSession& session, QWidget* parent) : QMainWindow(parent), m_session(session)
{
    setWindowTitle(QString::fromStdU16String(kAppTitle));
    setWindowIcon(Icon("app"));
    m_session.dialogs.SetOwner(this);
    ApplyLook(m_session.settings.GetInt(kLookSettingKey, kDefaultLookId));

    BuildCommands();
    BuildPanes();
    BuildCellPane();
    BuildStatusBar();
    // Restored only after every dock exists, so the saved state has panes to apply to; with no
    // windowSettings, nothing is restored and the last folder is not tracked.
    if (QSettings* stored = m_session.windowSettings)
    {
        RestoreWindowState(*this, *stored);
        m_session.dialogs.SetLastFolder(StoredLastFolder(*stored));
        connect(&m_session.dialogs, &QtDialogs::LastFolderChanged, this,
                [this](const QString& folder) { StoreLastFolder(*m_session.windowSettings, folder); });
    }

    // The timer is only configured here; WatchProcess starts it and UpdateCommandStates stops it.
    m_processWatch.setInterval(kProcessWatchMs);
    connect(&m_processWatch, &QTimer::timeout, this, &MainWindow::UpdateCommandStates);

    CMainFrame& frame = m_session.frame;
    frame.SetCaptionBarText(u"Select database file to continue the recovery process.");
    frame.ShowProgressBar(false);
    frame.CreateLogFile();
    // Forces every view to the controller's current state at once, instead of waiting for the
    // coalescing delay.
    RefreshNow();
    UpdateCommandStates();
}

MainWindow::~MainWindow()
{
    // The views observe the controller's models: no worker may still call them once they go.
    m_session.dialogs.SetClosing(true);
    // Stop is requested first. LetWorkerEnd then answers requests the worker makes on its way out,
    // so WaitForWorker is not left waiting on a worker that is blocked on the GUI thread.
    m_session.frame.RequestStop();
    LetWorkerEnd();
    m_session.frame.WaitForWorker();
    // The dialogs must not keep a pointer to this window once it is gone.
    m_session.dialogs.SetOwner(nullptr);
}

void MainWindow::BuildCommands()
{
    m_pActOpen = MakeAction(this, "actionOpen", "open", QStringLiteral("Open"), QStringLiteral("Open database file"));
    m_pActStop = MakeAction(this, "actionStop", "stop", QStringLiteral("Stop"), QStringLiteral("Stop running process"));
    m_pActMapColumn = MakeAction(this, "actionMapColumn", "map", QStringLiteral("Map Column"), QStringLiteral("Map Column"));
    m_pActSave = MakeAction(this, "actionSave", "save", QStringLiteral("Save"), QStringLiteral("Save recovered data"));
    m_pActSaveAs = MakeAction(this, "actionSaveAs", "save", QStringLiteral("Save As…"),
                              QStringLiteral("Save recovered data to a file you choose"));
    m_pActExport = MakeAction(this, "actionExport", "export", QStringLiteral("Export…"),
                              QStringLiteral("Export the rows shown as a CSV file or an SQL script"));
    m_pActHelp = MakeAction(this, "actionHelp", "help", QStringLiteral("Help"),
                            QStringLiteral("Help for VarnelTools SQLite Database Recovery"));
    m_pActAbout = MakeAction(this, "actionAbout", "about", QStringLiteral("About"),
                             QStringLiteral("About VarnelTools SQLite Database Recovery"));
    // Find and Quit have no icon and sit on no panel; they act only through their shortcuts, which
    // work because addActions below registers them on the window.
    m_pActFind = new QAction(QStringLiteral("Find"), this);
    m_pActFind->setObjectName(QStringLiteral("actionFind"));
    m_pActPageMap = new QAction(PageMapIcon(), QStringLiteral("Page Map"), this);
    m_pActPageMap->setObjectName(QStringLiteral("actionPageMap"));
    m_pActPageMap->setToolTip(QStringLiteral("Show the map of the file's pages"));
    m_pActPageMap->setStatusTip(m_pActPageMap->toolTip());
    m_pActQuit = new QAction(QStringLiteral("Quit"), this);
    m_pActQuit->setObjectName(QStringLiteral("actionQuit"));
    // The same keys on every desktop (the platform's own bindings differ, e.g. for Quit).
    m_pActOpen->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    m_pActSave->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    m_pActSaveAs->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    m_pActFind->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    m_pActQuit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Help keeps the platform's standard key rather than a fixed one.
    m_pActHelp->setShortcut(QKeySequence::HelpContents);
    connect(m_pActFind, &QAction::triggered, this, &MainWindow::OnFind);
    connect(m_pActQuit, &QAction::triggered, this, &QWidget::close);
    connect(m_pActOpen, &QAction::triggered, this, &MainWindow::OnOpen);
    connect(m_pActStop, &QAction::triggered, this, &MainWindow::OnStop);
    connect(m_pActMapColumn, &QAction::triggered, this, &MainWindow::OnMapColumn);
    connect(m_pActSave, &QAction::triggered, this, &MainWindow::OnSave);
    connect(m_pActSaveAs, &QAction::triggered, this, &MainWindow::OnSaveAs);
    connect(m_pActExport, &QAction::triggered, this, &MainWindow::OnExport);
    connect(m_pActHelp, &QAction::triggered, this, &MainWindow::OnHelp);
    connect(m_pActAbout, &QAction::triggered, this, &MainWindow::OnAbout);
    // Without this, Find and Quit would have no widget to receive their shortcuts.
    addActions({m_pActOpen, m_pActStop, m_pActMapColumn, m_pActSave, m_pActSaveAs, m_pActExport, m_pActHelp, m_pActAbout,
                m_pActFind, m_pActQuit});

    m_pCommandBar = new CommandBar(QStringLiteral("SQLite Database Recovery"));
    m_pCommandBar->AddPanel(QStringLiteral("SQLite Database Recovery"),
                            {m_pActOpen, m_pActStop, m_pActMapColumn, m_pActSave, m_pActSaveAs, m_pActExport});
    // windowSettings may be null; the option receives it as it stands.
    m_pDeletedOption = new DeletedRecordsOption(m_session.app, m_session.windowSettings);
    m_pCommandBar->AddPanel(QStringLiteral("Deleted Records"), m_pDeletedOption);
    m_pCommandBar->AddPanel(QStringLiteral("View"), {m_pActPageMap});
    m_pCommandBar->AddPanel(QStringLiteral("Help"), {m_pActHelp, m_pActAbout});
    QComboBox* chooser = m_pCommandBar->StyleChooser();
    // Each item carries its style id as data; the item matching the stored look becomes current as
    // it is added.
    const int current = NormalizeLookId(m_session.settings.GetInt(kLookSettingKey, kDefaultLookId));
    for (const AppStyle& style : AppStyles())
    {
        chooser->addItem(style.name, style.id);
        if (style.id == current)
            chooser->setCurrentIndex(chooser->count() - 1);
    }
    // activated fires only on the user's choice, so the setCurrentIndex call above does not run
    // OnLookChosen.
    connect(chooser, &QComboBox::activated, this, &MainWindow::OnLookChosen);

    // The caption bar: a message line with an information sign under the command bar.
    auto* captionBar = new QFrame;
    captionBar->setObjectName(QStringLiteral("captionBar"));
    captionBar->setFrameShape(QFrame::StyledPanel);
    captionBar->setAutoFillBackground(true);
    captionBar->setBackgroundRole(QPalette::ToolTipBase);
    auto* sign = new QLabel(captionBar);
    sign->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(16, 16));
    m_pCaption = new QLabel(captionBar);
    m_pCaption->setObjectName(QStringLiteral("captionText"));
    m_pCaption->setForegroundRole(QPalette::ToolTipText);
    // Plain text keeps a caption containing markup characters from being read as rich text; it
    // also keeps OnLookChosen from re-parsing this label.
    m_pCaption->setTextFormat(Qt::PlainText);
    auto* captionLayout = new QHBoxLayout(captionBar);
    captionLayout->setContentsMargins(6, 3, 6, 3);
    captionLayout->addWidget(sign);
    captionLayout->addWidget(m_pCaption, 1);

    auto* top = new QWidget;
    auto* topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->setSpacing(2);
    topLayout->addWidget(m_pCommandBar);
    topLayout->addWidget(captionBar);
    // Puts the command bar and caption bar where a menu bar would go, above the docks and the
    // central widget.
    setMenuWidget(top);
}

void MainWindow::BuildPanes()
{
    CMainFrame& frame = m_session.frame;
    // The frame's view, objects tree and log list are dereferenced here and below, so they must
    // already exist when the window is built.
    m_pRecords = new RecordsView(*frame.m_pView, this);
    setCentralWidget(m_pRecords);

    m_pTreeModel = new ObjectsTreeModel(*frame.m_pObjectsTree, this);
    m_pTreeView = new ObjectsTreeView(*m_pTreeModel);
    m_pTreeView->setObjectName(QStringLiteral("objectsTree"));
    connect(m_pTreeView, &ObjectsTreeView::LabelPressed, this, [this](HTREEITEM item) {
        // After the press has been handled: a refusal's message box must not run inside the mouse event.
        QMetaObject::invokeMethod(this, [this, item] { OnLabelPressed(item); }, Qt::QueuedConnection);
    });
    QDockWidget* objects = MakePane(QStringLiteral("SQLite Database Objects"), "objectsPane", m_pTreeView, this);
    addDockWidget(Qt::LeftDockWidgetArea, objects);
    m_pObjectsPane = objects;

    m_pLogModel = new LogListModel(*frame.m_pLogList, this);
    m_pLogView = new QListView;
    m_pLogView->setObjectName(QStringLiteral("outputList"));
    m_pLogView->setModel(m_pLogModel);
    m_pLogView->setUniformItemSizes(true);
    m_pLogView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pLogView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pLogView->setContextMenuPolicy(Qt::NoContextMenu);
    QDockWidget* output = MakePane(QStringLiteral("Output"), "outputPane", m_pLogView, this);
    addDockWidget(Qt::BottomDockWidgetArea, output);
    m_pOutputPane = output;
    // Initial sizes only; a restored window state replaces them afterwards.
    resizeDocks({objects}, {kObjectsPaneWidth}, Qt::Horizontal);
    resizeDocks({output}, {kOutputPaneHeight}, Qt::Vertical);
    // The output follows its newest line (a new process writes from the top again).
    connect(m_pLogModel, &QAbstractItemModel::modelReset, this, &MainWindow::FollowNewestLogLine);

    // Tab goes from the objects to the filter box and on to the rows.
    setTabOrder(m_pTreeView, m_pRecords->FilterBox());
    setTabOrder(m_pRecords->FilterBox(), m_pRecords->Table());
    setTabOrder(m_pRecords->Table(), m_pLogView);

    // The callback reads the caption's text at the moment it runs, so whichever text is newest is
    // shown, even after several changes inside the 50 ms delay.
    m_captionRefresh = std::make_unique<CoalescedRefresh>(frame.m_wndCaptionBar, kStatusRefreshMs, [this] {
        m_pCaption->setText(QString::fromStdU16String(m_session.frame.m_wndCaptionBar.Text()));
    });
    // Needs m_pActPageMap, created in BuildCommands.
    BuildPageMapPane();
}

void MainWindow::BuildPageMapPane()
{
    m_pPageMap = new PageMapPane;
    m_pPageMapDock = new QDockWidget(QStringLiteral("Page Map"), this);
    m_pPageMapDock->setObjectName(QStringLiteral("pageMapPane"));
    // Unlike the fixed panes, this one can be closed; the Page Map action shows and raises it
    // again.
    m_pPageMapDock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
    m_pPageMapDock->setWidget(m_pPageMap);
    addDockWidget(Qt::RightDockWidgetArea, m_pPageMapDock);
    connect(m_pActPageMap, &QAction::triggered, this, [this] {
        m_pPageMapDock->show();
        m_pPageMapDock->raise();
    });
    connect(m_pPageMap->View(), &PageMapView::PageClicked, this, &MainWindow::ShowPageBytes);
}

void MainWindow::ShowPageBytes(std::uint64_t page)
{
    const PageMapModel* map = m_pPageMap->View()->Map();
    // Pages are numbered from 1: a page of 0, one past PageCount, or a click before any map exists
    // does nothing.
    if (!map || page < 1 || page > map->PageCount())
        return;
    m_pPageMap->View()->SetSelectedPage(page);
    // m_pPageViewer is a QPointer, so it becomes null once WA_DeleteOnClose deletes a closed
    // viewer, and the next click creates a new one.
    if (!m_pPageViewer)
    {
        m_pPageViewer = new PageViewer(this);
        m_pPageViewer->setAttribute(Qt::WA_DeleteOnClose);
    }
    const QString title = QString::fromStdU16String(map->Describe(page));
    // The reader serves one worker at a time: a page is read only while none runs.
    const bool busy = m_session.frame.IsWorkerRunning();
    // While a worker runs, ReadSourcePage is not called at all and the viewer shows a waiting
    // message instead.
    const auto bytes = busy ? std::nullopt : m_session.frame.ReadSourcePage(page);
    if (busy)
        m_pPageViewer->ShowMessage(title, QString::fromStdU16String(kPleaseWait));
    else if (!bytes)
        m_pPageViewer->ShowMessage(title, QStringLiteral("The page is not wholly in the file."));
    else
        m_pPageViewer->ShowPage(title, bytes->fileOffset, bytes->bytes,
                                LayoutOfPage(bytes->bytes, page, bytes->usableSize, map->Role(page)));
    m_pPageViewer->show();
    m_pPageViewer->raise();
}

void MainWindow::BuildCellPane()
{
    // Must run after BuildPanes, because m_pPageMapDock and m_pRecords are used below.
    m_pCellViewer = new CellViewer(m_session.dialogs);
    m_pCellPane = new QDockWidget(QStringLiteral("Cell Value"), this);
    m_pCellPane->setObjectName(QStringLiteral("cellPane"));
    m_pCellPane->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
    m_pCellPane->setWidget(m_pCellViewer);
    addDockWidget(Qt::RightDockWidgetArea, m_pCellPane);
    // The page map shares the right side as a tab behind the cell viewer.
    tabifyDockWidget(m_pCellPane, m_pPageMapDock);
    // Tabifying can leave the page map tab in front; raising puts the cell viewer in front.
    m_pCellPane->raise();
    resizeDocks({m_pCellPane}, {kCellPaneWidth}, Qt::Horizontal);

    RecordsTable* table = m_pRecords->Table();
    connect(table->selectionModel(), &QItemSelectionModel::currentChanged, this, &MainWindow::ShowCurrentCell);
    // The current cell may stay where it is while its row changes (rows arriving, a sort, a filter).
    connect(table->model(), &QAbstractItemModel::layoutChanged, this, &MainWindow::ShowCurrentCell);
    connect(table->model(), &QAbstractItemModel::modelReset, this, &MainWindow::ShowCurrentCell);
    connect(table, &QAbstractItemView::doubleClicked, this, [this] {
        m_pCellPane->show();
        m_pCellPane->raise();
        ShowCurrentCell();
    });
}

// The table may have more columns than TableColumnCount; for example, with 3 table columns a
// current column index of 3 clears the viewer instead of asking for a value.
void MainWindow::ShowCurrentCell()
{
    const QModelIndex current = m_pRecords->Table()->currentIndex();
    RecordsTableModel& model = *m_pRecords->Model();
    if (!current.isValid() || current.column() >= model.TableColumnCount())
        m_pCellViewer->Clear();
    else
        m_pCellViewer->Show(model.ColumnName(current.column()), model.Value(current));
}

// Runs on every model reset of the log. Example: m_nLogLine 12 with 10 rows scrolls to row 9;
// m_nLogLine 0 gives -1, which is clamped to row 0.
void MainWindow::FollowNewestLogLine()
{
    const int rows = m_pLogModel->rowCount();
    if (rows == 0)
        return;
    const int newest = std::clamp(m_session.frame.m_nLogLine.load() - 1, 0, rows - 1);
    m_pLogView->scrollTo(m_pLogModel->index(newest, 0));
}

void MainWindow::OnFind()
{
    QLineEdit* filter = m_pRecords->FilterBox();
    if (!filter->isVisible())
        return; // a statement is shown, not rows
    // ShortcutFocusReason together with selectAll means typing replaces the previous filter.
    filter->setFocus(Qt::ShortcutFocusReason);
    filter->selectAll();
}

void MainWindow::BuildStatusBar()
{
    // Rich text; the link is not opened by the label itself but passed to the shell's OpenUrl.
    auto* link = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>").arg(kProductUrl, kProductName), this);
    link->setObjectName(QStringLiteral("productLink"));
    link->setToolTip(kProductUrl);
    connect(link, &QLabel::linkActivated, this,
            [this](const QString& url) { m_session.shell.OpenUrl(url.toStdString()); });
    m_pProgress = new QProgressBar(this);
    m_pProgress->setObjectName(QStringLiteral("progressBar"));
    m_pProgress->setTextVisible(false);
    m_pProgress->setMaximumHeight(17);
    auto* title = new QLabel(QString::fromStdU16String(kAppTitle), this);
    statusBar()->addWidget(link);
    statusBar()->addWidget(m_pProgress, 1);
    statusBar()->addPermanentWidget(title);

    m_progressRefresh = std::make_unique<CoalescedRefresh>(m_session.frame.m_wndProgress, kStatusRefreshMs, [this] {
        const CProgressBarState& state = m_session.frame.m_wndProgress;
        const std::uint64_t upper = state.Upper();
        // A position past the upper bound is clamped, so the bar never exceeds its range.
        const std::uint64_t pos = std::min(state.Pos(), upper);
        const bool scaled = upper > static_cast<std::uint64_t>(std::numeric_limits<int>::max());
        // An upper bound of 0 gives range 0..0, which QProgressBar shows as a busy indicator.
        m_pProgress->setRange(0, scaled ? kProgressSteps : static_cast<int>(upper));
        m_pProgress->setValue(scaled ? static_cast<int>(static_cast<double>(pos) / static_cast<double>(upper) *
                                                        kProgressSteps)
                                     : static_cast<int>(pos));
        m_pProgress->setVisible(state.Visible());
        // Runs on every progress change, so the command states follow the process even while the
        // watch timer is stopped.
        UpdateCommandStates();
    });
}

void MainWindow::RefreshNow()
{
    // Schedule(0) followed by Flush runs the callback now instead of after the coalescing delay.
    m_captionRefresh->Schedule(0);
    m_captionRefresh->Flush();
    m_progressRefresh->Schedule(0);
    m_progressRefresh->Flush();
    m_pTreeModel->Refresh();
    m_pRecords->Model()->Refresh();
    m_pLogModel->Refresh();
}

void MainWindow::UpdateCommandStates()
{
    const CMainFrame& frame = m_session.frame;
    // Stop depends only on a running process, while the deleted-records option also waits for the
    // worker.
    m_pActStop->setEnabled(frame.IsProcessRunning());
    m_pDeletedOption->setEnabled(!frame.IsProcessRunning() && !frame.IsWorkerRunning());
    // Both idle: the watch ends, and each pending result is shown once. Its flag is cleared before
    // showing, so a nested call cannot show it twice; a save report comes before scan results.
    if (!frame.IsProcessRunning() && !frame.IsWorkerRunning())
    {
        m_processWatch.stop();
        if (m_bSaveWatched)
        {
            m_bSaveWatched = false;
            ShowSaveReport();
        }
        if (m_bScanWatched)
        {
            m_bScanWatched = false;
            ShowScanResults();
        }
    }
}

void MainWindow::ShowSaveReport()
{
    const CMainFrame& frame = m_session.frame;
    // No report when the save gave no result or wrote no output path.
    if (!frame.LastSaveResult() || frame.m_lastReport.output.empty())
        return;
    QStringList lines;
    for (const std::u16string& line : ReportLogLines(frame.m_lastReport))
        lines << QString::fromStdU16String(line).remove(QStringLiteral("Report: "));
    const QString output = QString::fromStdString(frame.m_lastReport.output);
    ShowDamageReport(QStringLiteral("saveReport"),
                     QStringLiteral("The repaired database was written to\n%1\n\n%2")
                         .arg(output, frame.m_lastReport.Sound()
                                          ? QStringLiteral("The file is sound.")
                                          : QStringLiteral("Some of the file was damaged: see the details.")),
                     lines, QFileInfo(output).absolutePath());
}

void MainWindow::ShowScanResults()
{
    const CMainFrame& frame = m_session.frame;
    // Engines without a page census yield null; the map is then emptied and no scan report
    // follows.
    const v3::PageCensus* census = v3::PageCensusOf(frame.m_pEngine.get());
    if (!census)
    {
        m_pPageMap->ShowMap(nullptr);
        return;
    }
    std::vector<std::u16string> tableNames;
    for (const TableDamage& table : frame.m_tableDamage.tables)
        tableNames.push_back(table.name);
    // The map is built from the census and the names of the damaged-table entries, in their order.
    m_pPageMap->ShowMap(std::make_shared<const PageMapModel>(*census, tableNames));

    const ScanDamage& damage = frame.m_tableDamage;
    QStringList lines;
    for (const std::u16string& line : ScanDamageLines(damage))
        lines << QString::fromStdU16String(line).remove(QStringLiteral("Scan report: "));
    if (damage.Sound())
    {
        // Nothing to look at: a line in the status bar, no window.
        statusBar()->showMessage(QStringLiteral("Scan report: ") + lines.value(0), kNoteShownMs);
        return;
    }
    const std::size_t tables = damage.DamagedTables();
    const QString text =
        tables > 0 ? QStringLiteral("The scan found damage in %1 of %2 tables: see the details. The damaged "
                                    "tables carry a warning sign in the objects pane; hover one for its counts, "
                                    "or see the Page Map pane.")
                         .arg(tables)
                         .arg(damage.tables.size())
                   : QStringLiteral("The scan found damaged pages outside the tables: see the details and the "
                                    "Page Map pane.");
    ShowDamageReport(QStringLiteral("scanReport"), text, lines);
}

void MainWindow::ShowDamageReport(const QString& name, const QString& text, const QStringList& details,
                                  const QString& outputFolder)
{
    // Keeps one report per name: the previous one is closed, and WA_DeleteOnClose then deletes it.
    if (auto* previous = findChild<QMessageBox*>(name))
        previous->close();
    // Not modal: the report stays beside the window while the user looks at the rows.
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Damage report"), text, QMessageBox::Close, this);
    box->setObjectName(name);
    box->setDetailedText(details.join(QLatin1Char('\n')));
    if (!outputFolder.isEmpty())
    {
        QPushButton* open = box->addButton(QStringLiteral("Open Folder"), QMessageBox::ActionRole);
        connect(open, &QPushButton::clicked, this,
                [outputFolder] { QDesktopServices::openUrl(QUrl::fromLocalFile(outputFolder)); });
    }
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

void MainWindow::WatchProcess()
{
    // Checked at once, so a command that has already finished, or never started, is handled
    // without waiting for a timer tick.
    UpdateCommandStates();
    if (!m_processWatch.isActive())
        m_processWatch.start();
}

// ---------------------------------------------------------------- commands

void MainWindow::OnOpen()
{
    // Only when OnOpen returns true do a scan watch and the clearing of the old map and page
    // window happen.
    if (m_session.frame.OnOpen())
    {
        // The map and the page window showed the file before.
        m_bScanWatched = true;
        m_pPageMap->Clear();
        if (m_pPageViewer)
            m_pPageViewer->close();
    }
    WatchProcess();
}

void MainWindow::OnStop()
{
    m_session.frame.OnStop();
    WatchProcess();
}

void MainWindow::OnSave()
{
    // The returned flag replaces any earlier one.
    m_bSaveWatched = m_session.frame.OnSave();
    WatchProcess();
}

void MainWindow::OnSaveAs()
{
    m_bSaveWatched = m_session.frame.OnSaveAs();
    WatchProcess();
}

void MainWindow::OnExport()
{
    CMainFrame& frame = m_session.frame;
    if (frame.IsProcessRunning() || frame.IsWorkerRunning())
    {
        frame.ShowMessage(kPleaseWait);
        return;
    }
    const CXHtmlTree& tree = *frame.m_pObjectsTree;
    const HTREEITEM item = frame.m_hPreviewItem;
    RecordsTableModel& model = *m_pRecords->Model();
    // Only an item directly under the tables node whose rows have columns can be exported; no
    // preview item, any other node or an empty model gives the hint message.
    if (!item || tree.GetParentItem(item) != frame.m_hTablesItem || model.TableColumnCount() == 0)
    {
        frame.ShowMessage(kNothingToExport);
        return;
    }
    // Rows decoded but not yet taken over (or filtered) are part of what is shown; a sort still running
    // is not waited for (the rows go out in the order shown).
    do
        model.Refresh();
    while (model.HasPendingRows());
    const QString table = QString::fromStdU16String(tree.GetItemText(item));
    QString filter;
    // The suggested name is the trimmed table name plus .csv; the chosen filter comes back in
    // filter and picks the format and extension.
    const QString chosen = m_session.dialogs.ChooseSaveFile(QStringLiteral("Export"), table.trimmed() + QStringLiteral(".csv"),
                                                            {kCsvFileFilter, kSqlFileFilter}, filter);
    // An empty path means the dialog was cancelled; nothing is written or logged.
    if (chosen.isEmpty())
        return;
    const ExportFormat format = FormatOfFilter(filter);
    const QString path = WithExtension(chosen, format);
    QString error;
    if (!ExportShownRecords(model, table, path, format, error))
    {
        frame.ShowMessage(u"The rows could not be exported: " + error.toStdU16String());
        return;
    }
    // Counts the model's rows after filtering, for example "120 rows of table t exported to
    // /tmp/t.csv"; the same text goes to the log and to a message.
    const std::u16string text = ToU16(model.rowCount()) + u" rows of table " + table.trimmed().toStdU16String() +
                                u" exported to " + path.toStdU16String();
    frame.AppendLogLine(text);
    frame.ShowMessage(text);
}

void MainWindow::OnLabelPressed(HTREEITEM item)
{
    m_session.frame.OnTreeItemPreview(item);
    WatchProcess();
}

void MainWindow::OnMapColumn()
{
    // The dialog logic is initialised first; when it refuses, no dialog is shown.
    MappingDlg logic(m_session.frame);
    logic.OnInitDialog();
    if (logic.Refused())
        return;
    MappingDialog dialog(logic, this);
    m_session.dialogs.RunDialog(dialog);
}

bool MainWindow::RefusedWhileRunning()
{
    // Only a running process refuses; a worker alone does not.
    if (!m_session.frame.IsProcessRunning())
        return false;
    m_session.frame.ShowMessage(kStopFirstToContinue);
    return true;
}

QString MainWindow::ManualPath()
{
    const QString programDir = QCoreApplication::applicationDirPath();
    const QStringList candidates = {
        programDir + QLatin1Char('/') + kManualFileName,
        programDir + QStringLiteral("/../share/doc/varnel-recovery/") + kManualFileName,
        QStringLiteral(VARNEL_DOCS_DIR "/") + kManualFileName,
        QStringLiteral(VARNEL_DOCS_DIR "/manual.md"),
    };
    // Candidates are tried in order and the first existing one wins; cleanPath removes the "/../".
    // Returns empty when none exists.
    for (const QString& path : candidates)
        if (QFileInfo::exists(path))
            return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    return {};
}

void MainWindow::OnHelp()
{
    if (RefusedWhileRunning())
        return;
    const QString manual = ManualPath();
    // When no manual is found or the shell cannot open it, the manual is shown inside the
    // application, with the path as found, empty included.
    if (!manual.isEmpty() && m_session.shell.OpenUrl(manual.toStdString()))
        return;
    ShowManualInside(manual);
}

void MainWindow::ShowManualInside(const QString& manualPath)
{
    // Reused while open; the QPointer becomes null after the window closes and deletes itself.
    if (!m_pHelpWindow)
    {
        m_pHelpWindow = new HelpWindow(manualPath, this);
        m_pHelpWindow->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_pHelpWindow->show();
    m_pHelpWindow->raise();
    m_pHelpWindow->activateWindow();
}

void MainWindow::OnAbout()
{
    if (RefusedWhileRunning())
        return;
    AboutDialog dialog(m_session.shell, this);
    m_session.dialogs.RunDialog(dialog);
}

void MainWindow::OnLookChosen(int index)
{
    // Item data holds the style id that was stored when the chooser was filled.
    const int id = m_pCommandBar->StyleChooser()->itemData(index).toInt();
    ApplyLook(id);
    // A label's rich text keeps the link colour of the palette it was parsed with: parse it again
    // (setting the same text again would be ignored).
    for (QLabel* label : findChildren<QLabel*>())
        if (label->textFormat() != Qt::PlainText && Qt::mightBeRichText(label->text()))
        {
            const QString text = label->text();
            label->clear();
            label->setText(text);
        }
    // Saved only after the look has been applied.
    m_session.settings.SetInt(kLookSettingKey, id);
}

// ---------------------------------------------------------------- close

void MainWindow::LetWorkerEnd()
{
    // A stopped worker may still ask a question on its way out; keep answering until it returns.
    while (m_session.frame.IsWorkerRunning())
    {
        // User input is excluded, so no click can start a new command while waiting; the 5 ms
        // sleep keeps the loop from spinning.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        QThread::msleep(5);
    }
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    CMainFrame& frame = m_session.frame;
    // A running process blocks closing; only the user's Stop ends it.
    if (frame.IsProcessRunning())
    {
        frame.ShowMessage(kStopFirstToClose);
        event->ignore();
        return;
    }
    if (frame.ShowMessage(kAskClose, kAppTitle, MsgButtons::YesNo, MsgIcon::Question) != MsgResult::Yes)
    {
        event->ignore();
        return;
    }
    if (m_session.windowSettings)
        SaveWindowState(*this, *m_session.windowSettings);
    // Opens the product page on every confirmed close.
    m_session.shell.OpenUrl(kProductUrl.toStdString());
    // Orderly shutdown: ask a finishing worker to stop, let it end, free the engine and the reader,
    // close the log, then tell where the log is. The application then ends normally (exit code 0).
    frame.RequestStop();
    LetWorkerEnd();
    frame.WaitForWorker();
    frame.ResetForNewSource();
    frame.CloseLogFile();
    // Read after CloseLogFile; an empty path means no log was written.
    const std::string logPath = frame.LogPath();
    frame.ShowMessage(logPath.empty() ? std::u16string(u"No log file could be written.")
                                      : u"Log file path: " + Utf8ToUtf16(logPath));
    m_session.dialogs.SetClosing(true);
    event->accept();
}

} // namespace varnel::app
