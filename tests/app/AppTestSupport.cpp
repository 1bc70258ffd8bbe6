/*
 * Test doubles and drivers for the Qt desktop app. ScriptedDialogs answers each dialog the session
 * asks for from queues the test fills beforehand (open paths, save paths with filters, Yes/No
 * answers) and records what was shown. TestWindow builds a DesktopSession and a MainWindow around
 * those dialogs and drives them with real mouse clicks. A test queues its inputs, triggers an
 * action, then calls WaitIdle so the frame's process and worker have stopped and the views are
 * refreshed before it reads the objects tree.
 */
#include "AppTestSupport.h"

#include "app/ObjectsTreeModel.h"
#include "app/ObjectsTreeView.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QThread>

namespace varnel::app::test {

bool ScriptedDialogs::Saw(const QString& text) const { return Count(text) > 0; }

int ScriptedDialogs::Count(const QString& text) const
{
    int n = 0;
    for (const MessageBoxRequest& m : messages)
        n += QString::fromStdU16String(m.text) == text ? 1 : 0;
    return n;
}

MsgResult ScriptedDialogs::PresentMessage(const MessageBoxRequest& request)
{
    messages.push_back(request);
    // Compares the calling thread with the object's own thread, so tests can check that message
    // boxes are shown on the GUI thread.
    shownOnGuiThread.push_back(QThread::currentThread() == thread());
    // Runs before the answer is chosen, so a test can act while the box is up.
    if (whileShown)
        whileShown(request);
    // Only Yes/No boxes consume a queued answer; every other box returns Ok and leaves the queue
    // as it is.
    if (request.buttons != MsgButtons::YesNo)
        return MsgResult::Ok;
    // Once the queue is drained, policy answers every further Yes/No box.
    if (answers.empty())
        return policy;
    const MsgResult answer = answers.front();
    answers.pop_front();
    return answer;
}

QString ScriptedDialogs::PresentOpenFile()
{
    if (openFiles.empty())
        return {};
    const QString path = openFiles.front();
    openFiles.pop_front();
    return path;
}

bool ScriptedDialogs::PresentFileSettings(FileSettingsDialog& dialog)
{
    // What a user does: "...", pick the file, read the detection, OK.
    QTest::mouseClick(dialog.m_pBrowseButton, Qt::LeftButton);
    // Captured after Browse, so the record holds what detection filled in. The WAL text is
    // recorded only when the box is visible.
    fileSettings.push_back({dialog.m_pPathBox->text(), dialog.m_pVersion2->isChecked(),
                            dialog.m_pVersion3->isChecked(), dialog.m_pUtf8->isChecked(),
                            dialog.m_pUtf16->isChecked(), dialog.m_pPageSizeBox->text(),
                            dialog.m_pUseWal->isVisibleTo(&dialog) ? dialog.m_pUseWal->text() : QString(),
                            dialog.m_pUseWal->isChecked()});
    // Clicking toggles, so only boxes that are visible and still checked are clicked.
    if (untickCompanions)
        for (QCheckBox* box : {dialog.m_pUseWal, dialog.m_pUseJournal})
            if (box->isVisibleTo(&dialog) && box->isChecked())
                QTest::mouseClick(box, Qt::LeftButton);
    QTest::mouseClick(dialog.m_pOkButton, Qt::LeftButton);
    return dialog.result() == QDialog::Accepted;
}

int ScriptedDialogs::PresentDialog(QDialog& dialog)
{
    ++dialogsRun;
    // Without a script the dialog is rejected, but the attempt still counts.
    return dialogScript ? dialogScript(dialog) : QDialog::Rejected;
}

QString ScriptedDialogs::PresentSaveFile(const QString&, const QString& suggestedPath, const QStringList&,
                                         QString& filter)
{
    // Recorded even when no answer is queued and the result is an empty path.
    suggestedSavePaths.push_back(suggestedPath);
    if (saveFiles.empty())
        return {};
    const auto [path, chosen] = saveFiles.front();
    saveFiles.pop_front();
    // The filter out-parameter changes only when a path was queued.
    filter = chosen;
    return path;
}

TestWindow::TestWindow(QSettings* windowSettings)
{
    session = std::make_unique<DesktopSession>(dialogs, settings, shell, logDir.Path());
    session->windowSettings = windowSettings;
    window = std::make_unique<MainWindow>(*session);
    // The fixed size applies only when no window settings were given.
    if (!windowSettings)
        window->resize(1100, 760);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        qWarning("main window not exposed");
}

TestWindow::~TestWindow()
{
    // The window goes first because it was built on *session.
    window.reset();
    session.reset();
}

bool TestWindow::WaitIdle(int timeoutMs)
{
    CMainFrame& frame = window->Frame();
    QDeadlineTimer deadline(timeoutMs);
    // Polls every 10 ms. On timeout it returns false at once, skipping the catch-up wait and the
    // refresh.
    while (frame.IsProcessRunning() || frame.IsWorkerRunning())
    {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    QTest::qWait(120); // the coalesced views catch up
    window->RefreshNow();
    return true;
}

void TestWindow::OpenAndWait(const QString& path)
{
    // Queued first, because the Open action takes its path from PresentOpenFile.
    dialogs.openFiles.push_back(path);
    window->m_pActOpen->trigger();
    WaitIdle();
}

HTREEITEM TestWindow::Find(std::intptr_t category, const QString& label) const
{
    const CXHtmlTree& tree = *window->Frame().m_pObjectsTree;
    // Categories are matched by item data and items by trimmed label; the first match wins, and 0
    // means none.
    for (HTREEITEM cat : tree.GetChildren(tree.GetRootItem()))
        if (tree.GetItemData(cat) == category)
            for (HTREEITEM item : tree.GetChildren(cat))
                if (QString::fromStdU16String(tree.GetItemText(item)).trimmed() == label)
                    return item;
    return 0;
}

QStringList TestWindow::Labels(std::intptr_t category) const
{
    QStringList labels;
    const CXHtmlTree& tree = *window->Frame().m_pObjectsTree;
    for (HTREEITEM cat : tree.GetChildren(tree.GetRootItem()))
        if (tree.GetItemData(cat) == category)
            for (HTREEITEM item : tree.GetChildren(cat))
                labels << QString::fromStdU16String(tree.GetItemText(item)).trimmed();
    return labels;
}

namespace {

QModelIndex ShownIndex(MainWindow& window, HTREEITEM item)
{
    // Refreshing first makes IndexOf see the current tree. Expanding the ancestors and scrolling
    // then puts the item on screen, so a click at its rectangle hits it.
    window.m_pTreeModel->Refresh();
    const QModelIndex index = window.m_pTreeModel->IndexOf(item);
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
        window.m_pTreeView->expand(p);
    window.m_pTreeView->scrollTo(index);
    return index;
}

} // namespace

void TestWindow::ClickLabel(HTREEITEM item)
{
    const QModelIndex index = ShownIndex(*window, item);
    // The label's rectangle is in viewport coordinates, so the click goes to the viewport and not
    // to the view.
    QTest::mouseClick(window->m_pTreeView->viewport(), Qt::LeftButton, {},
                      window->m_pTreeView->LabelRect(index).center());
    QTest::qWait(20); // the queued preview request
}

void TestWindow::ClickCheckBox(HTREEITEM item)
{
    const QModelIndex index = ShownIndex(*window, item);
    QTest::mouseClick(window->m_pTreeView->viewport(), Qt::LeftButton, {},
                      window->m_pTreeView->CheckBoxRect(index).center());
    QTest::qWait(20);
}

Qt::CheckState TestWindow::CheckState(HTREEITEM item) const
{
    // Refreshing first keeps the state read here in step with the tree.
    window->m_pTreeModel->Refresh();
    return window->m_pTreeModel->IndexOf(item).data(Qt::CheckStateRole).value<Qt::CheckState>();
}

} // namespace varnel::app::test
