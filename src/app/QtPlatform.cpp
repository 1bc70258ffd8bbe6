/*
 * Qt implementations of three platform services: queueing work onto the application object's
 * thread, reading and writing integer settings through QSettings, and opening URLs or local files
 * with the desktop's default handler.
 */
#include "app/QtPlatform.h"

#include "app/AppInfo.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace varnel::app {

void QtUiThread::Post(std::function<void()> fn)
{
    // The call is queued even on the GUI thread, so Post always returns before fn runs on a later
    // turn of the event loop.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

int QtSettingsStore::GetInt(const std::string& key, int fallback) const
{
    bool ok = false;
    const int value = m_settings.value(QString::fromStdString(key)).toInt(&ok);
    // A missing key or a value that does not convert to int gives fallback.
    return ok ? value : fallback;
}

void QtSettingsStore::SetInt(const std::string& key, int value)
{
    m_settings.setValue(QString::fromStdString(key), value);
    // Each write is synced at once, so a value survives an abrupt exit.
    m_settings.sync();
}

bool QtShell::OpenUrl(const std::string& url)
{
    const QString text = QString::fromStdString(url);
    // Text that names an existing path is opened as a local file URL; anything else is parsed as a
    // URL.
    const QUrl target = QFileInfo::exists(text) ? QUrl::fromLocalFile(text) : QUrl(text);
    return QDesktopServices::openUrl(target);
}

} // namespace varnel::app
