/*
 * Tests the log file. Its name is built from local time without leading zeros, a UTF-16LE
 * byte-order mark is written only when the file is new, and every start adds a banner of 80
 * asterisks between CRLFs. Lines end in CRLF. When the folder cannot be used, the log stays closed
 * with an empty path, yet the main frame still lists each line.
 */
#include "process/LogFile.h"
#include "support/HeadlessHost.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace varnel;
using namespace varnel::test;

namespace {

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each UTF-16 code unit is written low byte first, matching the FF FE mark; é (0xE9) becomes E9
// 00.
std::string Utf16Le(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text)
        out += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    return out;
}

const std::string kBom = "\xFF\xFE";
const std::string kBanner = Utf16Le(u"\r\n" + std::u16string(80, u'*') + u"\r\n");

// tm_isdst -1 lets mktime decide daylight saving, so the time_t maps back to the same local clock
// reading the file name is built from.
std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

} // namespace

TEST(LogFile, NameBomBannerAndLines)
{
    TempDir dir;
    const std::time_t when = LocalTime(2024, 2, 3, 7, 5, 9);
    LogFile log;
    ASSERT_TRUE(log.Create(dir.Path(), when));
    // The fields run day, month, year, hour, minute and second, each without leading zeros.
    EXPECT_EQ(log.Path(), dir.Path() + "/VarnelSQLite_log_3-2-2024-7-5-9.txt");
    log.WriteLine(u"first line \u00e9");
    log.Close();
    EXPECT_EQ(ReadAll(log.Path()), kBom + kBanner + Utf16Le(u"first line \u00e9\r\n"));

    // A second start within the same second appends a banner and no second byte-order mark.
    LogFile again;
    // A trailing slash on the folder gives the same path, so the second log reopens the first file
    // and appends to it.
    ASSERT_TRUE(again.Create(dir.Path() + "/", when));
    EXPECT_EQ(again.Path(), log.Path());
    again.WriteLine(u"second");
    again.Close();
    EXPECT_EQ(ReadAll(log.Path()),
              kBom + kBanner + Utf16Le(u"first line \u00e9\r\n") + kBanner + Utf16Le(u"second\r\n"));
}

TEST(LogFile, NamesCarryNoLeadingZeros)
{
    std::tm t{};
    t.tm_mday = 31, t.tm_mon = 11, t.tm_year = 2023 - 1900, t.tm_hour = 23, t.tm_min = 0, t.tm_sec = 0;
    EXPECT_EQ(LogFile::FileNameFor(t), "VarnelSQLite_log_31-12-2023-23-0-0.txt");
}

TEST(LogFile, UnwritableFolderStillFeedsTheLogList)
{
    TempDir dir;
    const std::string notAFolder = dir.File("plain");
    std::ofstream(notAFolder) << "x";

    LogFile log;
    // The folder lies under a regular file, so it cannot exist and Create fails.
    EXPECT_FALSE(log.Create(notAFolder + "/sub", std::time(nullptr)));
    EXPECT_FALSE(log.IsOpen());
    EXPECT_TRUE(log.Path().empty());
    log.WriteLine(u"goes nowhere"); // no write on a file that is not open

    CVarnelTolvaneProjApp app;
    HeadlessDialogs dialogs;
    DirectUiThread ui;
    MemorySettingsStore settings;
    HeadlessShell shell;
    CMainFrame frame(app, PlatformServices{dialogs, ui, settings, shell, notAFolder + "/sub"});
    // With no file, CreateLogFile leaves the path empty, and AppendLogLine must still add the line
    // to the on-screen list.
    frame.CreateLogFile();
    EXPECT_TRUE(frame.LogPath().empty());
    frame.AppendLogLine(u"still listed");
    EXPECT_EQ(frame.m_pLogList->Lines(), std::vector<std::u16string>{u"still listed"});
}
