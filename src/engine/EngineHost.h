#pragma once
// The engine's side of its meeting with the process: the layout of the source, the events interface
// the process implements, and what a save leaves behind. Every part of an engine logs, reports and
// polls Stop through it; a detached host (no events) does nothing.
#include "engine/DamageReport.h"
#include "engine/DamageTally.h"
#include "engine/EngineEvents.h"
#include "engine/SaveSummary.h"

#include <string>

namespace varnel {

// What the last save left: the front ends print it once the save has returned.
struct SaveResult
{
    SaveSummary m_vSummary;
    DamageReport m_report; // digests and the integrity check only with the full report
    std::string m_strError; // why the file could not be written ("... cannot be written: ...")
    bool m_bStopped = false;
    // The writing step ran: m_report is this save's, and the records list is to be emptied.
    bool m_bWriteRan = false;
};

class EngineHost
{
public:
    void Attach(EngineEvents* events, const SourceLayout& layout)
    {
        m_pEvents = events;
        m_layout = layout;
    }
    bool IsAttached() const { return m_pEvents != nullptr; }

    void AppendLogLine(const std::u16string& text);
    // Logs the line that tells of damage on page and sends the damage event; the damage tally of a
    // table being written counts it.
    void ReportDamage(std::uint64_t page, const std::u16string& line);
    MsgResult ShowMessage(const std::u16string& text, const std::u16string& caption = kAppTitle,
                          MsgButtons buttons = MsgButtons::Ok, MsgIcon icon = MsgIcon::Information);
    // A box the first time text comes up in this scan, preview or save; a log line (text + logDetail)
    // every time.
    void ReportOnce(const std::u16string& text, const std::u16string& caption = kAppTitle,
                    MsgIcon icon = MsgIcon::Information, const std::u16string& logDetail = {});
    // The same for damage on page: its line (text + logDetail) goes through ReportDamage.
    void ReportDamageOnce(std::uint64_t page, const std::u16string& text, const std::u16string& logDetail);
    void SendProgressRange(std::uint64_t upper);
    void SendProgressPos(std::uint64_t pos);
    std::uint64_t ProgressUpper() const;
    bool StopRequested() const;
    void WaitWhilePaused() const;
    OutputStage CurrentOutputStage() const;
    void SetOutputStage(OutputStage stage);
    void ShowRecoveredRow(const RecoveredRow& row, const std::vector<int>& shownColumns);
    EngineOptions Options() const;
    SaveSelection SelectionToSave() const;
    SaveCounters& Counters();
    // Forgets what the previous save left, all but its report (a save that never writes keeps it).
    void BeginSave();

    SourceLayout m_layout;
    // Counts pages read and damage met while one table is written.
    DamageTally m_damageTally;
    SaveResult m_saveResult;

private:
    EngineEvents* m_pEvents = nullptr;
    SaveCounters m_detachedCounters;
};

} // namespace varnel
