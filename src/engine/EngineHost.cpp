/*
 * Forwards each engine call to the attached EngineEvents. When none is attached it does nothing,
 * or returns a neutral value: Cancel, zero, false, Browsing, empty options and selection, or
 * counters of its own. ReportDamage is the one call that fans out three ways: to the log, to the
 * damage event and to the damage tally.
 */
#include "engine/EngineHost.h"

namespace varnel {

void EngineHost::AppendLogLine(const std::u16string& text)
{
    if (!m_pEvents)
        return;
    m_pEvents->AppendLogLine(text);
}

void EngineHost::ReportDamage(std::uint64_t page, const std::u16string& line)
{
    // A detached host does not feed the tally either, so no damage is counted without events.
    if (!m_pEvents)
        return;
    m_pEvents->AppendLogLine(line);
    m_pEvents->DamageFound(page, line);
    m_damageTally.NoteDamage(page, line);
}

MsgResult EngineHost::ShowMessage(const std::u16string& text, const std::u16string& caption, MsgButtons buttons,
                                  MsgIcon icon)
{
    // With no process to ask, a message counts as answered with Cancel.
    return m_pEvents ? m_pEvents->ShowMessage(text, caption, buttons, icon) : MsgResult::Cancel;
}

void EngineHost::ReportOnce(const std::u16string& text, const std::u16string& caption, MsgIcon icon,
                            const std::u16string& logDetail)
{
    if (!m_pEvents)
        return;
    // Whether the box appears is the process's decision; the log line is written every time, with
    // logDetail added to the log line but not to the box.
    m_pEvents->ShowMessageOnce(text, caption, icon);
    AppendLogLine(text + logDetail);
}

void EngineHost::ReportDamageOnce(std::uint64_t page, const std::u16string& text, const std::u16string& logDetail)
{
    if (!m_pEvents)
        return;
    m_pEvents->ShowMessageOnce(text, kAppTitle, MsgIcon::Information);
    // The box always carries the app title and the information icon. The log line goes through
    // ReportDamage, so the tally of the table being written counts it.
    ReportDamage(page, text + logDetail);
}

void EngineHost::SendProgressRange(std::uint64_t upper)
{
    if (m_pEvents)
        m_pEvents->SendProgressRange(upper);
}

void EngineHost::SendProgressPos(std::uint64_t pos)
{
    if (m_pEvents)
        m_pEvents->SendProgressPos(pos);
}

std::uint64_t EngineHost::ProgressUpper() const { return m_pEvents ? m_pEvents->ProgressUpper() : 0; }

bool EngineHost::StopRequested() const { return m_pEvents && m_pEvents->StopRequested(); }

void EngineHost::WaitWhilePaused() const
{
    if (m_pEvents)
        m_pEvents->WaitWhilePaused();
}

OutputStage EngineHost::CurrentOutputStage() const
{
    return m_pEvents ? m_pEvents->CurrentOutputStage() : OutputStage::Browsing;
}

void EngineHost::SetOutputStage(OutputStage stage)
{
    if (m_pEvents)
        m_pEvents->SetOutputStage(stage);
}

void EngineHost::ShowRecoveredRow(const RecoveredRow& row, const std::vector<int>& shownColumns)
{
    if (m_pEvents)
        m_pEvents->ShowRecoveredRow(row, shownColumns);
}

EngineOptions EngineHost::Options() const { return m_pEvents ? m_pEvents->Options() : EngineOptions{}; }

SaveSelection EngineHost::SelectionToSave() const { return m_pEvents ? m_pEvents->SelectionToSave() : SaveSelection{}; }

// The host's own counters give a detached caller a reference to advance.
SaveCounters& EngineHost::Counters() { return m_pEvents ? m_pEvents->Counters() : m_detachedCounters; }

// m_report is left untouched, so a save that never writes keeps the last report; m_bWriteRan being
// false marks it as not this save's.
void EngineHost::BeginSave()
{
    m_saveResult.m_vSummary.clear();
    m_saveResult.m_strError.clear();
    m_saveResult.m_bStopped = false;
    m_saveResult.m_bWriteRan = false;
}

} // namespace varnel
