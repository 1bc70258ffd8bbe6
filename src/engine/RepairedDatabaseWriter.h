#pragma once
// The writer of the repaired database, shared by both engines: the repaired path, the overwrite prompt,
// one guarded connection held for the whole save, the table writer (creates each ticked table, then
// copies its rows: the engine's RecoverTableRecords hands them to a prepared INSERT while the output
// stage is 2) and the schema object writer (ticked indexes, views, triggers). Statements recovered from
// the file run only under the statement guard (GuardedConnection).
#include "engine/GuardedConnection.h"
#include "engine/RepairedDatabase.h"
#include "engine/RecoveredRow.h"
#include "ui/CXHtmlTree.h"

#include <cstdint>
#include <string>

namespace varnel {

class CMainFrame;
class sqlite_base;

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

// A whole save after the user agreed to write target: the ticked objects go into a temporary file that
// replaces target only when complete. A stopped or failed save removes it and keeps an earlier target;
// false then, with the reason in the log (and "stopped" said when the user stopped it).
bool SaveRepairedDatabase(CMainFrame& host, sqlite_base& engine, const std::string& targetUtf8,
                          RepairedTextEncoding encoding, std::optional<RepairedHeaderValues> header);

} // namespace varnel
