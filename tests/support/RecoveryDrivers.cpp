/*
 * Runs one file either through detection alone or through open, scan and the optional preview and
 * save steps, and maps fuzz target names to stages. A worker fault is found afterwards by
 * searching the recorded message boxes for the controller's fault text. RunFuzzStage first writes
 * the input bytes into a fresh TempDir. Each stage past detection then gets its own HeadlessHost,
 * so runs share no state.
 */
#include "support/RecoveryDrivers.h"

#include "process/CVarnelFileSettingDlg.h"
#include "support/FileBytes.h"

namespace varnel::test {

namespace {

const std::u16string kWorkerFault = u"The running process stopped after an unexpected error: ";

bool SawWorkerFault(const HeadlessDialogs& dialogs)
{
    for (const MessageBoxRequest& m : dialogs.Messages())
        if (m.text.rfind(kWorkerFault, 0) == 0)
            return true;
    return false;
}

void PreviewEveryObject(HeadlessHost& host)
{
    for (std::intptr_t category : {kItemTables, kItemIndexes, kItemViews, kItemTriggers})
    {
        // Each Preview waits for its worker before the next item is asked, so previews never
        // overlap.
        const CXHtmlTree& tree = *host.frame->m_pObjectsTree;
        for (HTREEITEM cat : tree.GetChildren(tree.GetRootItem()))
            if (tree.GetItemData(cat) == category)
                for (HTREEITEM item : tree.GetChildren(cat))
                    host.Preview(item);
    }
}

} // namespace

void RunDetection(const std::string& path)
{
    CVarnelTolvaneProjApp app;
    HeadlessDialogs dialogs;
    // Detection needs only the settings dialog: it is initialised, pointed at the file and
    // confirmed, in the order the user would act, with no main frame.
    CVarnelFileSettingDlg dialog(app, dialogs);
    dialog.OnInitDialog();
    dialog.BrowseTo(path);
    dialog.OnOK();
}

RecoveryOutcome RunHeadlessRecovery(HeadlessHost& host, const std::string& path, RecoverySteps steps)
{
    RecoveryOutcome outcome;
    // Set before the open so that every later preview and save worker reads it.
    host.app.m_bRecoverDeleted = steps.deleted;
    host.OpenAndScan(path);
    // A null engine means detection found no format; preview and save are then skipped and saved
    // stays false.
    outcome.scanned = host.frame->m_pEngine != nullptr;
    if (outcome.scanned && steps.previewEveryObject)
        PreviewEveryObject(host);
    if (outcome.scanned && steps.save)
        outcome.saved = host.SaveAll();
    // Checked whatever the scan gave, since a fault can come from the scan itself.
    outcome.faulted = SawWorkerFault(host.dialogs);
    return outcome;
}

bool FuzzStageByName(const std::string& name, FuzzStage& stage)
{
    static const std::pair<const char*, FuzzStage> kStages[] = {
        {"detect", FuzzStage::Detection},
        {"sqlite3_scan", FuzzStage::Sqlite3Scan},
        {"sqlite3_records", FuzzStage::Sqlite3Records},
        {"sqlite2_records", FuzzStage::Sqlite2Records},
    };
    for (const auto& [stageName, value] : kStages)
        if (name == stageName)
        {
            stage = value;
            return true;
        }
    return false;
}

RecoveryOutcome RunFuzzStage(FuzzStage stage, const std::uint8_t* data, std::size_t size)
{
    TempDir dir;
    const std::string path = dir.File("input.db");
    WriteFileBytes(path, std::string(reinterpret_cast<const char*>(data), size));
    if (stage == FuzzStage::Detection)
    {
        RunDetection(path);
        // Detection yields the default outcome, with all three flags false.
        return {};
    }
    HeadlessHost host;
    // Traced: Sqlite3Scan gives steps {false, false, false}, Sqlite3Records gives {true, true,
    // true}, and Sqlite2Records previews and saves without deleted records.
    const bool scanOnly = stage == FuzzStage::Sqlite3Scan;
    // The records stage carves deleted rows as well: free space is where hostile bytes hide best.
    return RunHeadlessRecovery(host, path, {!scanOnly, !scanOnly, stage == FuzzStage::Sqlite3Records});
}

} // namespace varnel::test
