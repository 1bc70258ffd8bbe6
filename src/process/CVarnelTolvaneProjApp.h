#pragma once
// Application-wide settings: what the file settings dialog detected, the running guard and the records
// list/output state. One object per application, handed to the controller (no globals).
#include "platform/AppTitle.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace varnel {

class CVarnelTolvaneProjApp
{
public:
    std::string m_strSelectedPath;           // UTF-8 path, '/' separators
    int m_nSelectedVersion = 0;              // 0 not detected, 1 SQLite 2.1, 2 SQLite 3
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
    // What the command line sets over detection: format 2 or 3 (0: detect), text encoding 1 UTF-8,
    // 2 UTF-16le, 3 UTF-16be (0: detect), page size (0: detect). The dialog turns them into the
    // selected settings.
    int m_nForcedFormat = 0;
    int m_nForcedEncoding = 0;
    std::uint32_t m_nForcedPageSize = 0;

    std::atomic<int> m_nProcessRunning{0}; // 1 while a scan, preview or save runs
    std::atomic<int> m_nListColumns{0};    // counted columns of the records list
    std::atomic<int> m_nOutputStage{0};    // 2 while the repaired database is written
};

} // namespace varnel
