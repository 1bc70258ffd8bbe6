#pragma once
// The whole headless process on one file, as the fuzz targets, their regression replay and the
// damaged-file tests run it: detection, scan, a preview of every object, save.
#include "support/HeadlessHost.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace varnel::test {

struct RecoverySteps
{
    bool previewEveryObject = true; // every table, index, view and trigger of the tree
    bool save = true;               // tick the whole tree and save next to the source
    bool deleted = false;           // previews and save carve deleted records too
};

// Outcome of one run; faulted when an exception escaped a worker (the controller's last resort).
struct RecoveryOutcome
{
    bool scanned = false; // detection found a format and the scan worker ran
    bool faulted = false;
    bool saved = false;
};

// Runs the file settings dialog's detection on path, as the "..." button does.
void RunDetection(const std::string& path);
// Open (with detection) and scan, then the steps asked; waits for every worker.
RecoveryOutcome RunHeadlessRecovery(HeadlessHost& host, const std::string& path, RecoverySteps steps);

// The fuzz targets' entry points: the input bytes become a file in a fresh temporary folder.
enum class FuzzStage { Detection, Sqlite3Scan, Sqlite3Records, Sqlite2Records };
// Stage by its target name ("detect", "sqlite3_scan", "sqlite3_records", "sqlite2_records").
bool FuzzStageByName(const std::string& name, FuzzStage& stage);
RecoveryOutcome RunFuzzStage(FuzzStage stage, const std::uint8_t* data, std::size_t size);

} // namespace varnel::test
