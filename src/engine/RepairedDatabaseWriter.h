#pragma once
// The writer of the repaired database, shared by both engines: the repaired path, the overwrite prompt,
// one guarded connection held for the whole save, the table writer (creates each ticked table, then
// copies its rows: the engine's RecoverTableRecords hands them to a prepared INSERT while the output
// stage is 2) and the schema object writer (ticked indexes, views, triggers). Statements recovered from
// the file run only under the statement guard (GuardedConnection).
#include "engine/GuardedConnection.h"
#include "engine/RecoveredRow.h"
#include "ui/CXHtmlTree.h"

#include <cstdint>
#include <string>

namespace varnel {

class CMainFrame;
class sqlite_base;

// Source folder (up to the last '/' or '\') + "Repaired_" + file name.
std::u16string MakeRepairedPath(const std::u16string& sourcePath);
std::string MakeRepairedPath(const std::string& sourcePathUtf8);

// When the repaired file exists, asks the user before deleting it (with any journal left beside it).
// False when the user declines or the file cannot be deleted; nothing has been written then.
bool ConfirmReplaceRepairedFile(CMainFrame& host, const std::u16string& path, const std::string& pathUtf8);

enum class RepairedTextEncoding { Utf8, Utf16le, Utf16be };

// The repaired database of one save, opened at its first use and closed with the object.
class RepairedDatabase
{
public:
    RepairedDatabase(CMainFrame& host, std::string pathUtf8, RepairedTextEncoding encoding);
    // Opens and configures the database once; a failure is logged once and every later call fails.
    bool EnsureOpen();
    GuardedConnection& Connection() { return m_connection; }
    // Counts an object the save made (true) or could not make (false).
    void CountObject(bool made) { ++(made ? m_nMade : m_nFailed); }
    // True when the save wrote something, or had nothing to write; false when the file could not be
    // opened or no ticked object could be made.
    bool WroteSomething() const { return !m_bTried || (m_bOpen && (m_nMade > 0 || m_nFailed == 0)); }

private:
    CMainFrame& m_host;
    std::string m_strPath;
    RepairedTextEncoding m_nEncoding;
    bool m_bTried = false;
    bool m_bOpen = false;
    std::uint64_t m_nMade = 0;
    std::uint64_t m_nFailed = 0;
    GuardedConnection m_connection;
};

// Table writer: every checked table under tablesItem, in tree order.
void WriteCheckedTables(CMainFrame& host, sqlite_base& engine, RepairedDatabase& db, HTREEITEM tablesItem);
// Schema object writer: every checked index (kind -3), view (-4) or trigger (-5) under categoryItem.
void WriteCheckedSchemaObjects(CMainFrame& host, sqlite_base& engine, RepairedDatabase& db,
                               HTREEITEM categoryItem, std::intptr_t kind);

// The writing part of a save, the same for both engines: the checked tables with their rows, then the
// checked indexes, views and triggers, each category followed by its log line; then the records list is
// emptied and the output stage ends, so that a later preview never writes into the repaired file.
// False when nothing could be written (the failure is logged, never reported as success).
bool WriteCheckedObjects(CMainFrame& host, sqlite_base& engine, RepairedDatabase& db);

} // namespace varnel
