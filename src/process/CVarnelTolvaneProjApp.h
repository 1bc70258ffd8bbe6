#pragma once
// Application-wide settings: what the file settings dialog detected, the running guard and the records
// list/output state. One object per application, handed to the controller (no globals).
#include "engine/EngineEvents.h"
#include "engine/SourceFormat.h"
#include "platform/AppTitle.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace varnel {

// The running guard of the commands, numbered as the settings number it.
enum class ProcessState : int { Idle = 0, Running = 1 };

class CVarnelTolvaneProjApp
{
public:
    std::string m_strSelectedPath;           // UTF-8 path, '/' separators
    SourceFormat m_nSelectedVersion = SourceFormat::Unknown; // Unknown: not detected
    std::uint64_t m_nSelectedHeaderOffset = 0; // header byte offset + 1 (0: SQLite 2.1 banner at 0)
    std::uint64_t m_nSelectedPageSize = 0;
    std::uint64_t m_nSelectedPageCount = 0;
    bool m_bUtf8 = false;
    bool m_bUtf16 = false;
    // A SQLite 3 text encoding set over the header's (by the command line, or in the dialog when
    // detection failed): 1 UTF-8, 2 UTF-16le, 3 UTF-16be; 0 the header's or the schema texts'.
    int m_nSelectedEncoding = 0;
    // Companion files: paths named on the command line (empty: beside the source), the command line's
    // refusals, and the dialog's check boxes as accepted (both ticked by default).
    std::string m_strWalPath;
    std::string m_strJournalPath;
    bool m_bIgnoreWal = false;
    bool m_bIgnoreJournal = false;
    // A save also carves deleted records into "_deleted" side tables.
    bool m_bRecoverDeleted = false;
    bool m_bUseWal = true;
    bool m_bUseJournal = true;
    // What the command line sets over detection: the format (Unknown: detect), text encoding 1 UTF-8,
    // 2 UTF-16le, 3 UTF-16be (0: detect), page size (0: detect). The dialog turns them into the
    // selected settings.
    SourceFormat m_nForcedFormat = SourceFormat::Unknown;
    int m_nForcedEncoding = 0;
    std::uint32_t m_nForcedPageSize = 0;

    std::atomic<ProcessState> m_nProcessRunning{ProcessState::Idle}; // Running while a scan, preview or save runs
    std::atomic<int> m_nListColumns{0};    // counted columns of the records list
    std::atomic<OutputStage> m_nOutputStage{OutputStage::Browsing};
};

} // namespace varnel
