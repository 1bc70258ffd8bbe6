/*
 * Finds the user's desktop folder the way xdg-user-dir does and makes sure it exists.
 * DesktopFolder takes the home folder from HomeFolder, then tries the user-dirs.dirs entry, then
 * the XDG_DESKTOP_DIR variable, then home plus /Desktop. It hands the first non-empty choice to
 * Ensure, which creates it and appends '/'. DesktopFolderOr skips the search when it is given a
 * folder.
 */
#include "platform/DesktopFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <system_error>
#include <unistd.h>

namespace varnel {
namespace {

// A variable that is set but empty counts as unset.
std::string EnvOr(const char* name, const std::string& fallback)
{
    const char* v = std::getenv(name);
    return (v && *v) ? std::string(v) : fallback;
}

// Reads XDG_DESKTOP_DIR="$HOME/..." from user-dirs.dirs, as xdg-user-dir does.
std::string FromUserDirsFile(const std::string& home)
{
    const std::string config = EnvOr("XDG_CONFIG_HOME", home + "/.config");
    std::ifstream in(config + "/user-dirs.dirs");
    std::string line;
    while (std::getline(in, line))
    {
        const std::string key = "XDG_DESKTOP_DIR=";
        // Only lines that start with the key count; the first one that yields an absolute path
        // wins.
        if (line.rfind(key, 0) != 0)
            continue;
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // Only a leading $HOME is replaced; example: "$HOME/Desktop" becomes home + "/Desktop".
        if (value.rfind("$HOME", 0) == 0)
            value = home + value.substr(5);
        // Relative values are skipped rather than returned.
        if (!value.empty() && value.front() == '/')
            return value;
    }
    return {};
}

std::string Ensure(std::string folder)
{
    if (folder.empty())
        return {};
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // An empty text means failure, whether creating the folder failed or the path exists as a
    // file.
    if (!std::filesystem::is_directory(folder, ec))
        return {};
    if (folder.back() != '/')
        folder.push_back('/');
    return folder;
}

// $HOME, else the home folder of the account (a service may run without HOME).
std::string HomeFolder()
{
    const std::string home = EnvOr("HOME", "");
    if (!home.empty())
        return home;
    const passwd* pw = ::getpwuid(::getuid());
    return (pw && pw->pw_dir) ? std::string(pw->pw_dir) : std::string();
}

} // namespace

std::string DesktopFolder()
{
    // As xdg-user-dir: the user-dirs.dirs entry wins over the environment.
    const std::string home = HomeFolder();
    std::string folder = home.empty() ? std::string() : FromUserDirsFile(home);
    if (folder.empty())
        folder = EnvOr("XDG_DESKTOP_DIR", "");
    if (folder.empty() && !home.empty())
        folder = home + "/Desktop";
    return Ensure(folder);
}

std::string DesktopFolderOr(const std::string& overrideFolder)
{
    return overrideFolder.empty() ? DesktopFolder() : Ensure(overrideFolder);
}

} // namespace varnel
