#pragma once
// The writer of the repaired database, shared by both engines: the repaired path, the overwrite prompt,
// one guarded connection held for the whole save, the table writer (creates each ticked table, then
// copies its rows: the engine's RecoverTableRows hands them to a prepared INSERT, with the output
// stage at 2 meanwhile) and the schema object writer (ticked indexes, views, triggers). Statements recovered from
// the file run only under the statement guard (GuardedConnection).
#include "engine/GuardedConnection.h"
#include "engine/RepairedDatabase.h"
#include "engine/RecoveredRow.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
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

// The text encoding and header values of the repaired file.
struct RepairedFileFormat
{
    RepairedTextEncoding encoding = RepairedTextEncoding::Utf8;
    std::optional<RepairedHeaderValues> header;
};

// What the two engines' saves differ in; the rest of a save's start is the same for both.
struct RepairedSaveSteps
{
    std::u16string openingLine;             // the save's first log line
    bool confirmBeforeCounting = false;     // ask about an existing repaired file before the rows are counted
    bool progressAtTotalWhenDone = false;   // the bar is set to the total once the writer returns
    // Called once the target may be written: the repaired file's text encoding and header values.
    std::function<RepairedFileFormat()> fileFormat;
};

// A whole save from the engine's CreateRepairedDatabase: the log lines "Creating Database" (as
// steps.openingLine words it) and "Database have total N Entries" (N from the engine's CountEntries),
// the progress range, the prompt before replacing an existing file, then SaveRepairedDatabase. False
// when the user declined, nothing could be written, or the save stopped or failed.
bool RunRepairedSave(EngineHost& host, sqlite_base& engine, const RepairedSaveSteps& steps);

// The total rows of the ticked tables: rowsOf gives those of one table of the schema (by list index).
std::int64_t CountCheckedEntries(EngineHost& host, const sqlite_base& engine,
                                 const std::function<std::int64_t(std::size_t table)>& rowsOf);

} // namespace varnel
