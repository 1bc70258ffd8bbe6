/*
 * Implements the platform dialogs with Qt widgets for callers on any thread. Each public entry
 * point wraps its Present* call in OnGuiThread. That helper runs the function at once on the
 * object's own thread; from any other thread it blocks the caller through a
 * BlockingQueuedConnection. m_bClosing is read inside the wrapped function, so a request that
 * arrives while the application closes is answered at once, with No or Ok, an empty path or false.
 * Open-file choices and the Qt save overload record the chosen file's folder through
 * RememberFolderOf, which emits LastFolderChanged only when the folder differs.
 */
#include "app/QtDialogs.h"

#include "app/FileSettingsDialog.h"

#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QThread>

namespace varnel::app {

QtDialogs::QtDialogs(QObject* parent) : QObject(parent) {}

template <typename Result>
Result QtDialogs::OnGuiThread(const std::function<Result()>& fn)
{
    // Called on the object's own thread, fn runs directly, because a blocking queued call to one's
    // own thread would wait forever.
    if (QThread::currentThread() == thread())
        return fn();
    // Result must be default-constructible and assignable. result and fn are captured by
    // reference, which holds only because the caller stays blocked until the lambda has run.
    Result result{};
    QMetaObject::invokeMethod(
        this, [&result, &fn] { result = fn(); }, Qt::BlockingQueuedConnection);
    return result;
}

QMessageBox* QtDialogs::CreateMessageBox(const MessageBoxRequest& request, QWidget* owner)
{
    // The box gets owner as its Qt parent, which may be null; the caller deletes it.
    auto* box = new QMessageBox(owner);
    box->setWindowTitle(QString::fromStdU16String(request.caption));
    box->setText(QString::fromStdU16String(request.text));
    // Any icon value the switch does not list leaves the box with its default icon.
    switch (request.icon)
    {
    case MsgIcon::None:
        box->setIcon(QMessageBox::NoIcon);
        break;
    case MsgIcon::Information:
        box->setIcon(QMessageBox::Information);
        break;
    case MsgIcon::Question:
        box->setIcon(QMessageBox::Question);
        break;
    }
    // With Yes/No buttons, Enter picks Yes and Escape picks No; every other buttons value gets a
    // single Ok.
    if (request.buttons == MsgButtons::YesNo)
    {
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box->setDefaultButton(QMessageBox::Yes);
        box->setEscapeButton(QMessageBox::No);
    }
    else
        box->setStandardButtons(QMessageBox::Ok);
    return box;
}

MsgResult QtDialogs::ShowMessage(const MessageBoxRequest& request)
{
    // The answer given without showing anything is the one a dismissed box gives: No for Yes/No,
    // Ok otherwise.
    const MsgResult unanswered = request.buttons == MsgButtons::YesNo ? MsgResult::No : MsgResult::Ok;
    // Checked again on the GUI thread: closing may have started while the request was on its way.
    return OnGuiThread<MsgResult>(
        [this, &request, unanswered] { return m_bClosing ? unanswered : PresentMessage(request); });
}

std::string QtDialogs::ChooseOpenFile()
{
    const QString path = OnGuiThread<QString>([this] {
        const QString chosen = m_bClosing ? QString() : PresentOpenFile();
        // This runs on the GUI thread, so m_strLastFolder is read and written only there. An empty
        // choice (cancelled or closing) leaves the folder unchanged.
        RememberFolderOf(chosen);
        return chosen;
    });
    return path.toStdString();
}

std::string QtDialogs::ChooseSaveFile(const std::string& suggestedPath)
{
    const QString suggested = QString::fromStdString(suggestedPath);
    const QString path = OnGuiThread<QString>([this, suggested] {
        // The filter the user picks is discarded here, and the path comes back without any
        // extension added.
        QString filter;
        return m_bClosing ? QString()
                          : PresentSaveFile(QStringLiteral("Save the repaired database"), suggested,
                                            {QStringLiteral("SQLite databases (*.db *.sqlite *.sqlite3)"),
                                             QStringLiteral("All files (*)")},
                                            filter);
    });
    return path.toStdString();
}

void QtDialogs::RememberFolderOf(const QString& path)
{
    if (path.isEmpty())
        return;
    const QString folder = QFileInfo(path).absolutePath();
    if (folder == m_strLastFolder)
        return;
    m_strLastFolder = folder;
    emit LastFolderChanged(folder);
}

bool QtDialogs::RunFileSettingsDialog(CVarnelFileSettingDlg& logic)
{
    return OnGuiThread<bool>([this, &logic] {
        if (m_bClosing)
            return false;
        // The dialog is built on the GUI thread with the owner as parent, and it lives only for
        // this call.
        FileSettingsDialog dialog(logic, m_owner);
        return PresentFileSettings(dialog);
    });
}

int QtDialogs::RunDialog(QDialog& dialog)
{
    // Here m_bClosing is read on the calling thread, before the hop; it is not read again on the
    // GUI thread.
    if (m_bClosing)
        return QDialog::Rejected;
    return OnGuiThread<int>([this, &dialog] { return PresentDialog(dialog); });
}

MsgResult QtDialogs::PresentMessage(const MessageBoxRequest& request)
{
    // The unique_ptr deletes the box after exec returns, even though the box also has the owner as
    // its parent.
    std::unique_ptr<QMessageBox> box(CreateMessageBox(request, m_owner));
    switch (box->exec())
    {
    case QMessageBox::Yes:
        return MsgResult::Yes;
    case QMessageBox::No:
        return MsgResult::No;
    case QMessageBox::Ok:
        return MsgResult::Ok;
    default:
        // Any other result, such as a box closed from its title bar, maps to the same answer as an
        // unanswered request.
        return request.buttons == MsgButtons::YesNo ? MsgResult::No : MsgResult::Ok;
    }
}

QString QtDialogs::PresentOpenFile()
{
    // The dialog starts in the folder of the last chosen file; an empty filter string shows every
    // file.
    return QFileDialog::getOpenFileName(m_owner, QStringLiteral("Open"), m_strLastFolder, QString());
}

bool QtDialogs::PresentFileSettings(FileSettingsDialog& dialog) { return dialog.exec() == QDialog::Accepted; }

int QtDialogs::PresentDialog(QDialog& dialog) { return dialog.exec(); }

QString QtDialogs::ChooseSaveFile(const QString& caption, const QString& suggestedPath, const QStringList& filters,
                                  QString& filter)
{
    // No OnGuiThread hop here: this overload runs on the caller's thread and presents the dialog
    // directly.
    if (m_bClosing)
        return {};
    const QString chosen = PresentSaveFile(caption, suggestedPath, filters, filter);
    RememberFolderOf(chosen);
    return chosen;
}

QString QtDialogs::PresentSaveFile(const QString& caption, const QString& suggestedPath, const QStringList& filters,
                                   QString& filter)
{
    // filter is preset to the first filter so that the dialog selects it; getSaveFileName writes
    // the user's choice back. An empty filters list gives an empty filter.
    filter = filters.value(0);
    // A bare name is placed in the last folder: "repaired.db" with last folder "/data" starts at
    // "/data/repaired.db". Absolute paths, or no last folder yet, pass unchanged.
    const QString start = QFileInfo(suggestedPath).isRelative() && !m_strLastFolder.isEmpty()
                              ? QDir(m_strLastFolder).filePath(suggestedPath)
                              : suggestedPath;
    return QFileDialog::getSaveFileName(m_owner, caption, start, filters.join(QStringLiteral(";;")), &filter);
}

} // namespace varnel::app
