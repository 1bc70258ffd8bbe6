#pragma once
// What the main window remembers between runs, beside the visual style: its geometry (the maximised
// start stays), the sizes and places of its panes, the folder of the last file chosen, and whether
// deleted records are recovered too.
#include <QString>

class QMainWindow;
class QSettings;

namespace varnel::app {

void RestoreWindowState(QMainWindow& window, QSettings& settings);
void SaveWindowState(const QMainWindow& window, QSettings& settings);
QString StoredLastFolder(QSettings& settings);
void StoreLastFolder(QSettings& settings, const QString& folder);
bool StoredRecoverDeleted(QSettings& settings);
void StoreRecoverDeleted(QSettings& settings, bool recover);

} // namespace varnel::app
