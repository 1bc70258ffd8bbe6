/*
 * Mirrors the check box into the app's m_bRecoverDeleted and, when settings are given, into the
 * stored choice.
 */
#include "app/DeletedRecordsOption.h"

#include "app/WindowState.h"
#include "process/CVarnelTolvaneProjApp.h"

#include <QSettings>

namespace varnel::app
{

DeletedRecordsOption::DeletedRecordsOption(CVarnelTolvaneProjApp& app, QSettings* settings, QWidget* parent)
    : QCheckBox(QStringLiteral("Also recover\ndeleted records"), parent), m_app(app), m_pSettings(settings)
{
    setObjectName(QStringLiteral("recoverDeletedOption"));
    const QString tip = QStringLiteral(
        "Previews show a table's carved deleted rows after its live rows, marked \"deleted\" in the _state "
        "column; Save keeps them in a <table>_deleted table beside each table");
    setToolTip(tip);
    setStatusTip(tip);
    // The stored choice is loaded before setChecked, and toggled is connected only after it. So
    // this first setChecked neither calls OnToggled nor writes the value back.
    if (m_pSettings)
        m_app.m_bRecoverDeleted = StoredRecoverDeleted(*m_pSettings);
    setChecked(m_app.m_bRecoverDeleted);
    connect(this, &QCheckBox::toggled, this, &DeletedRecordsOption::OnToggled);
}

void DeletedRecordsOption::OnToggled(bool checked)
{
    m_app.m_bRecoverDeleted = checked;
    if (m_pSettings)
        StoreRecoverDeleted(*m_pSettings, checked);
}

} // namespace varnel::app
