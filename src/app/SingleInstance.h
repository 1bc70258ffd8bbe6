#pragma once
// One running copy per user: a lock file in the user's runtime folder, held for the life of the process.
// A lock left by a crashed copy is taken over (the lock file records its owner's process id).
#include <QLockFile>
#include <QString>
#include <memory>

namespace varnel {
class IDialogs;
}

namespace varnel::app {

class SingleInstance
{
public:
    // folder empty: the user's runtime folder.
    explicit SingleInstance(const QString& folder = {});
    // True when this copy holds the lock; otherwise tells the user and returns false.
    bool Acquire(IDialogs& dialogs);
    QString LockPath() const { return m_strPath; }

private:
    QString m_strPath;
    std::unique_ptr<QLockFile> m_pLock;
};

} // namespace varnel::app
