/*
 * Builds the test controller and the SQLite fixture files it opens. A TempDir comes from mkdtemp
 * and is deleted recursively with the object. A HeadlessHost owns a CMainFrame wired to recorded
 * dialogs, a direct UI thread, in-memory settings and a shell, and writes its log under its own
 * TempDir. Each driver method takes the steps a user would take, then blocks on WaitForWorker, so
 * the tree, the log and the save result are settled before a test reads them.
 */
#include "support/HeadlessHost.h"

#include "platform/TextConvert.h"

#include <filesystem>
#include <fstream>
#include <sqlite3.h>
#include <stdexcept>
#include <unistd.h>

namespace varnel::test {

TempDir::TempDir()
{
    // mkdtemp rewrites the trailing XXXXXX in place, so the pattern has to sit in a writable
    // buffer; the non-const data() of std::string gives one.
    std::string pattern = (std::filesystem::temp_directory_path() / "varnel_test_XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_strPath = pattern;
}

TempDir::~TempDir()
{
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(m_strPath, ec);
}

HeadlessHost::HeadlessHost()
{
    // Members are built in declaration order, and logDir is declared before frame, so Path() is
    // ready here; frame is also destroyed before the services it is handed.
    frame = std::make_unique<CMainFrame>(app, PlatformServices{dialogs, uiThread, settings, shell, logDir.Path()});
    frame->CreateLogFile();
}

void HeadlessHost::OpenAndScan(const std::string& path)
{
    // The scripted answer is queued first, because OnOpen asks the dialogs for the file to open.
    dialogs.ScriptOpenFile(path);
    frame->OnOpen();
    frame->WaitForWorker();
}

std::vector<std::u16string> HeadlessHost::Labels(std::intptr_t category) const
{
    std::vector<std::u16string> labels;
    const CXHtmlTree& tree = *frame->m_pObjectsTree;
    const HTREEITEM root = tree.GetRootItem();
    // Each root child whose item data equals category is searched, so labels from several matching
    // categories would all be appended in tree order.
    for (HTREEITEM cat : tree.GetChildren(root))
        if (tree.GetItemData(cat) == category)
            for (HTREEITEM item : tree.GetChildren(cat))
                labels.push_back(tree.GetItemText(item));
    return labels;
}

HTREEITEM HeadlessHost::FindItem(std::intptr_t category, const std::u16string& label) const
{
    const CXHtmlTree& tree = *frame->m_pObjectsTree;
    for (HTREEITEM cat : tree.GetChildren(tree.GetRootItem()))
        if (tree.GetItemData(cat) == category)
            for (HTREEITEM item : tree.GetChildren(cat))
                if (tree.GetItemText(item) == label)
                    return item;
    // Zero stands for "no item" in every lookup and in the tests' ASSERT_NE checks.
    return 0;
}

bool HeadlessHost::Preview(HTREEITEM item)
{
    // WaitForWorker runs even when the preview was refused, so the call never returns while a
    // worker is running.
    const bool started = frame->OnTreeItemPreview(item);
    frame->WaitForWorker();
    return started;
}

bool HeadlessHost::SaveAll()
{
    CXHtmlTree& tree = *frame->m_pObjectsTree;
    const HTREEITEM root = tree.GetRootItem();
    // With no root there is nothing to tick, and Save runs on whatever is checked.
    if (root)
        tree.SetCheck(root, true);
    return Save();
}

bool HeadlessHost::Save()
{
    // A refused save starts no worker, so there is nothing to wait for.
    if (!frame->OnSave())
        return false;
    frame->WaitForWorker();
    // OnSave only reports that the save started; the outcome is known only after the worker ends.
    return frame->LastSaveResult();
}

std::vector<std::u16string> HeadlessHost::LogLines() const
{
    // The log list inserts each process's lines from row 0; a single process reads in order.
    return frame->m_pLogList->Lines();
}

std::string HeadlessHost::LogText() const
{
    std::string text;
    for (const std::u16string& line : LogLines())
        text += Utf16ToUtf8(line) + "\n";
    return text;
}

void MakeSqlite3Database(const std::string& path, const std::vector<std::string>& statements, int pageSize,
                         const char* encoding, int reservedBytes)
{
    // Removes any file left from an earlier run, so sqlite3_open creates a new database; a path
    // that does not exist is not an error here.
    std::filesystem::remove(path);
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        throw std::runtime_error("cannot create " + path);
    auto exec = [&](const std::string& sql) {
        char* err = nullptr;
        // On failure the lambda frees SQLite's message, closes the handle and throws with at most
        // 200 characters of the statement, so no handle outlives the exception.
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK)
        {
            std::string msg = err ? err : "?";
            sqlite3_free(err);
            sqlite3_close(db);
            throw std::runtime_error(sql.substr(0, 200) + ": " + msg);
        }
    };
    // The page size and encoding only take effect before the first page is written, so they come
    // before every caller statement.
    exec("PRAGMA page_size=" + std::to_string(pageSize));
    exec(std::string("PRAGMA encoding='") + encoding + "'");
    exec("PRAGMA journal_mode=DELETE");
    exec("PRAGMA synchronous=OFF"); // a fixture needs no disk syncs: one per statement costs seconds
    if (reservedBytes > 0)
    {
        // Only an empty database takes a new reserve: set it, then write the first page.
        sqlite3_file_control(db, "main", SQLITE_FCNTL_RESERVE_BYTES, &reservedBytes);
        // VACUUM rewrites the database, which writes the first page with the reserve just set.
        exec("VACUUM");
    }
    for (const std::string& s : statements)
        exec(s);
    // Closing flushes the journal-less result, so the file is complete once the function returns.
    sqlite3_close(db);
}

} // namespace varnel::test
