#pragma once
// The files SQLite keeps beside a database: a write-ahead log ("FILE-wal") holding the newest committed
// transactions until a checkpoint, and a hot rollback journal ("FILE-journal") holding the original
// pages of a transaction a crash left half-written. Finds them (or takes the paths given), reads them
// and wraps the source reader so that every decoder sees the state SQLite itself would show: the
// journal's pages put back first, then the log's committed pages on top. Nothing is ever written.
#include "reader/Reader.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace varnel {

struct CompanionChoice
{
    bool useWal = true;
    bool useJournal = true;
    std::string walPath;     // empty: the source path + "-wal"
    std::string journalPath; // empty: the source path + "-journal"
};

struct CompanionReport
{
    bool walFound = false;             // a log with a valid header
    std::uint64_t walTransactions = 0; // committed transactions in it
    bool walApplied = false;
    std::uint64_t walPagesTaken = 0;   // pages the consistent state reads from the log
    bool journalHot = false;
    std::uint64_t journalPagesPutBack = 0;
    bool journalApplied = false;
    std::uint32_t pageSize = 0;          // page size of the consistent state when a companion is applied
    std::vector<std::u16string> logLines; // what was found, used and ignored, and why
    std::u16string summary;               // one line; empty when no log or journal was found

    // Texts of the file selection dialog; empty when there is nothing to tell.
    std::u16string WalNotice() const;
    std::u16string JournalNotice() const;
};

// source reads sourcePath, whose database header stands at headerOffset (0-based). Returns source
// itself when no companion applies, else the overlay that shows the consistent state.
std::unique_ptr<Reader> OpenConsistentState(std::unique_ptr<Reader> source, const std::string& sourcePath,
                                            std::uint64_t headerOffset, const CompanionChoice& choice,
                                            CompanionReport& report);

// SQLite 2.1 files keep a journal of another format: one beside the source is only named. Empty when
// there is none.
std::u16string Sqlite2JournalNote(const std::string& sourcePath, const std::string& journalPath);

} // namespace varnel
