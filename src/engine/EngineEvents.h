#pragma once
// Everything an engine knows of the world outside it: the source as a SourceLayout value, the events it
// sends while it works (EngineEvents, implemented by the process layer), and the plain values a save
// asks for (options, the ticked objects) or counts into (SaveCounters).
#include "engine/RecoveredRow.h"
#include "platform/AppTitle.h"
#include "platform/Dialogs.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace varnel {

class Reader;

// Where the database lies in the source and how its pages are cut.
struct SourceLayout
{
    Reader* m_pReader = nullptr;     // the source (or an overlay with its log or journal); not owned
    std::uint64_t m_nHeaderOffset = 0; // byte offset of the database header (of the banner, SQLite 2.1)
    std::uint64_t m_nPageSize = 0;
    std::uint64_t m_nPageCount = 0;  // whole pages from the header on
    std::uint64_t m_nUsableSize = 0; // page size less the reserved bytes; 0 until a SQLite 3 scan read them
    int m_nTextEncoding = 0;         // 1 UTF-8, 2 UTF-16le, 3 UTF-16be; 0 until a SQLite 3 scan chose one
};

// What the user chose for this process beyond the layout.
struct EngineOptions
{
    std::u16string m_strSourcePath;
    std::string m_strSourcePathUtf8;
    std::string m_strRepairedPathUtf8;   // where a save writes
    std::u16string m_strCompanionSummary; // what the scan took from a log or journal, for the report
    bool m_bRecoverDeleted = false;       // a save also carves deleted records
    bool m_bFullReport = true;            // the report digests the files and checks the repaired one
    int m_nForcedEncoding = 0;            // text encoding set over the header's (0: the header's)
};

// The objects ticked for a save: per kind, the index of each ticked object in the engine's list of its
// kind, in the order the user sees them.
struct SaveSelection
{
    std::vector<int> m_vTables;
    std::vector<int> m_vIndexes;
    std::vector<int> m_vViews;
    std::vector<int> m_vTriggers;
    bool Empty() const { return m_vTables.empty() && m_vIndexes.empty() && m_vViews.empty() && m_vTriggers.empty(); }
};

// Counters a save advances while it runs; the process reads them live.
struct SaveCounters
{
    std::atomic<std::uint64_t> m_nProgressDone{0}; // progress position over all tables of a save
    std::atomic<std::uint64_t> m_nRowsWritten{0};  // rows stored in the table being written
};

// What the rows decoded now are for, numbered as the settings number it: shown in the records list
// while browsing, or written into the repaired database.
enum class OutputStage : int { Browsing = 0, WritingRepaired = 2 };

class EngineEvents
{
public:
    virtual ~EngineEvents() = default;

    virtual void AppendLogLine(const std::u16string& text) = 0;
    // A damaged place of the source: the page it lies on and the log line that tells of it (logged
    // through AppendLogLine as well). For a process that follows damage as it is met.
    virtual void DamageFound(std::uint64_t page, const std::u16string& line) { (void)page, (void)line; }
    // Modal message box; blocks the calling worker until answered.
    virtual MsgResult ShowMessage(const std::u16string& text, const std::u16string& caption = kAppTitle,
                                  MsgButtons buttons = MsgButtons::Ok, MsgIcon icon = MsgIcon::Information) = 0;
    // A box for text unless this scan, preview or save showed it already (the engine logs it itself).
    virtual void ShowMessageOnce(const std::u16string& text, const std::u16string& caption, MsgIcon icon) = 0;
    virtual void SendProgressRange(std::uint64_t upper) = 0;
    virtual void SendProgressPos(std::uint64_t pos) = 0;
    virtual std::uint64_t ProgressUpper() const = 0;
    virtual bool StopRequested() const = 0;
    // Returns once the user is no longer being asked whether to stop.
    virtual void WaitWhilePaused() const = 0;
    virtual OutputStage CurrentOutputStage() const = 0;
    virtual void SetOutputStage(OutputStage stage) = 0;
    // A row decoded while browsing: shownColumns maps list columns to row values (empty: in order).
    virtual void ShowRecoveredRow(const RecoveredRow& row, const std::vector<int>& shownColumns) = 0;
    virtual EngineOptions Options() const = 0;
    virtual SaveSelection SelectionToSave() const = 0;
    virtual SaveCounters& Counters() = 0;
};

} // namespace varnel
