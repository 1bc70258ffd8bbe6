#pragma once
// The "Select Database file" dialog: draws the state of CVarnelFileSettingDlg and forwards its buttons.
#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace varnel {
class CVarnelFileSettingDlg;
}

namespace varnel::app {

class FileSettingsDialog : public QDialog
{
    Q_OBJECT
public:
    FileSettingsDialog(CVarnelFileSettingDlg& logic, QWidget* parent = nullptr);

    // Controls, public for the tests that drive the dialog.
    QLineEdit* m_pPathBox = nullptr;
    QPushButton* m_pBrowseButton = nullptr;
    QRadioButton* m_pVersion2 = nullptr;
    QRadioButton* m_pVersion3 = nullptr;
    QRadioButton* m_pUtf8 = nullptr;
    QRadioButton* m_pUtf16 = nullptr;
    // Shown only when detection failed and the fields are the user's to set.
    QRadioButton* m_pUtf16be = nullptr;
    QRadioButton* m_pAutomaticEncoding = nullptr;
    QLabel* m_pDetectionNotice = nullptr;
    QLineEdit* m_pPageSizeBox = nullptr;
    // Shown only when a write-ahead log or hot rollback journal lies beside the file; the text says
    // what was found, the tick says whether to use it.
    QCheckBox* m_pUseWal = nullptr;
    QCheckBox* m_pUseJournal = nullptr;
    QPushButton* m_pOkButton = nullptr;
    QPushButton* m_pCancelButton = nullptr;

private:
    void SyncFromLogic();
    CVarnelFileSettingDlg& m_logic;
};

} // namespace varnel::app
