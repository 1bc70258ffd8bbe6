#pragma once
// One run of varnel-recover: a headless controller opens the file (detection + scan) and then lists,
// shows or saves as the options say.
#include "cli/CliOptions.h"

namespace varnel::cli {

// Returns the exit code.
int RunRecover(const CliOptions& options);

} // namespace varnel::cli
