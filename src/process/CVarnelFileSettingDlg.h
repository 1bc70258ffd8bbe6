#pragma once
// Logic of the "Select Database file" dialog: browse, format detection, the radio buttons and the page
// size box. Front ends render its state and forward the button clicks; the results go to the
// application's settings. When detection fails (nothing found, only headerless SQLite 3 pages, or a
// damaged header) the version, encoding and page size become the user's to set, as the command line
// sets them over detection.
#include "engine/FormatDetection.h"
#include "platform/Dialogs.h"
#include "process/CVarnelTolvaneProjApp.h"
#include "process/SourceLayoutChoice.h"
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
    // Copies the path box into the settings, and the fields when they are editable. False (the
    // dialog stays open, the user told why) when the page size box holds no possible page size.
    bool OnOK();
    void OnCancel() {}
    void OnVersion2Clicked();
    void OnVersion3Clicked();
    void OnUtf8Clicked();
    void OnUtf16Clicked();
    void OnUtf16beClicked();
    void OnAutomaticEncodingClicked(); // none of the three: the header or the schema texts tell it

    // Detection failed: the version radio buttons are the user's; the encoding and page size too
    // unless SQLite 2.1 is chosen (its pages are 1024 bytes, its texts UTF-8).
    bool FieldsEditable() const { return m_bFieldsEditable; }
    bool EncodingEditable() const { return m_bFieldsEditable && !m_bVersion2Checked; }
    bool PageSizeEditable() const { return EncodingEditable(); }

    // Returns 0 (not detected), 1 (SQLite 2.1) or 2 (SQLite 3) from the engine's detection; writes
    // m_nSelectedHeaderOffset and tells the user why nothing was detected.
    SourceFormat DetectFileVersion(Reader& reader);

    // Control state for the front end.
    std::string m_strPathBox;
    std::string m_strPageSizeBox;
    bool m_bVersion2Checked = false;
    bool m_bVersion3Checked = false;
    bool m_bUtf8Checked = false;
    bool m_bUtf16Checked = false;
    bool m_bUtf16beChecked = false; // shown only while the fields are editable
    // A write-ahead log or hot journal beside the file: what was found (empty: nothing) and whether to
    // use it (ticked by default).
    std::u16string m_strWalNotice;
    std::u16string m_strJournalNotice;
    bool m_bWalChecked = true;
    bool m_bJournalChecked = true;

private:
    // What detection found, kept for the fields the user may set afterwards.
    struct Detected
    {
        SourceFormat m_nVersion = SourceFormat::Unknown;
        std::uint64_t m_nHeaderOffset = 0; // as in the settings: byte offset + 1, or 0
        std::uint64_t m_nFileSize = 0;
        // At the SQLite 3 header position: the detected one, else byte 0.
        Sqlite3HeaderReading m_sqlite3;
    };

    // Fills the settings and the controls from detection with the choice over it.
    void Settle(const LayoutChoice& choice);
    // The fields as the user left them; false (with a message) when the page size box holds no page size.
    bool ChoiceFromFields(LayoutChoice& choice);
    // The encoding radio buttons and the page size box as a SQLite 3 file of this reading shows them.
    void ShowSqlite3Fields(int encoding, std::uint32_t pageSize);
    // Puts the consistent state (log and hot journal applied) in front of the source reader when the
    // file may be a SQLite 3 database, and fills the notices.
    void ApplyCompanions(const std::string& path);
    void Message(const std::u16string& text);
    CVarnelTolvaneProjApp& m_app;
    IDialogs& m_dialogs;
    std::unique_ptr<Reader> m_pReader;
    FormatDetection m_lastDetection;
    Detected m_detected;
    bool m_bFieldsEditable = false;
};

} // namespace varnel
