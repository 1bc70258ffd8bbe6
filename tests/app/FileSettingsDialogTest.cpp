// The "Select Database file" dialog on a file whose header is gone: the fields the failed detection
// leaves to the user are shown and editable, a typed page size reaches the logic, and an OK it refuses
// keeps the dialog open.
#include "app/FileSettingsDialog.h"
#include "process/CVarnelFileSettingDlg.h"
#include "process/HeadlessDialogs.h"
#include "support/FileBytes.h"
#include "support/HeadlessHost.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using namespace varnel;
using namespace varnel::app;

class FileSettingsDialogTest : public QObject
{
    Q_OBJECT
private slots:
    void failedDetectionLetsTheUserSetTheFields();
};

void FileSettingsDialogTest::failedDetectionLetsTheUserSetTheFields()
{
    varnel::test::TempDir dir;
    const std::string sound = dir.File("sound.db"), damaged = dir.File("damaged.db");
    varnel::test::MakeSqlite3Database(sound, {"CREATE TABLE t(a)", "INSERT INTO t VALUES(1)"}, 1024);
    std::string bytes = varnel::test::ReadFileBytes(sound);
    bytes.replace(0, 100, std::string(100, '\0'));
    varnel::test::WriteFileBytes(damaged, bytes);

    CVarnelTolvaneProjApp app;
    HeadlessDialogs dialogs;
    CVarnelFileSettingDlg logic(app, dialogs);
    FileSettingsDialog dialog(logic);
    dialog.show();

    // Detected: the fields only show what was found.
    dialogs.ScriptOpenFile(sound);
    QTest::mouseClick(dialog.m_pBrowseButton, Qt::LeftButton);
    QVERIFY(dialog.m_pPageSizeBox->isReadOnly());
    QVERIFY(!dialog.m_pUtf16be->isVisible() && !dialog.m_pDetectionNotice->isVisible());
    QCOMPARE(dialog.m_pUtf16->text(), QStringLiteral("UTF-16"));

    dialogs.ScriptOpenFile(damaged);
    QTest::mouseClick(dialog.m_pBrowseButton, Qt::LeftButton);
    QVERIFY(!dialog.m_pPageSizeBox->isReadOnly());
    QVERIFY(dialog.m_pUtf16be->isVisible() && dialog.m_pAutomaticEncoding->isChecked());
    QVERIFY(dialog.m_pDetectionNotice->isVisible());
    QCOMPARE(dialog.m_pPageSizeBox->text(), QStringLiteral("1024"));

    // SQLite 2.1 fixes the encoding and page size.
    QTest::mouseClick(dialog.m_pVersion2, Qt::LeftButton);
    QVERIFY(dialog.m_pPageSizeBox->isReadOnly() && !dialog.m_pUtf16be->isEnabled());
    QTest::mouseClick(dialog.m_pVersion3, Qt::LeftButton);

    dialog.m_pPageSizeBox->clear();
    QTest::keyClicks(dialog.m_pPageSizeBox, QStringLiteral("1000"));
    QTest::mouseClick(dialog.m_pOkButton, Qt::LeftButton);
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialogs.Messages().size(), std::size_t{1});

    dialog.m_pPageSizeBox->clear();
    QTest::keyClicks(dialog.m_pPageSizeBox, QStringLiteral("2048"));
    QTest::mouseClick(dialog.m_pUtf16be, Qt::LeftButton);
    QTest::mouseClick(dialog.m_pOkButton, Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(app.m_nSelectedPageSize, std::uint64_t{2048});
    QCOMPARE(app.m_nSelectedEncoding, 3);
}

QTEST_MAIN(FileSettingsDialogTest)
#include "FileSettingsDialogTest.moc"
