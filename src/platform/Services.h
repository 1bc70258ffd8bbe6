#pragma once
// The platform services a controller needs, handed in by the front end (no globals).
#include "platform/Dialogs.h"
#include "platform/Settings.h"
#include "platform/Shell.h"
#include "platform/UiThread.h"

#include <string>

namespace varnel {

struct PlatformServices
{
    IDialogs& dialogs;
    IUiThread& uiThread;
    ISettingsStore& settings;
    IShell& shell;
    // Folder for the log file; empty = the desktop folder.
    std::string logFolder;
};

} // namespace varnel
