#pragma once
// The "Column Mapping" dialog: draws the state of MappingDlg and forwards its clicks.
#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace varnel {
class MappingDlg;
}

namespace varnel::app {

class MappingDialog : public QDialog
{
    Q_OBJECT
public:
    MappingDialog(MappingDlg& logic, QWidget* parent = nullptr);

    // Controls, public for the tests that drive the dialog.
    QLineEdit* m_pSelectedTable = nullptr;
    QTableWidget* m_pColumns = nullptr;
    QLabel* m_pColumnName = nullptr;
    QComboBox* m_pTypes = nullptr;
    QPushButton* m_pChangeButton = nullptr;
    QPushButton* m_pSaveButton = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SyncFromLogic();
    MappingDlg& m_logic;
};

} // namespace varnel::app
