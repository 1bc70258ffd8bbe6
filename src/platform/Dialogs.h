#pragma once
// Message boxes and the file-open dialog as a service. The desktop application shows real windows;
// the headless implementation (tests, CLI) records every box and answers from a script or a policy.
#include <string>

namespace varnel {

enum class MsgButtons { Ok, YesNo };
enum class MsgIcon { None, Information, Question };
enum class MsgResult { Ok, Yes, No, Cancel };

struct MessageBoxRequest
{
    std::u16string text;
    std::u16string caption;
    MsgButtons buttons = MsgButtons::Ok;
    MsgIcon icon = MsgIcon::Information;
};

class CVarnelFileSettingDlg;

class IDialogs
{
public:
    virtual ~IDialogs() = default;
    // Modal message box; blocks the calling thread (a worker too) until it is answered.
    virtual MsgResult ShowMessage(const MessageBoxRequest& request) = 0;
    // The system's file-open dialog: a chosen path (UTF-8, '/' separators) or empty when cancelled.
    virtual std::string ChooseOpenFile() = 0;
    // The system's file-save dialog offering suggestedPath (its folder and name): the chosen path, or
    // empty when cancelled. Front ends without one cancel.
    virtual std::string ChooseSaveFile(const std::string& suggestedPath)
    {
        (void)suggestedPath;
        return {};
    }
    // Runs the file settings dialog modally; true when it ends with OK.
    virtual bool RunFileSettingsDialog(CVarnelFileSettingDlg& dialog) = 0;
};

} // namespace varnel
