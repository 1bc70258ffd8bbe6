#pragma once
// Test doubles and helpers for the desktop tests: a dialogs service that answers from a script (and
// records every box, on the GUI thread where the real one shows it), and a main window with its session.
#include "app/FileSettingsDialog.h"
#include "app/MainWindow.h"
#include "app/QtDialogs.h"
#include "platform/Settings.h"
#include "platform/Shell.h"
#include "support/HeadlessHost.h"

#include <QDialog>
#include <QSettings>
#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace varnel::app::test {

struct FileSettingsSeen
{
    QString path;
    bool version2 = false;
    bool version3 = false;
    bool utf8 = false;
    bool utf16 = false;
    QString pageSize;
    QString walBox;     // text of the write-ahead log box when it is shown
    bool walChecked = false;
};

class ScriptedDialogs : public QtDialogs
{
    Q_OBJECT
public:
    // Paths the file-open dialog returns, in order.
    std::deque<QString> openFiles;
    // Path and filter the file-save dialog returns, in order; the suggested paths it was shown.
    std::deque<std::pair<QString, QString>> saveFiles;
    std::vector<QString> suggestedSavePaths;
    // Answers to Yes/No boxes, in order; when none is left, policy.
    std::deque<MsgResult> answers;
    MsgResult policy = MsgResult::Yes;
    // Runs while a box is "open" (before it is answered), on the GUI thread.
    std::function<void(const MessageBoxRequest&)> whileShown;
    // Drives an application dialog (About, Column Mapping); returns its result.
    std::function<int(QDialog&)> dialogScript;
    // Untick the write-ahead log and journal boxes of the file dialog before OK.
    bool untickCompanions = false;

    std::vector<MessageBoxRequest> messages;
    std::vector<bool> shownOnGuiThread;
    std::vector<FileSettingsSeen> fileSettings;
    int dialogsRun = 0;

    bool Saw(const QString& text) const;
    int Count(const QString& text) const;

protected:
    MsgResult PresentMessage(const MessageBoxRequest& request) override;
    QString PresentOpenFile() override;
    bool PresentFileSettings(FileSettingsDialog& dialog) override;
    int PresentDialog(QDialog& dialog) override;
    QString PresentSaveFile(const QString& caption, const QString& suggestedPath, const QStringList& filters,
                            QString& filter) override;
};

// A main window on a fresh session with scripted dialogs, a memory settings store and a recording shell.
// With windowSettings the window restores its geometry and panes from them (and is not resized).
struct TestWindow
{
    explicit TestWindow(QSettings* windowSettings = nullptr);
    ~TestWindow();
    // Opens path through the file settings dialog and waits until the scan has ended.
    void OpenAndWait(const QString& path);
    // Waits until no process or worker runs, then brings the views up to date.
    bool WaitIdle(int timeoutMs = 30000);
    // The tree item labelled label (surrounding blanks of the label ignored: the engines keep the
    // name as written in the statement) under the category with item data category (0 when none).
    HTREEITEM Find(std::intptr_t category, const QString& label) const;
    QStringList Labels(std::intptr_t category) const; // trimmed
    // Clicks an item's label or check box in the tree view (its parents are expanded first).
    void ClickLabel(HTREEITEM item);
    void ClickCheckBox(HTREEITEM item);
    Qt::CheckState CheckState(HTREEITEM item) const;

    varnel::test::TempDir logDir;
    ScriptedDialogs dialogs;
    MemorySettingsStore settings;
    HeadlessShell shell;
    std::unique_ptr<DesktopSession> session;
    std::unique_ptr<MainWindow> window;
};

} // namespace varnel::app::test
