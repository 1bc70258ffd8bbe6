/*
 * Tests three platform helpers against a controlled environment. The desktop folder lookup runs
 * under a temporary HOME with scoped environment variables. The headless dialogs are checked for
 * the order in which they choose answers and for what they record. The text conversions are
 * checked on round trips, on malformed input and on the extreme 64-bit integer.
 */
#include "platform/DesktopFolder.h"
#include "process/HeadlessDialogs.h"
#include "platform/TextConvert.h"
#include "support/HeadlessHost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

using namespace varnel;
using namespace varnel::test;

namespace {

// Sets an environment variable for the life of the object.
class ScopedEnv
{
public:
    // Keeps the previous value, if any, so the destructor can restore it or unset the variable
    // again; name must outlive the object, which holds only the pointer.
    ScopedEnv(const char* name, const std::optional<std::string>& value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

} // namespace

TEST(DesktopFolder, FollowsXdgUserDirsThenEnvironmentThenHomeDesktop)
{
    TempDir home;
    const std::string config = home.File("config");
    // HOME points to the temporary folder, XDG_CONFIG_HOME to a folder that does not exist yet,
    // and XDG_DESKTOP_DIR is removed, so only the default rule can apply; the three are restored
    // in reverse order at scope end.
    ScopedEnv h("HOME", home.Path()), c("XDG_CONFIG_HOME", config), e("XDG_DESKTOP_DIR", std::nullopt);

    // Default: $HOME/Desktop, created when missing.
    EXPECT_EQ(DesktopFolder(), home.Path() + "/Desktop/");
    // The lookup also creates the folder it returns.
    EXPECT_TRUE(std::filesystem::is_directory(home.File("Desktop")));

    {
        // Set only inside this block; leaving it unsets the variable again.
        ScopedEnv env("XDG_DESKTOP_DIR", home.File("EnvDesk"));
        EXPECT_EQ(DesktopFolder(), home.File("EnvDesk") + "/");

        // The user-dirs file wins over the environment, as with xdg-user-dir.
        std::filesystem::create_directories(config);
        // The file is written only after the environment check, so the assertion above still sees
        // the variable's value; $HOME inside the file is expected to expand to the temporary home.
        std::ofstream(config + "/user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                  << "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
                                                  << "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n";
        EXPECT_EQ(DesktopFolder(), home.Path() + "/Schreibtisch/");
        EXPECT_TRUE(std::filesystem::is_directory(home.File("Schreibtisch")));
    }

    // An explicit folder overrides all of it; one that cannot be made gives an empty text.
    EXPECT_EQ(DesktopFolderOr(home.File("logs")), home.File("logs") + "/");
    // A plain file where a parent folder would be, so plain/sub cannot be created and the empty
    // result is expected.
    std::ofstream(home.File("plain")) << "x";
    EXPECT_EQ(DesktopFolderOr(home.File("plain") + "/sub"), "");
}

TEST(HeadlessDialogs, RecordsBoxesAndAnswersFromScriptThenPolicy)
{
    HeadlessDialogs dialogs;
    const MessageBoxRequest question{u"Replace?", u"Title", MsgButtons::YesNo, MsgIcon::Information};
    const MessageBoxRequest info{u"Done.", u"Title", MsgButtons::Ok, MsgIcon::None};

    // With nothing scripted and no policy set, a Yes/No box answers No.
    EXPECT_EQ(dialogs.ShowMessage(question), MsgResult::No) << "default policy";
    dialogs.ScriptAnswer(MsgResult::Yes);
    dialogs.SetYesNoPolicy(MsgResult::No);
    // The scripted Yes is used before the policy, even though the policy was set afterwards; the
    // next call falls back to the policy.
    EXPECT_EQ(dialogs.ShowMessage(question), MsgResult::Yes) << "a scripted answer first";
    EXPECT_EQ(dialogs.ShowMessage(question), MsgResult::No);
    // An Ok-only box answers Ok without consulting the policy.
    EXPECT_EQ(dialogs.ShowMessage(info), MsgResult::Ok);

    int seen = 0;
    dialogs.SetObserver([&](const MessageBoxRequest&) { ++seen; });
    dialogs.SetResponder([](const MessageBoxRequest&) { return MsgResult::Yes; });
    EXPECT_EQ(dialogs.ShowMessage(question), MsgResult::Yes) << "the responder decides when no script is left";
    // The observer was set after four boxes, so it sees only this fifth one.
    EXPECT_EQ(seen, 1);

    const auto record = dialogs.Messages();
    // Every ShowMessage call is recorded, all five, in call order; index 3 is the Ok box.
    ASSERT_EQ(record.size(), 5u);
    EXPECT_EQ(record[3].text, u"Done.");
    EXPECT_EQ(record[3].icon, MsgIcon::None);
    EXPECT_TRUE(dialogs.Saw(u"Replace?"));
    dialogs.ClearMessages();
    EXPECT_FALSE(dialogs.Saw(u"Replace?"));

    dialogs.ScriptOpenFile("/a.db");
    EXPECT_EQ(dialogs.ChooseOpenFile(), "/a.db");
    // The scripted path is used once, and the second call gets an empty path.
    EXPECT_EQ(dialogs.ChooseOpenFile(), "") << "cancelled when no path is left";
}

TEST(TextConvert, RoundTripsAndReplacesInvalidInput)
{
    const std::string utf8 = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    const std::u16string utf16 = u"a\u00e9\u20ac\U0001F600";
    EXPECT_EQ(Utf8ToUtf16(utf8), utf16);
    EXPECT_EQ(Utf16ToUtf8(utf16), utf8);
    // Each malformed sequence becomes one or more U+FFFD characters, while the ASCII bars between
    // them pass through unchanged.
    EXPECT_EQ(Utf8ToUtf16("\xC0\xAF|\xED\xA0\x80|\xE2\x82"), u"\uFFFD\uFFFD|\uFFFD\uFFFD\uFFFD|\uFFFD\uFFFD");
    // A lone high surrogate becomes the UTF-8 form of U+FFFD.
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");
    // The minimum 64-bit value is written as -max - 1 because 9223372036854775808 does not fit in
    // a long long literal.
    EXPECT_EQ(ToU16(-9223372036854775807LL - 1), u"-9223372036854775808");
}
