#pragma once
// varnel-recover --csv DIR / --sql FILE: the save runs as usual, but into a temporary database that the
// exports then read, so that they hold exactly the rows a save keeps (side tables included). The
// temporary database is deleted afterwards; no repaired database is left beside the source.
#include "cli/CliOptions.h"
#include "cli/Terminal.h"

#include <functional>

namespace varnel {
class CMainFrame;
}

namespace varnel::cli {

// What an export borrows from the recovery run.
struct RecoverySteps
{
    // Ticks the objects the options name; false when a named table does not exist (already reported).
    std::function<bool()> tickObjects;
    // Waits for the running worker; true when the user stopped it.
    std::function<bool()> waitForWorker;
};

// Returns the exit code: 0 when every export was written completely.
int RunExport(CMainFrame& frame, Terminal& terminal, const CliOptions& options, const RecoverySteps& steps);

} // namespace varnel::cli
