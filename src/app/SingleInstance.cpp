/*
 * Keeps one copy running by holding a QLockFile in a given folder or the runtime folder. The
 * constructor only prepares the lock; Acquire tries it once and tells the user when another copy
 * holds it.
 */
#include "app/SingleInstance.h"

#include "app/AppInfo.h"
#include "platform/Dialogs.h"
#include "process/CVarnelTolvaneProjApp.h"

#include <QDir>
#include <QStandardPaths>

namespace varnel::app {

SingleInstance::SingleInstance(const QString& folder)
{
    QString dir = folder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) : folder;
    // Falls back to the system temporary folder when the platform offers no runtime location.
    if (dir.isEmpty())
        dir = QDir::tempPath();
    QDir().mkpath(dir);
    m_strPath = QDir(dir).filePath(kLockFileName);
    m_pLock = std::make_unique<QLockFile>(m_strPath);
    m_pLock->setStaleLockTime(0); // never judged stale by age: only a dead owner frees it
}

bool SingleInstance::Acquire(IDialogs& dialogs)
{
    // tryLock(0) does not wait for the other copy.
    if (m_pLock->tryLock(0))
        return true;
    dialogs.ShowMessage({u"Another instance of application is already running", kAppTitle, MsgButtons::Ok,
                         MsgIcon::Information});
    return false;
}

} // namespace varnel::app
