#pragma once
// A complete headless controller for tests: application settings, recorded dialogs, a temporary log
// folder, and helpers that drive Open/preview/save the way a user would and wait for the worker.
#include "process/HeadlessDialogs.h"
#include "platform/Settings.h"
#include "platform/Shell.h"
#include "platform/UiThread.h"
#include "process/CMainFrame.h"

#include <memory>
#include <string>
#include <vector>

namespace varnel::test {

// A fresh empty folder under the system temp folder, removed with the object.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    const std::string& Path() const { return m_strPath; }
    std::string File(const std::string& name) const { return m_strPath + "/" + name; }

private:
    std::string m_strPath;
};

class HeadlessHost
{
public:
    HeadlessHost();
    // Open through the scripted file dialog and wait for the scan to end.
    void OpenAndScan(const std::string& path);
    // Tree item of the object labelled label under category (kItemTables, ...); 0 when none.
    HTREEITEM FindItem(std::intptr_t category, const std::u16string& label) const;
    // Labels under a category, in tree order.
    std::vector<std::u16string> Labels(std::intptr_t category) const;
    // Preview the item and wait; false when the request was refused.
    bool Preview(HTREEITEM item);
    // Tick every object (the whole tree), then save and wait; returns the save's result.
    bool SaveAll();
    bool Save();
    std::vector<std::u16string> LogLines() const; // in the order written
    std::string LogText() const;                  // the same lines, UTF-8, each ended by a newline

    TempDir logDir;
    CVarnelTolvaneProjApp app;
    HeadlessDialogs dialogs;
    DirectUiThread uiThread;
    MemorySettingsStore settings;
    HeadlessShell shell;
    std::unique_ptr<CMainFrame> frame;
};

// Runs SQL statements on a new SQLite 3 database at path (test fixture builder); throws on failure.
// reservedBytes: bytes left unused at the end of every page (usable size = page size - reservedBytes).
void MakeSqlite3Database(const std::string& path, const std::vector<std::string>& statements,
                         int pageSize = 4096, const char* encoding = "UTF-8", int reservedBytes = 0);

} // namespace varnel::test
