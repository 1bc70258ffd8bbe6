/*
 * Draws the state held by a CVarnelFileSettingDlg and forwards user actions to it. Each button
 * click calls the matching logic handler and then SyncFromLogic, which redraws every control from
 * the logic's fields. Text edits and check boxes write their field straight back to the logic.
 * OnInitDialog runs before the first redraw, and OK closes the dialog only when OnOK accepts.
 */
#include "app/FileSettingsDialog.h"

#include "process/CVarnelFileSettingDlg.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace varnel::app {

namespace {

// Without Qt's exclusivity, a click checks only the clicked button. The redraw that follows then
// sets every button from the logic's flags.
QRadioButton* MakeRadio(const QString& text, QWidget* parent)
{
    auto* radio = new QRadioButton(text, parent);
    radio->setAutoExclusive(false); // the dialog logic keeps each pair exclusive
    return radio;
}

} // namespace

FileSettingsDialog::FileSettingsDialog(CVarnelFileSettingDlg& logic, QWidget* parent)
    : QDialog(parent), m_logic(logic)
{
    setWindowTitle(QStringLiteral("Select Database file"));
    // No system menu: title only, closed through OK or Cancel.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    auto* pathGroup = new QGroupBox(QStringLiteral("Select file path:"), this);
    m_pPathBox = new QLineEdit(pathGroup);
    m_pPathBox->setReadOnly(true);
    m_pPathBox->setMinimumWidth(360);
    m_pBrowseButton = new QPushButton(QStringLiteral("..."), pathGroup);
    m_pBrowseButton->setFixedWidth(36);
    auto* pathLayout = new QHBoxLayout(pathGroup);
    pathLayout->addWidget(m_pPathBox);
    pathLayout->addWidget(m_pBrowseButton);

    auto* infoGroup = new QGroupBox(QStringLiteral("File Information:"), this);
    auto* versionGroup = new QGroupBox(QStringLiteral("File Version"), infoGroup);
    m_pVersion2 = MakeRadio(QStringLiteral("Version 2"), versionGroup);
    m_pVersion3 = MakeRadio(QStringLiteral("Version 3"), versionGroup);
    auto* versionLayout = new QHBoxLayout(versionGroup);
    versionLayout->addWidget(m_pVersion2);
    versionLayout->addWidget(m_pVersion3);

    auto* formatGroup = new QGroupBox(QStringLiteral("Data stored format:"), infoGroup);
    m_pUtf8 = MakeRadio(QStringLiteral("UTF-8"), formatGroup);
    m_pUtf16 = MakeRadio(QStringLiteral("UTF-16"), formatGroup);
    m_pUtf16be = MakeRadio(QStringLiteral("UTF-16 big-endian"), formatGroup);
    m_pAutomaticEncoding = MakeRadio(QStringLiteral("Automatic"), formatGroup);
    auto* formatLayout = new QHBoxLayout(formatGroup);
    formatLayout->addWidget(m_pUtf8);
    formatLayout->addWidget(m_pUtf16);
    formatLayout->addWidget(m_pUtf16be);
    formatLayout->addWidget(m_pAutomaticEncoding);

    m_pPageSizeBox = new QLineEdit(infoGroup);
    m_pPageSizeBox->setReadOnly(true);
    auto* pageLayout = new QHBoxLayout;
    pageLayout->addWidget(new QLabel(QStringLiteral("Page Size:"), infoGroup));
    pageLayout->addWidget(m_pPageSizeBox);

    m_pDetectionNotice = new QLabel(
        QStringLiteral("The file's format could not be told for certain: choose the version, the encoding and "
                       "the page size to read it with. Automatic encoding and an empty page size let the "
                       "file's pages tell them."),
        infoGroup);
    m_pDetectionNotice->setWordWrap(true);

    m_pUseWal = new QCheckBox(infoGroup);
    m_pUseJournal = new QCheckBox(infoGroup);

    auto* infoLayout = new QVBoxLayout(infoGroup);
    infoLayout->addWidget(m_pDetectionNotice);
    auto* groupsLayout = new QHBoxLayout;
    groupsLayout->addWidget(versionGroup);
    groupsLayout->addWidget(formatGroup);
    infoLayout->addLayout(groupsLayout);
    infoLayout->addLayout(pageLayout);
    infoLayout->addWidget(m_pUseJournal);
    infoLayout->addWidget(m_pUseWal);

    m_pOkButton = new QPushButton(QStringLiteral("OK"), this);
    m_pOkButton->setDefault(true);
    m_pCancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_pOkButton);
    buttons->addWidget(m_pCancelButton);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pathGroup);
    layout->addWidget(infoGroup);
    layout->addLayout(buttons);

    // After OnBrowse, the whole dialog is redrawn, whatever fields it changed.
    connect(m_pBrowseButton, &QPushButton::clicked, this, [this] {
        m_logic.OnBrowse();
        SyncFromLogic();
    });
    // Wires a radio button to a handler in the logic through a member pointer. The click runs that
    // handler and then redraws, so the checked state the user sees is the one the logic settled
    // on.
    const auto forward = [this](QRadioButton* radio, void (CVarnelFileSettingDlg::*handler)()) {
        connect(radio, &QRadioButton::clicked, this, [this, handler] {
            (m_logic.*handler)();
            SyncFromLogic();
        });
    };
    forward(m_pVersion2, &CVarnelFileSettingDlg::OnVersion2Clicked);
    forward(m_pVersion3, &CVarnelFileSettingDlg::OnVersion3Clicked);
    forward(m_pUtf8, &CVarnelFileSettingDlg::OnUtf8Clicked);
    forward(m_pUtf16, &CVarnelFileSettingDlg::OnUtf16Clicked);
    forward(m_pUtf16be, &CVarnelFileSettingDlg::OnUtf16beClicked);
    forward(m_pAutomaticEncoding, &CVarnelFileSettingDlg::OnAutomaticEncodingClicked);
    // textEdited fires only when the user types, not on setText in SyncFromLogic, so a redraw
    // never writes the page size back.
    connect(m_pPageSizeBox, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_logic.m_strPageSizeBox = text.toStdString(); });
    // toggled also fires when SyncFromLogic calls setChecked, which writes back the value it has
    // just read from the logic.
    connect(m_pUseWal, &QCheckBox::toggled, this, [this](bool on) { m_logic.m_bWalChecked = on; });
    connect(m_pUseJournal, &QCheckBox::toggled, this, [this](bool on) { m_logic.m_bJournalChecked = on; });
    connect(m_pOkButton, &QPushButton::clicked, this, [this] {
        if (m_logic.OnOK())
            accept();
        else
            SyncFromLogic(); // refused: the user was told why and corrects the fields
    });
    // OnCancel runs before reject, so the logic handles the cancel before the dialog closes.
    connect(m_pCancelButton, &QPushButton::clicked, this, [this] {
        m_logic.OnCancel();
        reject();
    });

    // OnInitDialog must run before the first SyncFromLogic so the controls start from the state it
    // sets up, not from empty widgets.
    m_logic.OnInitDialog();
    SyncFromLogic();
}

