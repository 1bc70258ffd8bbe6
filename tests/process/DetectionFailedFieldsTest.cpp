// The file settings dialog when detection fails: the version, encoding and page size become the
// user's, are checked on OK, and read the file exactly as the command line's overrides do. A detected
// file keeps them as display only.
#include "engine/v3/RecoverySupport.h"
#include "process/CVarnelFileSettingDlg.h"
#include "process/HeadlessDialogs.h"
#include "support/FileBytes.h"
#include "support/HeadlessHost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <sys/wait.h>

using namespace varnel;
using namespace varnel::test;

namespace {

const std::vector<std::string> kStatements = {
    "CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT)",
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<400) "
    "INSERT INTO t SELECT x, 'välue ' || x FROM c",
};

// A database of 2048-byte pages made by the library (UTF-16be unless told), and the same bytes with
// the header changed by damage (by default zeroed).
struct DamagedSource
{
    explicit DamagedSource(const TempDir& dir, std::function<void(std::string&)> damage = nullptr,
                           const char* encoding = "UTF-16be")
        : original(dir.File("original.db")), path(dir.File("source.db"))
    {
        MakeSqlite3Database(original, kStatements, 2048, encoding);
        std::string bytes = ReadFileBytes(original);
        if (damage)
            damage(bytes);
        else
            bytes.replace(0, 100, std::string(100, '\0'));
        WriteFileBytes(path, bytes);
    }
    std::string original;
    std::string path;
};

struct Dialog
{
    CVarnelTolvaneProjApp app;
    HeadlessDialogs dialogs;
    CVarnelFileSettingDlg dialog{app, dialogs};

    explicit Dialog(const std::string& path)
    {
        dialog.OnInitDialog();
        dialogs.ScriptOpenFile(path);
        dialog.OnBrowse();
        dialogs.ClearMessages();
    }
};

