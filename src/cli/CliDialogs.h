#pragma once
// The dialogs service of varnel-recover: every message box is printed as "caption: text" on stderr
// (with --quiet only those that report a problem); Yes/No questions take --yes, else an answer typed
// on the terminal, else No. The file settings dialog browses to the given file and is accepted only
// when the detection found a format.
#include "cli/Terminal.h"
#include "process/HeadlessDialogs.h"
#include "process/CVarnelTolvaneProjApp.h"

namespace varnel::cli {

class CliDialogs : public HeadlessDialogs
{
public:
    CliDialogs(Terminal& terminal, CVarnelTolvaneProjApp& app, bool assumeYes);

    bool RunFileSettingsDialog(CVarnelFileSettingDlg& dialog) override;
    // True when the last file settings dialog was cancelled because nothing was detected.
    bool DetectionFailed() const { return m_bDetectionFailed; }

    // "caption: text" as printed.
    static std::string Line(const MessageBoxRequest& request);

private:
    void Print(const MessageBoxRequest& request);
    MsgResult Answer(const MessageBoxRequest& request);

    Terminal& m_terminal;
    CVarnelTolvaneProjApp& m_app;
    const bool m_bAssumeYes;
    bool m_bDetectionFailed = false;
};

} // namespace varnel::cli
