#include "process/CVarnelFileSettingDlg.h"

#include "engine/FormatDetection.h"
#include "engine/v3/Sqlite3Format.h"
#include "platform/TextConvert.h"
#include "process/SourceCompanions.h"

#include <sys/stat.h>

namespace varnel {
namespace {

constexpr std::uint64_t kSqlite2PageSize = 1024;

bool FileExists(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// The command line's values over detection, in the settings' numbering.
LayoutChoice ForcedChoice(const CVarnelTolvaneProjApp& app)
{
    LayoutChoice choice;
    choice.m_nVersion = app.m_nForcedFormat;
    choice.m_nEncoding = app.m_nForcedEncoding;
    choice.m_nPageSize = app.m_nForcedPageSize;
    return choice;
}

} // namespace

CVarnelFileSettingDlg::CVarnelFileSettingDlg(CVarnelTolvaneProjApp& app, IDialogs& dialogs)
    : m_app(app), m_dialogs(dialogs)
{
}

void CVarnelFileSettingDlg::Message(const std::u16string& text)
{
    m_dialogs.ShowMessage({text, kAppTitle, MsgButtons::Ok, MsgIcon::Information});
}

void CVarnelFileSettingDlg::OnInitDialog()
{
    m_bVersion2Checked = true;
    m_bVersion3Checked = false;
    m_bUtf8Checked = true;
    m_bUtf16Checked = false;
    m_bUtf16beChecked = false;
    m_bFieldsEditable = false;
    m_strPathBox.clear();
    m_strPageSizeBox.clear();
    m_strWalNotice.clear();
    m_strJournalNotice.clear();
    m_bWalChecked = !m_app.m_bIgnoreWal;
    m_bJournalChecked = !m_app.m_bIgnoreJournal;
}

void CVarnelFileSettingDlg::OnVersion2Clicked()
{
    m_bVersion2Checked = true, m_bVersion3Checked = false;
    if (m_bFieldsEditable) // what a SQLite 2.1 file is read with
    {
        m_bUtf8Checked = true, m_bUtf16Checked = m_bUtf16beChecked = false;
        m_strPageSizeBox = std::to_string(kSqlite2PageSize);
    }
}

void CVarnelFileSettingDlg::OnVersion3Clicked()
{
    const bool wasVersion3 = m_bVersion3Checked;
    m_bVersion3Checked = true, m_bVersion2Checked = false;
    if (m_bFieldsEditable && !wasVersion3)
        ShowSqlite3Fields(m_detected.m_sqlite3.m_nEncoding, m_detected.m_sqlite3.m_nPageSize);
}

void CVarnelFileSettingDlg::OnUtf8Clicked() { m_bUtf8Checked = true, m_bUtf16Checked = m_bUtf16beChecked = false; }
void CVarnelFileSettingDlg::OnUtf16Clicked() { m_bUtf16Checked = true, m_bUtf8Checked = m_bUtf16beChecked = false; }
void CVarnelFileSettingDlg::OnUtf16beClicked() { m_bUtf16beChecked = true, m_bUtf8Checked = m_bUtf16Checked = false; }
void CVarnelFileSettingDlg::OnAutomaticEncodingClicked() { m_bUtf8Checked = m_bUtf16Checked = m_bUtf16beChecked = false; }

void CVarnelFileSettingDlg::OnBrowse()
{
    m_app.m_nSelectedHeaderOffset = 0;
    m_app.m_bUtf8 = false;
    m_app.m_bUtf16 = false;
    m_app.m_nSelectedEncoding = 0;
    m_bVersion2Checked = m_bVersion3Checked = m_bUtf8Checked = m_bUtf16Checked = m_bUtf16beChecked = false;
    m_bFieldsEditable = false;
    m_strPageSizeBox.clear();
    m_strPathBox.clear();
    const std::string path = m_dialogs.ChooseOpenFile();
    if (path.empty())
        return;
    BrowseTo(path);
}

void CVarnelFileSettingDlg::BrowseTo(const std::string& path)
{
    m_app.m_nSelectedHeaderOffset = 0;
    m_app.m_bUtf8 = false;
    m_app.m_bUtf16 = false;
    m_app.m_nSelectedEncoding = 0;
    m_bVersion2Checked = m_bVersion3Checked = m_bUtf8Checked = m_bUtf16Checked = m_bUtf16beChecked = false;
    m_bFieldsEditable = false;
    m_strPageSizeBox.clear();
    m_strPathBox.clear();
    m_strWalNotice.clear();
    m_strJournalNotice.clear();
    m_bWalChecked = !m_app.m_bIgnoreWal;
    m_bJournalChecked = !m_app.m_bIgnoreJournal;
    if (!FileExists(path))
    {
        Message(u"Please select valid database file.");
        return;
    }
    m_strPathBox = path;
    m_app.m_strSelectedPath = path;
    m_app.m_nSelectedPageSize = 0;
    m_app.m_nSelectedPageCount = 0; // never the count of an earlier file
    m_pReader.reset();
    m_app.m_nOutputStage = OutputStage::Browsing;

    m_pReader = CreateSourceReader(path);
    if (!m_pReader)
    {
        Message(u"The database file is used by other process.");
        return;
    }
    ApplyCompanions(path);
    m_detected = Detected{};
    m_detected.m_nVersion = DetectFileVersion(*m_pReader);
    m_detected.m_nHeaderOffset = m_app.m_nSelectedHeaderOffset;
    m_detected.m_nFileSize = m_pReader->FileSize();
    const LayoutChoice forced = ForcedChoice(m_app);
    const SourceFormat version = m_detected.m_nVersion;
    // The SQLite 3 reading is needed for a SQLite 3 file, and for a file the user or the command line
    // may have read as one: at the header found, else from byte 0.
    if (version == SourceFormat::Sqlite3 || version == SourceFormat::Unknown || forced.m_nVersion == SourceFormat::Sqlite3)
    {
        const std::uint64_t headerAt =
            version == SourceFormat::Sqlite3 && m_detected.m_nHeaderOffset != 0 ? m_detected.m_nHeaderOffset - 1 : 0;
        // Detection already searched a file without any SQLite 3 page through.
        const bool inferPages = m_lastDetection.problem != DetectionProblem::NoDatabase;
        m_detected.m_sqlite3 = ReadSqlite3Header(*m_pReader, headerAt, inferPages);
    }
    m_bFieldsEditable = version == SourceFormat::Unknown || (version == SourceFormat::Sqlite3 && (!m_detected.m_sqlite3.m_bHeaderFound ||
                                                                        m_detected.m_sqlite3.m_bHeaderDamaged));
    m_pReader.reset();
    Settle(forced);
    if (m_app.m_nSelectedVersion == SourceFormat::Unknown)
        Message(u"Version cannot be detected.Please select the version to continue");
}

void CVarnelFileSettingDlg::Settle(const LayoutChoice& choice)
{
    const SourceFormat version = choice.m_nVersion != SourceFormat::Unknown ? choice.m_nVersion : m_detected.m_nVersion;
    m_app.m_nSelectedVersion = version;
    if (version == m_detected.m_nVersion)
        m_app.m_nSelectedHeaderOffset = m_detected.m_nHeaderOffset;
    else
        m_app.m_nSelectedHeaderOffset = version == SourceFormat::Sqlite3 ? 1 : 0; // the format's page 1 at byte 0
    m_app.m_bUtf8 = m_app.m_bUtf16 = false;
    m_app.m_nSelectedEncoding = 0;
    m_app.m_nSelectedPageSize = 0;
    m_app.m_nSelectedPageCount = 0;
    m_bVersion2Checked = version == SourceFormat::Sqlite2;
    m_bVersion3Checked = version == SourceFormat::Sqlite3;
    m_bUtf8Checked = m_bUtf16Checked = m_bUtf16beChecked = false;
    m_strPageSizeBox.clear();

    std::uint64_t pageSize = 0;
    if (version == SourceFormat::Sqlite2)
    {
        m_bUtf8Checked = true;
        m_app.m_bUtf8 = true;
        pageSize = kSqlite2PageSize;
        m_strPageSizeBox = std::to_string(pageSize);
    }
    else if (version == SourceFormat::Sqlite3)
    {
        const Sqlite3HeaderReading& header = m_detected.m_sqlite3;
        if (!header.m_bRead)
            return; // header cannot be read: version set, page size 0
        const int encoding = choice.m_nEncoding != 0 ? choice.m_nEncoding : header.m_nEncoding;
        // UTF-16 big-endian raises neither flag: the scan takes it from the header or from the choice.
        m_app.m_bUtf8 = encoding == sqlite3fmt::kTextUtf8;
        m_app.m_bUtf16 = encoding == sqlite3fmt::kTextUtf16le;
        m_app.m_nSelectedEncoding = choice.m_nEncoding;
        pageSize = choice.m_nPageSize != 0 ? choice.m_nPageSize : header.m_nPageSize;
        ShowSqlite3Fields(encoding, static_cast<std::uint32_t>(pageSize));
    }
    m_app.m_nSelectedPageSize = pageSize;
    if (pageSize != 0)
        m_app.m_nSelectedPageCount = m_detected.m_nFileSize / pageSize;
}

void CVarnelFileSettingDlg::ShowSqlite3Fields(int encoding, std::uint32_t pageSize)
{
    m_bUtf8Checked = encoding == sqlite3fmt::kTextUtf8;
    m_bUtf16Checked = encoding == sqlite3fmt::kTextUtf16le;
    m_bUtf16beChecked = encoding == sqlite3fmt::kTextUtf16be;
    // An editable box is left empty rather than offer a size that cannot be: empty means "the pages' size".
    m_strPageSizeBox = m_bFieldsEditable && !IsPossiblePageSize(pageSize) ? std::string() : std::to_string(pageSize);
}

bool CVarnelFileSettingDlg::ChoiceFromFields(LayoutChoice& choice)
{
    choice.m_nVersion = m_bVersion2Checked ? SourceFormat::Sqlite2 : m_bVersion3Checked ? SourceFormat::Sqlite3 : SourceFormat::Unknown;
    if (choice.m_nVersion != SourceFormat::Sqlite3)
        return true;
    choice.m_nEncoding = m_bUtf8Checked    ? sqlite3fmt::kTextUtf8
                         : m_bUtf16Checked ? sqlite3fmt::kTextUtf16le
                         : m_bUtf16beChecked ? sqlite3fmt::kTextUtf16be
                                             : 0;
    // Empty: the pages' size; when they tell none the scan stops with its own message, as without a choice.
    if (ParsePageSizeBox(m_strPageSizeBox, choice.m_nPageSize) != PageSizeEntry::Invalid)
        return true;
    Message(u"The page size \"" + Utf8ToUtf16(m_strPageSizeBox) +
            u"\" is not possible: type a power of two from 512 to 65536, or leave the box empty to take the "
            u"size the pages have.");
    return false;
}

void CVarnelFileSettingDlg::ApplyCompanions(const std::string& path)
{
    // The header as the main file has it; a file without one may still be a database whose page 1 is
    // damaged while the log holds a newer copy, read from byte 0.
    const std::int64_t at3 = FindSqlite3Header(*m_pReader);
    if (at3 < 0 && StartsWithSqlite2Banner(*m_pReader))
        return; // SQLite 2.1: its journal is of another format
    const CompanionChoice choice{m_bWalChecked, m_bJournalChecked, m_app.m_strWalPath, m_app.m_strJournalPath};
    CompanionReport report;
    m_pReader = OpenConsistentState(std::move(m_pReader), path, at3 >= 0 ? static_cast<std::uint64_t>(at3) : 0,
                                    choice, report);
    m_strWalNotice = report.WalNotice();
    m_strJournalNotice = report.JournalNotice();
}

bool CVarnelFileSettingDlg::OnOK()
{
    if (m_bFieldsEditable)
    {
        LayoutChoice choice;
        if (!ChoiceFromFields(choice))
            return false;
        Settle(choice);
    }
    m_app.m_bUseWal = m_bWalChecked;
    m_app.m_bUseJournal = m_bJournalChecked;
    // Also an empty box: a cancelled browse must not leave the earlier file to be scanned with
    // settings that were cleared for the new one.
    m_app.m_strSelectedPath = m_strPathBox;
    m_pReader.reset();
    return true;
}

SourceFormat CVarnelFileSettingDlg::DetectFileVersion(Reader& reader)
{
    const FormatDetection found = DetectSourceFormat(reader);
    m_lastDetection = found;
    // The settings keep the header's offset + 1, and 0 for a SQLite 2.1 banner at byte 0.
    const bool bannerAtStart = found.format == SourceFormat::Sqlite2 && found.headerOffset == 0;
    m_app.m_nSelectedHeaderOffset =
        found.problem == DetectionProblem::TooSmall || bannerAtStart ? 0 : found.headerOffset + 1;
    switch (found.problem)
    {
    case DetectionProblem::TooSmall:
        Message(u"File Format not supported, please select file again");
        return SourceFormat::Unknown;
    case DetectionProblem::NoDatabase:
        Message(u"No SQLite pages found: the file is not a database, or it is encrypted");
        return SourceFormat::Unknown;
    case DetectionProblem::None:
        break;
    }
    return found.format;
}

} // namespace varnel
