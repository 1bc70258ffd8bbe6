#pragma once
// Logic of the "Select Database file" dialog: browse, format detection, the radio buttons and the page
// size box. Front ends render its state and forward the button clicks; the results go to the
// application's settings.
#include "engine/FormatDetection.h"
#include "platform/Dialogs.h"
#include "process/CVarnelTolvaneProjApp.h"
#include "reader/Reader.h"

#include <cstdint>
#include <memory>
#include <string>

namespace varnel {

class CVarnelFileSettingDlg
{
public:
    CVarnelFileSettingDlg(CVarnelTolvaneProjApp& app, IDialogs& dialogs);

    void OnInitDialog();  // Version 2 and UTF-8 checked, boxes empty
    void OnBrowse();      // "..." button: choose, detect, fill the controls and the settings
    // Browse with an already chosen path (what OnBrowse does after the file-open dialog).
    void BrowseTo(const std::string& path);
    void OnOK();          // copies the path box into the settings
    void OnCancel() {}
    void OnVersion2Clicked();
    void OnVersion3Clicked();
    void OnUtf8Clicked();
    void OnUtf16Clicked();

    // Returns 0 (not detected), 1 (SQLite 2.1) or 2 (SQLite 3) from the engine's detection; writes
    // m_nSelectedHeaderOffset and tells the user why nothing was detected.
    int DetectFileVersion(Reader& reader);

    // Control state for the front end.
    std::string m_strPathBox;
    std::string m_strPageSizeBox;
    bool m_bVersion2Checked = false;
    bool m_bVersion3Checked = false;
    bool m_bUtf8Checked = false;
    bool m_bUtf16Checked = false;
    // A write-ahead log or hot journal beside the file: what was found (empty: nothing) and whether to
    // use it (ticked by default).
    std::u16string m_strWalNotice;
    std::u16string m_strJournalNotice;
    bool m_bWalChecked = true;
    bool m_bJournalChecked = true;

private:
    // Puts the consistent state (log and hot journal applied) in front of the source reader when the
    // file may be a SQLite 3 database, and fills the notices.
    void ApplyCompanions(const std::string& path);
    void Message(const std::u16string& text);
    CVarnelTolvaneProjApp& m_app;
    IDialogs& m_dialogs;
    std::unique_ptr<Reader> m_pReader;
};

} // namespace varnel
