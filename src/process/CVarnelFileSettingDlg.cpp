#include "process/CVarnelFileSettingDlg.h"

#include "engine/FormatDetection.h"
#include "engine/v3/LayoutInference.h"
#include "platform/TextConvert.h"
#include "process/SourceCompanions.h"

#include <sys/stat.h>
#include <vector>

namespace varnel {
namespace {

constexpr std::size_t kHeaderSize = 100;          // the SQLite 3 database header
constexpr std::size_t kMagicLength = 15;
constexpr std::size_t kPageSizeField = 16;        // big-endian u16
constexpr unsigned kPageSizeStoredAs1 = 1;
constexpr unsigned kLargestPageSize = 65536;
constexpr std::size_t kEncodingFieldLastByte = 59; // low byte of the big-endian u32 at 56
constexpr std::uint64_t kSqlite2PageSize = 1024;

// The header's magic text, ASCII letter case ignored.
bool IsSqlite3Magic(const unsigned char* header)
{
    for (std::size_t i = 0; i < kMagicLength; ++i)
    {
        const auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; };
        if (lower(header[i]) != lower(static_cast<unsigned char>(kSqlite3Magic[i])))
            return false;
    }
    return true;
}

bool FileExists(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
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
    m_strPathBox.clear();
    m_strPageSizeBox.clear();
    m_strWalNotice.clear();
    m_strJournalNotice.clear();
    m_bWalChecked = !m_app.m_bIgnoreWal;
    m_bJournalChecked = !m_app.m_bIgnoreJournal;
}

void CVarnelFileSettingDlg::OnVersion2Clicked() { m_bVersion2Checked = true, m_bVersion3Checked = false; }
void CVarnelFileSettingDlg::OnVersion3Clicked() { m_bVersion3Checked = true, m_bVersion2Checked = false; }
void CVarnelFileSettingDlg::OnUtf8Clicked() { m_bUtf8Checked = true, m_bUtf16Checked = false; }
void CVarnelFileSettingDlg::OnUtf16Clicked() { m_bUtf16Checked = true, m_bUtf8Checked = false; }

void CVarnelFileSettingDlg::OnBrowse()
{
    m_app.m_nSelectedHeaderOffset = 0;
    m_app.m_bUtf8 = false;
    m_app.m_bUtf16 = false;
    m_bVersion2Checked = m_bVersion3Checked = m_bUtf8Checked = m_bUtf16Checked = false;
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
    m_bVersion2Checked = m_bVersion3Checked = m_bUtf8Checked = m_bUtf16Checked = false;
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
    m_app.m_nOutputStage = 0;

    m_pReader = CreateSourceReader(path);
    if (!m_pReader)
    {
        Message(u"The database file is used by other process.");
        return;
    }
    ApplyCompanions(path);
    int version = DetectFileVersion(*m_pReader);
    if (m_app.m_nForcedFormat != 0)
    {
        const int forced = m_app.m_nForcedFormat == 3 ? 2 : 1;
        if (forced != version)
            m_app.m_nSelectedHeaderOffset = forced == 2 ? 1 : 0; // the format's page 1 at byte 0
        version = forced;
    }
    m_app.m_nSelectedVersion = version;
    const std::uint64_t fileSize = m_pReader->FileSize();
    if (version == 1)
        m_bVersion2Checked = true;
    else if (version == 2)
        m_bVersion3Checked = true;
    else
    {
        m_pReader.reset();
        Message(u"Version cannot be detected.Please select the version to continue");
        return;
    }

    if (version == 2)
    {
        const std::uint64_t headerAt = m_app.m_nSelectedHeaderOffset ? m_app.m_nSelectedHeaderOffset - 1 : 0;
        unsigned char header[kHeaderSize] = {};
        if (!m_pReader->ReadAt(headerAt, header, sizeof header))
        {
            m_pReader.reset();
            return; // header cannot be read: version set, page size 0
        }
        unsigned pageSize =
            (static_cast<unsigned>(header[kPageSizeField]) << 8) | header[kPageSizeField + 1];
        if (pageSize == kPageSizeStoredAs1)
            pageSize = kLargestPageSize; // the format stores 65536 as 1
        // A missing header, or a page size the pages do not have: the pages tell their own size.
        const bool headerFound = IsSqlite3Magic(header);
        if (const std::uint32_t ofPages = v3::PageSizeOfPages(*m_pReader, headerAt, headerFound ? pageSize : 0))
            pageSize = ofPages;
        if (!headerFound)
            header[kEncodingFieldLastByte] = 0; // no encoding to read: the scan tells it from the schema texts
        if (m_app.m_nForcedEncoding != 0)
            header[kEncodingFieldLastByte] = static_cast<unsigned char>(m_app.m_nForcedEncoding);
        switch (header[kEncodingFieldLastByte])
        {
        case 1:
            m_bUtf8Checked = true;
            m_app.m_bUtf8 = true;
            break;
        case 2:
            m_bUtf16Checked = true;
            m_app.m_bUtf16 = true;
            break;
        default: // 3 = UTF-16 big-endian: the scan reads it from the header itself
            break;
        }
        if (m_app.m_nForcedPageSize != 0)
            pageSize = m_app.m_nForcedPageSize;
        m_strPageSizeBox = std::to_string(pageSize);
    }
    else
    {
        m_bUtf8Checked = true;
        m_app.m_bUtf8 = true;
        m_strPageSizeBox = std::to_string(kSqlite2PageSize);
        m_app.m_nSelectedPageSize = kSqlite2PageSize;
        m_app.m_nSelectedPageCount = fileSize / kSqlite2PageSize;
    }
    m_pReader.reset();

    // The page size box read back as a decimal number (leading digits; none gives 0).
    std::uint64_t pageSize = 0;
    for (char c : m_strPageSizeBox)
    {
        if (c < '0' || c > '9')
            break;
        pageSize = pageSize * 10 + static_cast<std::uint64_t>(c - '0');
    }
    m_app.m_nSelectedPageSize = pageSize;
    if (pageSize != 0)
        m_app.m_nSelectedPageCount = fileSize / pageSize;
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

void CVarnelFileSettingDlg::OnOK()
{
    m_app.m_bUseWal = m_bWalChecked;
    m_app.m_bUseJournal = m_bJournalChecked;
    // Also an empty box: a cancelled browse must not leave the earlier file to be scanned with
    // settings that were cleared for the new one.
    m_app.m_strSelectedPath = m_strPathBox;
    m_pReader.reset();
}

int CVarnelFileSettingDlg::DetectFileVersion(Reader& reader)
{
    const FormatDetection found = DetectSourceFormat(reader);
    // The settings keep the header's offset + 1, and 0 for a SQLite 2.1 banner at byte 0.
    const bool bannerAtStart = found.format == SourceFormat::Sqlite2 && found.headerOffset == 0;
    m_app.m_nSelectedHeaderOffset =
        found.problem == DetectionProblem::TooSmall || bannerAtStart ? 0 : found.headerOffset + 1;
    switch (found.problem)
    {
    case DetectionProblem::TooSmall:
        Message(u"File Format not supported, please select file again");
        return 0;
    case DetectionProblem::NoDatabase:
        Message(u"No SQLite pages found: the file is not a database, or it is encrypted");
        return 0;
    case DetectionProblem::None:
        break;
    }
    return found.format == SourceFormat::Sqlite3 ? 2 : found.format == SourceFormat::Sqlite2 ? 1 : 0;
}

} // namespace varnel