// Runs varnel-recover; its exit code.
int RunCli(const TempDir& dir, const std::vector<std::string>& args)
{
    std::string command = std::string(VARNEL_CLI_PATH) + " --log-dir '" + dir.Path() + "'";
    for (const std::string& arg : args)
        command += " '" + arg + "'";
    command += " </dev/null >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(DetectionFailed, FieldsAreEditableOnlyWhenDetectionCannotTell)
{
    const struct
    {
        const char* name;
        std::function<void(std::string&)> damage; // nullptr: the header zeroed
        bool editable;
    } cases[] = {
        {"header zeroed", nullptr, true},
        {"page size field 0", [](std::string& b) { b[16] = b[17] = 0; }, true},
        {"unknown text encoding", [](std::string& b) { b[59] = 7; }, true},
        {"no database at all", [](std::string& b) { b.assign(5000, '\0'); }, true},
        {"sound header", [](std::string&) {}, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const DamagedSource source(dir, c.damage);
        Dialog d(source.path);
        EXPECT_EQ(d.dialog.FieldsEditable(), c.editable);
        EXPECT_EQ(d.dialog.PageSizeEditable(), c.editable);
    }

    // A SQLite 2.1 file is detected: nothing to set.
    Dialog sqlite2(std::string(VARNEL_FIXTURES_DIR) + "/sqlite2/basic.db");
    EXPECT_FALSE(sqlite2.dialog.FieldsEditable());
}

TEST(DetectionFailed, HeaderZeroedFileShowsWhatThePagesTell)
{
    TempDir dir;
    const DamagedSource source(dir);
    Dialog d(source.path);
    ASSERT_TRUE(d.dialog.FieldsEditable());
    EXPECT_TRUE(d.dialog.m_bVersion3Checked);
    EXPECT_EQ(d.dialog.m_strPageSizeBox, "2048");
    EXPECT_FALSE(d.dialog.m_bUtf8Checked || d.dialog.m_bUtf16Checked || d.dialog.m_bUtf16beChecked)
        << "no header: the encoding is left to the schema texts";

    // SQLite 2.1 pages are 1024 bytes of UTF-8: choosing it fixes both; back to SQLite 3 shows the pages' again.
    d.dialog.OnVersion2Clicked();
    EXPECT_FALSE(d.dialog.EncodingEditable());
    EXPECT_EQ(d.dialog.m_strPageSizeBox, "1024");
    d.dialog.OnVersion3Clicked();
    EXPECT_TRUE(d.dialog.EncodingEditable());
    EXPECT_EQ(d.dialog.m_strPageSizeBox, "2048");
    EXPECT_FALSE(d.dialog.m_bUtf8Checked);
}

TEST(DetectionFailed, PageSizesThatCannotBeAreRefused)
{
    TempDir dir;
    const DamagedSource source(dir);
    for (const char* typed : {"1000", "0", "256", "131072", "4k", "-4096"})
    {
        SCOPED_TRACE(typed);
        Dialog d(source.path);
        d.dialog.m_strPageSizeBox = typed;
        EXPECT_FALSE(d.dialog.OnOK());
        ASSERT_EQ(d.dialogs.Messages().size(), 1u);
        EXPECT_NE(d.dialogs.Messages()[0].text.find(u"\"" + std::u16string(typed, typed + std::strlen(typed)) +
                                                    u"\" is not possible"),
                  std::u16string::npos);
        EXPECT_EQ(d.app.m_nSelectedPageSize, 2048u) << "a refused OK changes no setting";
    }

    // An empty box takes the pages' size; a file without pages tells none, and the scan will say so.
    Dialog automatic(source.path);
    automatic.dialog.m_strPageSizeBox = " ";
    EXPECT_TRUE(automatic.dialog.OnOK());
    EXPECT_EQ(automatic.app.m_nSelectedPageSize, 2048u);

    const std::string zeros = dir.File("zeros.db");
    WriteFileBytes(zeros, std::string(5000, '\0'));
    Dialog none(zeros);
    none.dialog.OnVersion3Clicked();
    EXPECT_TRUE(none.dialog.OnOK());
    EXPECT_EQ(none.app.m_nSelectedPageSize, 0u);
    none.dialog.m_strPageSizeBox = "4096";
    EXPECT_TRUE(none.dialog.OnOK());
    EXPECT_EQ(none.app.m_nSelectedVersion, SourceFormat::Sqlite3);
    EXPECT_EQ(none.app.m_nSelectedHeaderOffset, 1u) << "page 1 at byte 0";
    EXPECT_EQ(none.app.m_nSelectedPageCount, 1u);
}

TEST(DetectionFailed, DetectedFileKeepsItsSettingsWhateverIsClicked)
{
    TempDir dir;
    const DamagedSource source(dir, [](std::string&) {});
    Dialog d(source.path);
    d.dialog.OnVersion2Clicked();
    d.dialog.OnUtf8Clicked();
    d.dialog.m_strPageSizeBox = "1000";
    EXPECT_TRUE(d.dialog.OnOK());
    EXPECT_TRUE(d.dialogs.Messages().empty());
    EXPECT_EQ(d.app.m_nSelectedVersion, SourceFormat::Sqlite3);
    EXPECT_EQ(d.app.m_nSelectedPageSize, 2048u);
    EXPECT_FALSE(d.app.m_bUtf8);
    EXPECT_EQ(d.app.m_nSelectedEncoding, 0);
}

// The user's version, encoding and page size read the header-zeroed file: the scan lists its table and
// the save writes the rows the command line writes with the same overrides. The encoding chosen is
// the one read, even where the schema texts say another.
TEST(DetectionFailed, UsersChoiceReadsTheFileAsTheCommandLineDoes)
{
    const auto scanAsBigEndian = [](HeadlessHost& host, const std::string& path) {
        host.dialogs.SetFileSettingsEdit([](CVarnelFileSettingDlg& dialog) {
            ASSERT_TRUE(dialog.FieldsEditable());
            dialog.OnVersion3Clicked();
            dialog.OnUtf16beClicked();
            dialog.m_strPageSizeBox = "2048";
        });
        host.OpenAndScan(path);
        ASSERT_TRUE(host.frame->m_pEngine);
        EXPECT_EQ(host.frame->m_nPageSize, 2048u);
        EXPECT_EQ(host.frame->m_pEngine->m_host.m_layout.m_nTextEncoding, 3);
    };

    TempDir utf8Dir;
    const DamagedSource utf8Source(utf8Dir, nullptr, "UTF-8");
    HeadlessHost misread;
    scanAsBigEndian(misread, utf8Source.path);

    TempDir dir;
    const DamagedSource source(dir);
    HeadlessHost host;
    scanAsBigEndian(host, source.path);
    EXPECT_EQ(host.Labels(kItemTables), std::vector<std::u16string>{u" t"});
    ASSERT_TRUE(host.SaveAll());

    const std::string cliOutput = dir.File("cli.db");
    ASSERT_EQ(RunCli(dir, {"--format", "3", "--encoding", "utf-16be", "--page-size", "2048", "-y", "-o", cliOutput,
                           source.path}),
              0);
    const auto rows = ReadTable(host.frame->RepairedPathUtf8(), "t");
    EXPECT_EQ(rows.size(), 400u);
    EXPECT_EQ(rows, ReadTable(cliOutput, "t"));
    EXPECT_EQ(rows, ReadTable(source.original, "t"));
}
