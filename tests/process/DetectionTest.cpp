/*
 * Checks how browsing a file in the file settings dialog detects a SQLite 3 header or a SQLite 2.1
 * banner. Detection fills the app's selected version, one-based header offset, page size, page
 * count and encoding flags, and the dialog mirrors them in its check boxes and page size box. Each
 * Detection object holds the app settings, the scripted headless dialogs and the dialog, and
 * Browse drives one detection. Failed detections are checked by the exact order of their messages
 * and by stale settings being reset.
 */
#include "process/HeadlessDialogs.h"
#include "process/CVarnelFileSettingDlg.h"
#include "support/HeadlessHost.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

using namespace varnel;
using namespace varnel::test;

namespace {

// UnsupportedFiles compares these three messages whole and in order. Files of 1023 bytes or fewer
// get kNotSupported, longer ones with nothing found get kNoPages, and kNotDetected follows either.
const std::u16string kNotSupported = u"File Format not supported, please select file again";
const std::u16string kNotDetected = u"Version cannot be detected.Please select the version to continue";
const std::u16string kNoPages = u"No SQLite pages found: the file is not a database, or it is encrypted";

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Bytes of a small SQLite 3 database made by the library.
std::string Sqlite3Bytes(const TempDir& dir, int pageSize, const char* encoding = "UTF-8")
{
    // Each call writes src.db in the given folder, so the test that needs two databases at once
    // uses two folders.
    const std::string path = dir.File("src.db");
    MakeSqlite3Database(path, {"CREATE TABLE t(a INTEGER PRIMARY KEY, b TEXT)", "INSERT INTO t VALUES(1,'x')"},
                        pageSize, encoding);
    return ReadAll(path);
}

// The dialog writes what it detects into app and its messages into dialogs, so tests read the
// results from those two members.
struct Detection
{
    CVarnelTolvaneProjApp app;
    HeadlessDialogs dialogs;
    CVarnelFileSettingDlg dialog{app, dialogs};

    // OnInitDialog runs before every browse, so a second Browse on the same object starts from the
    // dialog's defaults while app keeps what the first browse set.
    void Browse(const std::string& path)
    {
        dialog.OnInitDialog();
        dialogs.ScriptOpenFile(path);
        dialog.OnBrowse();
    }
    // Only the texts are kept, so one vector comparison checks the count, the order and the
    // wording of the messages together.
    std::vector<std::u16string> Texts() const
    {
        std::vector<std::u16string> texts;
        for (const auto& m : dialogs.Messages())
            texts.push_back(m.text);
        return texts;
    }
};

} // namespace

// Describes one SQLite 3 file to build and what detection must report for it. foreignBytes 'x'
// bytes go in front of the database, damage edits its header, and utf8 and utf16 are the app's two
// encoding flags.
struct Sqlite3Case
{
    const char* name;
    int pageSize;
    const char* encoding;
    std::size_t foreignBytes;
    std::function<void(std::string& header)> damage; // applied to the 100 header bytes
    std::uint64_t expectPageSize;
    bool utf8, utf16;
};

TEST(Detection, Sqlite3Headers)
{
    // A page size field of 0 is illegal, so the expected 1024 comes from the pages. A field of 1
    // stands for 65536, as SQLite stores it, even though the pages are 1024 bytes. The letter case
    // of the magic is ignored.
    const std::vector<Sqlite3Case> cases = {
        {"ordinary", 1024, "UTF-8", 0, nullptr, 1024, true, false},
        {"behind 1000 foreign bytes", 4096, "UTF-8", 1000, nullptr, 4096, true, false},
        {"magic in other letter case", 1024, "UTF-8", 0, [](std::string& h) { h.replace(0, 15, "sqlite FORMAT 3"); },
         1024, true, false},
        {"UTF-16le", 2048, "UTF-16le", 0, nullptr, 2048, false, true},
        {"UTF-16be raises neither flag", 1024, "UTF-16be", 0, nullptr, 1024, false, false},
        // An illegal page size: the pages tell theirs.
        {"page size field 0", 1024, "UTF-8", 0, [](std::string& h) { h[16] = h[17] = 0; }, 1024, true, false},
        {"page size field 1 means 65536", 1024, "UTF-8", 0, [](std::string& h) { h[16] = 0, h[17] = 1; }, 65536,
         true, false},
    };
    for (const Sqlite3Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string bytes = Sqlite3Bytes(dir, c.pageSize, c.encoding);
        if (c.damage)
        {
            // damage sees only a copy of the first 100 bytes and cannot change the file's length.
            // The foreign prefix is inserted afterwards, so the header then starts at byte
            // foreignBytes.
            std::string header = bytes.substr(0, 100);
            c.damage(header);
            bytes.replace(0, 100, header);
        }
        bytes.insert(0, std::string(c.foreignBytes, 'x'));
        const std::string path = dir.File("case.db");
        WriteAll(path, bytes);

        Detection d;
        d.Browse(path);
        EXPECT_TRUE(d.dialogs.Messages().empty());
        EXPECT_EQ(d.app.m_nSelectedVersion, SourceFormat::Sqlite3);
        EXPECT_TRUE(d.dialog.m_bVersion3Checked);
        EXPECT_FALSE(d.dialog.m_bVersion2Checked);
        // The offset is one-based: a header at byte 1000 must be reported as 1001.
        EXPECT_EQ(d.app.m_nSelectedHeaderOffset, c.foreignBytes + 1);
        EXPECT_EQ(d.app.m_nSelectedPageSize, c.expectPageSize);
        EXPECT_EQ(d.dialog.m_strPageSizeBox, std::to_string(c.expectPageSize));
        // The page count divides the whole file, prefix included, by the page size and rounds
        // down. The conditional only guards against a zero size, which no case expects.
        EXPECT_EQ(d.app.m_nSelectedPageCount, c.expectPageSize ? bytes.size() / c.expectPageSize : 0u);
        EXPECT_EQ(d.app.m_bUtf8, c.utf8);
        EXPECT_EQ(d.app.m_bUtf16, c.utf16);
        EXPECT_EQ(d.dialog.m_bUtf8Checked, c.utf8);
        EXPECT_EQ(d.dialog.m_bUtf16Checked, c.utf16);
        EXPECT_EQ(d.app.m_strSelectedPath, path);
    }
}

