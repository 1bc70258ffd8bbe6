/*
 * Adapts the headless dialogs to the terminal. The constructor hooks Print as the observer of
 * every message box and Answer as the responder to questions. RunFileSettingsDialog drives the
 * settings dialog without showing it, and records whether detection failed so DetectionFailed can
 * report it.
 */
#include "cli/CliDialogs.h"

#include "platform/TextConvert.h"
#include "process/CVarnelFileSettingDlg.h"

namespace varnel::cli {
namespace {

// Boxes that only tell of success; --quiet leaves them out.
bool IsSuccessNotice(const MessageBoxRequest& request)
{
    // Only an Ok box with exactly this text counts as a success notice; any other wording is
    // printed as an error.
    return request.buttons == MsgButtons::Ok &&
           request.text == u"Scanning process for selected file has been completed successfully.";
}

} // namespace

CliDialogs::CliDialogs(Terminal& terminal, CVarnelTolvaneProjApp& app, bool assumeYes)
    : m_terminal(terminal), m_app(app), m_bAssumeYes(assumeYes)
{
    SetObserver([this](const MessageBoxRequest& request) { Print(request); });
    SetResponder([this](const MessageBoxRequest& request) { return Answer(request); });
}

std::string CliDialogs::Line(const MessageBoxRequest& request)
{
    return Utf16ToUtf8(request.caption) + ": " + Utf16ToUtf8(request.text);
}

void CliDialogs::Print(const MessageBoxRequest& request)
{
    if (request.buttons != MsgButtons::Ok)
        return; // questions are printed by Answer
    if (IsSuccessNotice(request))
        m_terminal.Note(Line(request));
    else
        m_terminal.Error(Line(request));
}

MsgResult CliDialogs::Answer(const MessageBoxRequest& request)
{
    // --yes takes precedence over the terminal: the answer is noted and Yes is returned without
    // asking.
    if (m_bAssumeYes)
    {
        m_terminal.Note(Line(request) + " -> Yes (--yes)");
        return MsgResult::Yes;
    }
    // When the terminal cannot ask, the answer is No, and it is printed as an error so the refusal
    // is visible.
    if (m_terminal.CanAsk())
        return m_terminal.AskYes(Line(request)) ? MsgResult::Yes : MsgResult::No;
    m_terminal.Error(Line(request) + " -> No (use --yes to answer Yes)");
    return MsgResult::No;
}

bool CliDialogs::RunFileSettingsDialog(CVarnelFileSettingDlg& dialog)
{
    // Initialising and then browsing fills in the path and the detected format, as pressing Browse
    // would.
    dialog.OnInitDialog();
    dialog.OnBrowse();
    // Detection counts as failed on an empty path, an Unknown selected version, or neither version
    // box ticked.
    m_bDetectionFailed = dialog.m_strPathBox.empty() || m_app.m_nSelectedVersion == SourceFormat::Unknown ||
                         !(dialog.m_bVersion2Checked || dialog.m_bVersion3Checked);
    // The dialog refuses an OK whose page size cannot be; the command line checks its own first.
    if (m_bDetectionFailed || !dialog.OnOK())
    {
        // Set again so that an OK refused by the dialog also reads as failed detection.
        m_bDetectionFailed = true;
        dialog.OnCancel();
        return false;
    }
    return true;
}

} // namespace varnel::cli
