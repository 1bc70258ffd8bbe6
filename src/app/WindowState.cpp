/*
 * Reads and writes the main window's remembered state through QSettings under fixed keys. Every
 * store call syncs at once, so each value is written out immediately rather than at some later
 * flush.
 */
#include "app/WindowState.h"

#include <QMainWindow>
#include <QSettings>

namespace varnel::app {

namespace {
const QString kGeometryKey = QStringLiteral("window/geometry");
const QString kPanesKey = QStringLiteral("window/panes");
const QString kLastFolderKey = QStringLiteral("window/lastFolder");
const QString kRecoverDeletedKey = QStringLiteral("recovery/deletedRecords");
constexpr int kPanesVersion = 1; // raise when the panes change, so that an old layout is not applied
} // namespace

void RestoreWindowState(QMainWindow& window, QSettings& settings)
{
    window.restoreGeometry(settings.value(kGeometryKey).toByteArray());
    // restoreState refuses data saved under a different version number, so a layout from before a
    // kPanesVersion change is ignored and the default panes stay.
    window.restoreState(settings.value(kPanesKey).toByteArray(), kPanesVersion);
}

void SaveWindowState(const QMainWindow& window, QSettings& settings)
{
    settings.setValue(kGeometryKey, window.saveGeometry());
    settings.setValue(kPanesKey, window.saveState(kPanesVersion));
    settings.sync();
}

QString StoredLastFolder(QSettings& settings) { return settings.value(kLastFolderKey).toString(); }

void StoreLastFolder(QSettings& settings, const QString& folder)
{
    settings.setValue(kLastFolderKey, folder);
    settings.sync();
}

// Defaults to false when the key was never stored.
bool StoredRecoverDeleted(QSettings& settings) { return settings.value(kRecoverDeletedKey, false).toBool(); }

void StoreRecoverDeleted(QSettings& settings, bool recover)
{
    settings.setValue(kRecoverDeletedKey, recover);
    settings.sync();
}

} // namespace varnel::app
