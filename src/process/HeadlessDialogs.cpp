/*
 * Stands in for the platform dialogs where there is no screen: message boxes, open and save file
 * choices and the file settings dialog are answered from scripted queues and policies, and every
 * message is recorded for later checks. One mutex guards all of this state, so scripting and
 * showing may run on different threads. Queued answers are taken first in, first out; an empty
 * queue falls back to a policy or an empty path.
 */
#include "process/HeadlessDialogs.h"

#include "process/CVarnelFileSettingDlg.h"

namespace varnel {

void HeadlessDialogs::SetYesNoPolicy(MsgResult answer)
{
    std::lock_guard lock(m_mutex);
    m_nYesNoPolicy = answer;
}

void HeadlessDialogs::ScriptAnswer(MsgResult answer)
{
    std::lock_guard lock(m_mutex);
    m_vAnswers.push_back(answer);
}

void HeadlessDialogs::ScriptOpenFile(std::string path)
{
    std::lock_guard lock(m_mutex);
    m_vOpenFiles.push_back(std::move(path));
}

void HeadlessDialogs::SetFileDialogAccepts(bool accept)
{
    std::lock_guard lock(m_mutex);
    m_bFileDialogAccepts = accept;
}

void HeadlessDialogs::SetObserver(std::function<void(const MessageBoxRequest&)> observer)
{
    std::lock_guard lock(m_mutex);
    m_observer = std::move(observer);
}

void HeadlessDialogs::SetResponder(std::function<MsgResult(const MessageBoxRequest&)> responder)
{
    std::lock_guard lock(m_mutex);
    m_responder = std::move(responder);
}

// Copies the observer and responder under the lock and calls them only after releasing it, so a
// callback may call back into this object without deadlocking. Only YesNo boxes take a scripted
// answer, then the responder, then the policy; every other box returns Ok.
MsgResult HeadlessDialogs::ShowMessage(const MessageBoxRequest& request)
{
    std::function<void(const MessageBoxRequest&)> observer;
    std::function<MsgResult(const MessageBoxRequest&)> responder;
    MsgResult answer = MsgResult::Ok;
    {
        std::lock_guard lock(m_mutex);
        m_vMessages.push_back(request);
        observer = m_observer;
        responder = m_responder;
        if (request.buttons == MsgButtons::YesNo)
        {
            if (!m_vAnswers.empty())
            {
                answer = m_vAnswers.front();
                m_vAnswers.pop_front();
                responder = nullptr; // a scripted answer wins
            }
            else
                answer = m_nYesNoPolicy;
        }
    }
    if (observer)
        observer(request);
    if (responder && request.buttons == MsgButtons::YesNo)
        answer = responder(request);
    return answer;
}

std::string HeadlessDialogs::ChooseOpenFile()
{
    std::lock_guard lock(m_mutex);
    if (m_vOpenFiles.empty())
        return {};
    std::string path = std::move(m_vOpenFiles.front());
    m_vOpenFiles.pop_front();
    return path;
}

void HeadlessDialogs::ScriptSaveFile(std::string path)
{
    std::lock_guard lock(m_mutex);
    m_vSaveFiles.push_back(std::move(path));
}

// The suggested path is recorded even when no save is scripted, so LastSuggestedSavePath can still
// be checked after the empty path is returned.
std::string HeadlessDialogs::ChooseSaveFile(const std::string& suggestedPath)
{
    std::lock_guard lock(m_mutex);
    m_strSuggestedSavePath = suggestedPath;
    if (m_vSaveFiles.empty())
        return {};
    std::string path = std::move(m_vSaveFiles.front());
    m_vSaveFiles.pop_front();
    return path;
}

std::string HeadlessDialogs::LastSuggestedSavePath() const
{
    std::lock_guard lock(m_mutex);
    return m_strSuggestedSavePath;
}

// Runs the dialog in the order a front end does: init, browse, the scripted edit, then OK. The
// accept flag and the edit are copied under the lock and run outside it. A refusal, or OnOK
// rejecting the page size box, ends in OnCancel and false.
bool HeadlessDialogs::RunFileSettingsDialog(CVarnelFileSettingDlg& dialog)
{
    dialog.OnInitDialog();
    dialog.OnBrowse();
    bool accept = false;
    std::function<void(CVarnelFileSettingDlg&)> edit;
    {
        std::lock_guard lock(m_mutex);
        accept = m_bFileDialogAccepts;
        edit = m_fileSettingsEdit;
    }
    if (edit)
        edit(dialog);
    if (!accept || !dialog.OnOK())
    {
        dialog.OnCancel();
        return false;
    }
    return true;
}

void HeadlessDialogs::SetFileSettingsEdit(std::function<void(CVarnelFileSettingDlg&)> edit)
{
    std::lock_guard lock(m_mutex);
    m_fileSettingsEdit = std::move(edit);
}

std::vector<MessageBoxRequest> HeadlessDialogs::Messages() const
{
    std::lock_guard lock(m_mutex);
    return m_vMessages;
}

bool HeadlessDialogs::Saw(const std::u16string& text) const
{
    std::lock_guard lock(m_mutex);
    for (const auto& m : m_vMessages)
        if (m.text == text)
            return true;
    return false;
}

void HeadlessDialogs::ClearMessages()
{
    std::lock_guard lock(m_mutex);
    m_vMessages.clear();
}

} // namespace varnel
