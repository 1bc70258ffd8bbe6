#pragma once
// A scripted session for pictures of the window (hidden command-line options): opens a file without
// asking, previews a table, shows a cell in the cell viewer, then the page map and one page's bytes,
// saves PNG images of the main window (and of the page window) and ends. Message boxes are answered
// at once and printed to standard error.
#include "app/QtDialogs.h"

#include <QString>

namespace varnel::app {

class MainWindow;

class AutoAnsweringDialogs : public QtDialogs
{
    Q_OBJECT
public:
    explicit AutoAnsweringDialogs(QString openPath) : m_strOpenPath(std::move(openPath)) {}

protected:
    MsgResult PresentMessage(const MessageBoxRequest& request) override;
    QString PresentOpenFile() override { return m_strOpenPath; }
    bool PresentFileSettings(FileSettingsDialog& dialog) override;
    int PresentDialog(QDialog& dialog) override;

private:
    QString m_strOpenPath;
};

struct ScriptedRunOptions
{
    QString tableName;     // table to preview; empty: the first table
    QString screenshotDir; // where the PNG files go
};

// Starts the script on the running event loop. It ends by closing the window (the application then
// ends with code 0); exit code 1 when the file produced no table or the close was refused.
void StartScriptedRun(MainWindow& window, const ScriptedRunOptions& options);

} // namespace varnel::app
