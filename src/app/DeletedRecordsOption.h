#pragma once
// The "Also recover deleted records" check box of the command bar: the process's deleted-records option
// (previews then show a table's carved deleted rows, and Save keeps them in "_deleted" tables),
// remembered in the window settings. The main window disables it while a process runs: a save reads
// the option for every table it writes.
#include <QCheckBox>

class QSettings;

namespace varnel
{
class CVarnelTolvaneProjApp;
} // namespace varnel

namespace varnel::app
{

class DeletedRecordsOption : public QCheckBox
{
    Q_OBJECT
  public:
    // settings: where the choice is remembered; null: it is not (and starts as app holds it).
    DeletedRecordsOption(CVarnelTolvaneProjApp& app, QSettings* settings, QWidget* parent = nullptr);

  private:
    void OnToggled(bool checked);

    CVarnelTolvaneProjApp& m_app;
    QSettings* m_pSettings = nullptr;
};

} // namespace varnel::app
