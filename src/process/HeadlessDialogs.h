#pragma once
// Dialogs service without a display: every message box is recorded (tests assert on the record) and
// answered from a script of answers, else from a policy; file choices come from a script of paths. It
// drives the file settings dialog's logic itself, so it lives beside that logic in process/.
#include "platform/Dialogs.h"

#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace varnel {

class HeadlessDialogs : public IDialogs
{
public:
    // Answer given to a Yes/No box when no scripted answer is left.
    void SetYesNoPolicy(MsgResult answer);
    // Answers used first, in order, for Yes/No boxes.
    void ScriptAnswer(MsgResult answer);
    // Paths returned by ChooseOpenFile, in order; when none is left the dialog is cancelled.
    void ScriptOpenFile(std::string path);
    // Paths returned by ChooseSaveFile, in order; when none is left the dialog is cancelled.
    void ScriptSaveFile(std::string path);
    // Whether RunFileSettingsDialog ends with OK (after browsing to the next scripted path).
    void SetFileDialogAccepts(bool accept);
    // What the user does in the file settings dialog between browsing and OK (set the fields left
    // editable by a failed detection). An OK the dialog refuses ends it as Cancel does.
    void SetFileSettingsEdit(std::function<void(CVarnelFileSettingDlg&)> edit);
    // Called for every box after it is recorded (the CLI prints it); may decide the answer itself.
    void SetObserver(std::function<void(const MessageBoxRequest&)> observer);
    void SetResponder(std::function<MsgResult(const MessageBoxRequest&)> responder);

    MsgResult ShowMessage(const MessageBoxRequest& request) override;
    std::string ChooseOpenFile() override;
    std::string ChooseSaveFile(const std::string& suggestedPath) override;
    // The path the last save dialog offered.
    std::string LastSuggestedSavePath() const;
    bool RunFileSettingsDialog(CVarnelFileSettingDlg& dialog) override;

    std::vector<MessageBoxRequest> Messages() const;
    // True when a box with exactly this text was shown.
    bool Saw(const std::u16string& text) const;
    void ClearMessages();

private:
    mutable std::mutex m_mutex;
    std::vector<MessageBoxRequest> m_vMessages;
    std::deque<MsgResult> m_vAnswers;
    std::deque<std::string> m_vOpenFiles;
    std::deque<std::string> m_vSaveFiles;
    std::string m_strSuggestedSavePath;
    MsgResult m_nYesNoPolicy = MsgResult::No;
    bool m_bFileDialogAccepts = true;
    std::function<void(CVarnelFileSettingDlg&)> m_fileSettingsEdit;
    std::function<void(const MessageBoxRequest&)> m_observer;
    std::function<MsgResult(const MessageBoxRequest&)> m_responder;
};

} // namespace varnel
