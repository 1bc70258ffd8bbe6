#pragma once
// What the user asked varnel-recover to do.
#include <cstdint>
#include <string>
#include <vector>

namespace varnel::cli {

struct CliOptions
{
    std::string file;                 // source database file
    bool list = false;                // print the objects tree and stop
    bool pages = false;               // print the page census and stop
    bool hasShow = false;             // preview the object named show and print it
    std::string show;
    std::vector<std::string> tables;  // save only these tables (with every index, view and trigger)
    bool yes = false;                 // answer Yes to every question (e.g. replace the repaired file)
    std::string logDir;               // log folder; empty = the desktop folder
    bool quiet = false;               // stderr: errors only
    std::string output;               // where the repaired database goes; empty = Repaired_<name> beside FILE
    std::string reportFile;           // the damage report as JSON (with digests and the integrity check)
    std::string walPath;              // write-ahead log to read; empty = FILE-wal if it exists
    std::string journalPath;          // rollback journal to read; empty = FILE-journal if it exists
    bool noWal = false;               // read the main file without its write-ahead log
    bool noJournal = false;           // read the main file without its rollback journal
    bool deleted = false;             // also carve deleted records into "_deleted" side tables
    // Over detection: the format (2 or 3), the text encoding and the page size; 0 / empty: detect.
    int format = 0;
    std::string encoding;             // utf-8, utf-16le or utf-16be
    std::uint32_t pageSize = 0;
    // Exports, written instead of the repaired database.
    std::string csvDir;               // one CSV file per table into this folder
    std::string sqlFile;              // an SQL script into this file; "-" = standard output
    bool HasExport() const { return !csvDir.empty() || !sqlFile.empty(); }
    bool SqlToStdout() const { return sqlFile == kStandardOutput; }
    static constexpr const char* kStandardOutput = "-";
};

// Exit codes.
inline constexpr int kExitDone = 0;
// The file could not be opened or detected, the scan found nothing, the run was stopped, or the
// requested output was not written completely.
inline constexpr int kExitNotOpened = 1;
inline constexpr int kExitUsage = 2;

} // namespace varnel::cli