TEST(Detection, Sqlite2Fixtures)
{
    const struct
    {
        const char* file;
        std::uint64_t headerOffset;
    } cases[] = {{"basic.db", 0}, {"banner_offset_10.db", 11}, {"banner_offset_700.db", 701}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        const std::string path = std::string(VARNEL_FIXTURES_DIR) + "/sqlite2/" + c.file;
        Detection d;
        d.Browse(path);
        EXPECT_TRUE(d.dialogs.Messages().empty());
        EXPECT_EQ(d.app.m_nSelectedVersion, SourceFormat::Sqlite2);
        EXPECT_TRUE(d.dialog.m_bVersion2Checked);
        EXPECT_EQ(d.app.m_nSelectedHeaderOffset, c.headerOffset);
        EXPECT_EQ(d.app.m_nSelectedPageSize, 1024u);
        EXPECT_EQ(d.dialog.m_strPageSizeBox, "1024");
        // SQLite 2.1 pages are a fixed 1024 bytes, so the count is the file size divided by 1024,
        // rounded down.
        EXPECT_EQ(d.app.m_nSelectedPageCount, std::filesystem::file_size(path) / 1024);
        EXPECT_TRUE(d.app.m_bUtf8);
        EXPECT_FALSE(d.app.m_bUtf16);
    }
}

TEST(Detection, Sqlite2BannerIgnoresLetterCase)
{
    TempDir dir;
    std::string bytes = ReadAll(std::string(VARNEL_FIXTURES_DIR) + "/sqlite2/banner_offset_10.db");
    // The banner's opening is rewritten in upper case at the same place, so only letter case
    // differs and the offset must stay 11.
    bytes.replace(10, 12, "** THIS FILE");
    const std::string path = dir.File("upper.db");
    WriteAll(path, bytes);
    Detection d;
    d.Browse(path);
    EXPECT_EQ(d.app.m_nSelectedVersion, SourceFormat::Sqlite2);
    EXPECT_EQ(d.app.m_nSelectedHeaderOffset, 11u);
}

