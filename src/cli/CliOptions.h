#pragma once
// What the user asked varnel-recover to do.
#include <string>
#include <vector>

namespace varnel::cli {

struct CliOptions
{
    std::string file;                 // source database file
    bool list = false;                // print the objects tree and stop
    bool hasShow = false;             // preview the object named show and print it
    std::string show;
    std::vector<std::string> tables;  // save only these tables (with every index, view and trigger)
    bool yes = false;                 // answer Yes to every question (e.g. replace the repaired file)
    std::string logDir;               // log folder; empty = the desktop folder
    bool quiet = false;               // stderr: errors only
    std::string output;               // where the repaired database goes; empty = Repaired_<name> beside FILE
};

// Exit codes.
inline constexpr int kExitDone = 0;
// The file could not be opened or detected, the scan found nothing, the run was stopped, or the
// requested output was not written completely.
inline constexpr int kExitNotOpened = 1;
inline constexpr int kExitUsage = 2;

} // namespace varnel::cli