// Sets every control from the logic's fields. It writes to the logic only through the toggled
// handlers that its setChecked calls trigger.
void FileSettingsDialog::SyncFromLogic()
{
    m_pPathBox->setText(QString::fromStdString(m_logic.m_strPathBox));
    m_pPageSizeBox->setText(QString::fromStdString(m_logic.m_strPageSizeBox));
    m_pVersion2->setChecked(m_logic.m_bVersion2Checked);
    m_pVersion3->setChecked(m_logic.m_bVersion3Checked);
    m_pUtf8->setChecked(m_logic.m_bUtf8Checked);
    m_pUtf16->setChecked(m_logic.m_bUtf16Checked);
    // Detection failed: the fields are the user's; otherwise they only show what was detected.
    const bool editable = m_logic.FieldsEditable();
    m_pDetectionNotice->setVisible(editable);
    m_pUtf16->setText(editable ? QStringLiteral("UTF-16 little-endian") : QStringLiteral("UTF-16"));
    m_pUtf16be->setVisible(editable);
    m_pUtf16be->setChecked(m_logic.m_bUtf16beChecked);
    m_pAutomaticEncoding->setVisible(editable);
    // Automatic has no flag of its own. It is checked whenever none of UTF-8, UTF-16 and UTF-16
    // big-endian is, so all three false shows Automatic checked.
    m_pAutomaticEncoding->setChecked(
        !(m_logic.m_bUtf8Checked || m_logic.m_bUtf16Checked || m_logic.m_bUtf16beChecked));
    // While the fields only show what was detected, the encoding buttons stay enabled. Once the
    // fields are the user's, EncodingEditable decides.
    for (QRadioButton* radio : {m_pUtf8, m_pUtf16, m_pUtf16be, m_pAutomaticEncoding})
        radio->setEnabled(!editable || m_logic.EncodingEditable());
    m_pPageSizeBox->setReadOnly(!m_logic.PageSizeEditable());
    // The placeholder says that an empty page size is taken from the pages, and it appears only
    // while the box can be edited.
    m_pPageSizeBox->setPlaceholderText(m_logic.PageSizeEditable() ? QStringLiteral("from the pages") : QString());
    // Each companion box takes its label from the logic's notice. An empty notice hides the box,
    // whatever its tick.
    const auto syncCompanion = [](QCheckBox* box, const std::u16string& notice, bool checked) {
        box->setText(QString::fromStdU16String(notice));
        box->setChecked(checked);
        box->setVisible(!notice.empty());
    };
    syncCompanion(m_pUseWal, m_logic.m_strWalNotice, m_logic.m_bWalChecked);
    syncCompanion(m_pUseJournal, m_logic.m_strJournalNotice, m_logic.m_bJournalChecked);
}

} // namespace varnel::app
