#pragma once
// The writer of the repaired database, shared by both engines: the repaired path, the overwrite prompt,
// one guarded connection held for the whole save, the table writer (creates each ticked table, then
// copies its rows: the engine's RecoverTableRows hands them to a prepared INSERT, with the output
// stage at 2 meanwhile) and the schema object writer (ticked indexes, views, triggers). Statements recovered from
// the file run only under the statement guard (GuardedConnection).
#include "engine/GuardedConnection.h"
#include "engine/RepairedDatabase.h"
#include "engine/RecoveredRow.h"

#include <cstdint>
#include <string>
#include <vector>

namespace varnel {

class EngineHost;
class sqlite_base;

enum class SchemaObjectKind { Index, View, Trigger };

// Table writer: every ticked table (entries of the engine's table lists), in the order given.
void WriteCheckedTables(EngineHost& host, sqlite_base& engine, RepairedDatabase& db, const std::vector<int>& tables);
// Schema object writer: every ticked index, view or trigger (entries of the engine's list of kind).
void WriteCheckedSchemaObjects(EngineHost& host, sqlite_base& engine, RepairedDatabase& db,
                               const std::vector<int>& objects, SchemaObjectKind kind);

// The writing part of a save, the same for both engines: the checked tables with their rows, then the
// checked indexes, views and triggers, each category followed by its log line; then the output stage
// ends, so that a later preview never writes into the repaired file (the process empties the records
// list once the save returns).
// False when nothing could be written (the failure is logged, never reported as success).
bool WriteCheckedObjects(EngineHost& host, sqlite_base& engine, RepairedDatabase& db);

// A whole save after the user agreed to write target: the ticked objects go into a temporary file that
// replaces target only when complete. A stopped or failed save removes it and keeps an earlier target;
// false then, with the reason in the log (and "stopped" said when the user stopped it).
bool SaveRepairedDatabase(EngineHost& host, sqlite_base& engine, const std::string& targetUtf8,
                          RepairedTextEncoding encoding, std::optional<RepairedHeaderValues> header);

} // namespace varnel