TEST(Detection, UnsupportedFiles)
{
    // The magic case is 1024 bytes long with the magic at byte 512, which is 512 bytes before the
    // end and one too few (see LastPlacesWhereAHeaderIsStillFound).
    const struct
    {
        const char* name;
        std::string bytes;
        std::vector<std::u16string> messages;
    } cases[] = {
        {"100 bytes", std::string(100, 'a'), {kNotSupported, kNotDetected}},
        {"512 bytes without a header", std::string(512, '\0'), {kNotSupported, kNotDetected}},
        {"1023 bytes without a header", std::string(1023, 'z'), {kNotSupported, kNotDetected}},
        {"no header nor banner", std::string(5000, '\0'), {kNoPages, kNotDetected}},
        {"magic too close to the end", std::string(512, '\0') + "SQLite format 3" + std::string(497, '\0'),
         {kNoPages, kNotDetected}},
        {"banner in the last page", std::string(1000, '\0') + kSqlite2Banner + std::string(977, '\0'),
         {kNoPages, kNotDetected}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.File("bad.db");
        WriteAll(path, c.bytes);
        Detection d;
        d.app.m_nSelectedPageSize = 4096; // left from an earlier file
        d.app.m_nSelectedPageCount = 9;
        d.Browse(path);
        EXPECT_EQ(d.Texts(), c.messages);
        for (const auto& m : d.dialogs.Messages())
            EXPECT_EQ(m.caption, kAppTitle);
        EXPECT_EQ(d.app.m_nSelectedVersion, SourceFormat::Unknown);
        // A failed detection resets page size and count to 0 rather than keeping 4096 and 9 from
        // the earlier file.
        EXPECT_EQ(d.app.m_nSelectedPageSize, 0u);
        EXPECT_EQ(d.app.m_nSelectedPageCount, 0u);
        EXPECT_FALSE(d.dialog.m_bVersion2Checked || d.dialog.m_bVersion3Checked);
    }
}

TEST(Detection, LastPlacesWhereAHeaderIsStillFound)
{
    TempDir dir;
    // SQLite 3: the magic may start 513 bytes before the end.
    const std::string path3 = dir.File("late3.db");
    // 511 + 15 + 498 = 1024 bytes, so the magic starts 513 bytes before the end, one more than the
    // refused case, and is reported as offset 512.
    WriteAll(path3, std::string(511, '\0') + "SQLite format 3" + std::string(498, '\0'));
    Detection d3;
    d3.Browse(path3);
    EXPECT_EQ(d3.app.m_nSelectedVersion, SourceFormat::Sqlite3);
    EXPECT_EQ(d3.app.m_nSelectedHeaderOffset, 512u);

    // SQLite 2.1: the banner may start 1025 bytes before the end.
    const std::string path2 = dir.File("late2.db");
    // This leaves 978 trailing bytes, against 977 in the refused case of UnsupportedFiles. The
    // banner sits at byte 1000, so the expected offset is 1001.
    WriteAll(path2, std::string(1000, '\0') + kSqlite2Banner + std::string(1025 - 47, '\0'));
    Detection d2;
    d2.Browse(path2);
    EXPECT_EQ(d2.app.m_nSelectedVersion, SourceFormat::Sqlite2);
    EXPECT_EQ(d2.app.m_nSelectedHeaderOffset, 1001u);
}

TEST(Detection, Utf16FileAfterUtf8FileLeavesOnlyUtf16)
{
    TempDir dir8, dir16;
    const std::string utf8 = dir8.File("a.db"), utf16 = dir16.File("b.db");
    WriteAll(utf8, Sqlite3Bytes(dir8, 1024, "UTF-8"));
    WriteAll(utf16, Sqlite3Bytes(dir16, 1024, "UTF-16le"));
    Detection d;
    d.Browse(utf8);
    ASSERT_TRUE(d.app.m_bUtf8);
    // The second browse clears the UTF-8 flag and check box left by the first instead of adding
    // UTF-16 to them.
    d.Browse(utf16);
    EXPECT_FALSE(d.app.m_bUtf8);
    EXPECT_TRUE(d.app.m_bUtf16);
    EXPECT_FALSE(d.dialog.m_bUtf8Checked);
    EXPECT_TRUE(d.dialog.m_bUtf16Checked);
}

TEST(Detection, MissingFileAndCancelledBrowse)
{
    TempDir dir;
    Detection d;
    // These are stale values from an earlier file. A missing file resets the offset and both
    // encoding flags but keeps the earlier selected path.
    d.app.m_nSelectedHeaderOffset = 7;
    d.app.m_bUtf8 = d.app.m_bUtf16 = true;
    d.app.m_strSelectedPath = "/earlier.db";
    d.Browse(dir.File("missing.db"));
    EXPECT_EQ(d.Texts(), std::vector<std::u16string>{u"Please select valid database file."});
    EXPECT_EQ(d.app.m_nSelectedHeaderOffset, 0u);
    EXPECT_FALSE(d.app.m_bUtf8 || d.app.m_bUtf16);
    EXPECT_EQ(d.app.m_strSelectedPath, "/earlier.db");
    EXPECT_TRUE(d.dialog.m_strPathBox.empty());

    // A cancelled file-open dialog shows nothing more.
    d.dialogs.ClearMessages();
    // No file is scripted any more, so the headless file-open dialog returns no choice.
    d.dialog.OnBrowse();
    EXPECT_TRUE(d.dialogs.Messages().empty());
}

TEST(Detection, RadioButtonsKeepPairsExclusive)
{
    Detection d;
    // OnInitDialog checks SQLite 2.1 and UTF-8 by default, and clicking the other button of each
    // pair must uncheck its partner.
    d.dialog.OnInitDialog();
    EXPECT_TRUE(d.dialog.m_bVersion2Checked && d.dialog.m_bUtf8Checked);
    EXPECT_FALSE(d.dialog.m_bVersion3Checked || d.dialog.m_bUtf16Checked);
    d.dialog.OnVersion3Clicked();
    d.dialog.OnUtf16Clicked();
    EXPECT_TRUE(d.dialog.m_bVersion3Checked && d.dialog.m_bUtf16Checked);
    EXPECT_FALSE(d.dialog.m_bVersion2Checked || d.dialog.m_bUtf8Checked);
    EXPECT_EQ(d.app.m_nSelectedVersion, SourceFormat::Unknown) << "radio buttons change no setting";
}
