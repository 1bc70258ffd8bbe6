#pragma once
// Message boxes, the file-open dialog and the modal dialogs of the application, as the platform dialogs
// service. Any thread may call: a worker's request is carried to the GUI thread and the worker waits
// there until the user has answered. What is presented goes through virtual Present* functions, which
// the tests replace by scripted answers.
#include "platform/Dialogs.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <atomic>
#include <functional>

class QDialog;
class QMessageBox;
class QWidget;

namespace varnel::app {

class FileSettingsDialog;

class QtDialogs : public QObject, public IDialogs
{
    Q_OBJECT
public:
    explicit QtDialogs(QObject* parent = nullptr);

    // Owner window of the boxes and dialogs (may stay null).
    void SetOwner(QWidget* owner) { m_owner = owner; }
    QWidget* Owner() const { return m_owner; }
    // While closing, requests are answered at once without showing anything (Ok / No / cancelled).
    void SetClosing(bool closing) { m_bClosing = closing; }
    // The folder the file dialogs start in: the one of the last file chosen (GUI thread).
    void SetLastFolder(const QString& folder) { m_strLastFolder = folder; }
    QString LastFolder() const { return m_strLastFolder; }

    MsgResult ShowMessage(const MessageBoxRequest& request) override;
    std::string ChooseOpenFile() override;
    std::string ChooseSaveFile(const std::string& suggestedPath) override;
    bool RunFileSettingsDialog(CVarnelFileSettingDlg& dialog) override;
    // Runs an application dialog (About, Column Mapping) modally on the GUI thread.
    int RunDialog(QDialog& dialog);
    // The file-save dialog (GUI thread): the chosen path, empty when cancelled; filter gets the chosen
    // one of filters.
    QString ChooseSaveFile(const QString& caption, const QString& suggestedPath, const QStringList& filters,
                           QString& filter);

    // The message box for a request: caption, text, buttons and icon; the caller owns it.
    static QMessageBox* CreateMessageBox(const MessageBoxRequest& request, QWidget* owner);

signals:
    // A file was chosen in another folder than before.
    void LastFolderChanged(const QString& folder);

protected:
    // Each runs on the GUI thread.
    virtual MsgResult PresentMessage(const MessageBoxRequest& request);
    virtual QString PresentOpenFile();
    virtual bool PresentFileSettings(FileSettingsDialog& dialog);
    virtual int PresentDialog(QDialog& dialog);
    virtual QString PresentSaveFile(const QString& caption, const QString& suggestedPath, const QStringList& filters,
                                    QString& filter);

private:
    // Runs fn on the GUI thread and returns its result; a worker blocks until it has run.
    template <typename Result>
    Result OnGuiThread(const std::function<Result()>& fn);

    void RememberFolderOf(const QString& path);

    QPointer<QWidget> m_owner;
    QString m_strLastFolder;
    std::atomic<bool> m_bClosing{false};
};

} // namespace varnel::app
