#pragma once
// The user's desktop folder, where the log file goes.
#include <string>

namespace varnel {

// XDG desktop directory as `xdg-user-dir DESKTOP` finds it: the XDG_DESKTOP_DIR line of
// $XDG_CONFIG_HOME/user-dirs.dirs (~/.config/user-dirs.dirs), else $XDG_DESKTOP_DIR, else $HOME/Desktop.
// The folder is created when missing. Returns an empty text when no folder can be found or made.
// Always ends with '/'.
std::string DesktopFolder();

// A folder given by the user (CLI --log-dir, tests) or, when override is empty, DesktopFolder().
std::string DesktopFolderOr(const std::string& overrideFolder);

} // namespace varnel
