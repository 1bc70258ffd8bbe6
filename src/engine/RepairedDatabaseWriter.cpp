#include "engine/RepairedDatabaseWriter.h"

#include "engine/SequenceTable.h"
#include "engine/SideTables.h"
#include "engine/TableRowWriter.h"
#include "engine/VirtualTableWriter.h"
#include "engine/sqlite_base.h"
#include "platform/TextConvert.h"

#include <filesystem>
#include <sqlite3.h>

namespace varnel {

namespace {

constexpr char kStatementEnd[] = ");";
constexpr char kWithoutRowidEnd[] = ") WITHOUT ROWID;";
constexpr char kViewEnd[] = ";";

void LogError(EngineHost& host, const std::string& message) { host.AppendLogLine(u"Error: " + Utf8ToUtf16(message)); }

// A table's name as SQL: kept as written when quoted, else quoted (a bare word may be a keyword).
std::string TableNameAsSql(const std::string& written)
{
    if (!written.empty() && std::string_view("\"'`[").find(written.front()) != std::string_view::npos)
        return written;
    return QuoteIdentifier(written);
}

// A table whose recovered CREATE statement cannot run (a damaged text) still gets its rows: it is made
// from its column list with the same name and columns, the row id column kept, and no declared types,
// so that every value is stored exactly as read.
bool CreateTableFromColumnList(EngineHost& host, RepairedDatabase& db, const RecoveredTable& table)
{
    std::string sql = "CREATE TABLE " + TableNameAsSql(table.TrimmedName()) + "(";
    for (std::size_t i = 0; i < table.columns.size(); ++i)
    {
        const RecoveredColumn& column = table.columns[i];
        sql += (i ? ", " : "") + TableNameAsSql(TrimmedBlanks(column.name)) +
               (column.rowidAlias ? " INTEGER PRIMARY KEY" : "");
    }
    sql += ")";
    std::string error;
    if (table.columns.empty() ||
        !db.Connection().ExecRecovered(sql, RecoveredStatementKind::CreateTable, error))
    {
        if (!error.empty())
            LogError(host, error);
        return false;
    }
    host.AppendLogLine(u"Table " + Utf8ToUtf16(table.TrimmedName()) + u" was created from its column list without types: " +
                       u"its recovered statement could not be run");
    return true;
}

// Runs the engine's walk of one table with its rows going to sink.
void RecoverRowsInto(EngineHost& host, sqlite_base& engine, const RecoveredTable& table, int recordColumns,
                     IRowSink& sink)
{
    host.SetOutputStage(OutputStage::WritingRepaired);
    engine.RecoverTableRows(host.Options().m_strSourcePath, table.RootPageArgument(), recordColumns,
                            Utf8ToUtf16(table.name).c_str(), table.PkMarker(), sink);
}

// Logs and returns the row count of the table's tree ("Table t contain N rows").
std::uint64_t LogRowCount(EngineHost& host, sqlite_base& engine, const RecoveredTable& table)
{
    engine.m_nRowCount = 0;
    const std::int64_t keptProgress = engine.m_nPreviewProgress;
    engine.m_nPreviewProgress = 0;
    const std::uint64_t counted =
        engine.CountTableRecords(host.Options().m_strSourcePath, static_cast<std::uint64_t>(table.RootPageArgument()));
    engine.m_nPreviewProgress = keptProgress;
    host.AppendLogLine(u"Table " + Utf8ToUtf16(table.name) + u" contain " + ToU16(static_cast<unsigned long long>(counted)) +
                       u" rows");
    return counted;
}

// Copies the rows of one created table. createdName is the table as the repaired database knows it.
void CopyTableRows(EngineHost& host, sqlite_base& engine, RepairedDatabase& db, const TakenNames& taken,
                   const RecoveredTable& table, SavedTableSummary& summary)
{
    GuardedConnection& connection = db.Connection();
    const std::string& createdName = summary.name;
    // The record holds every column but the virtual generated ones; INSERT names the plain ones.
    int recordColumns = 0;
    std::vector<int> recordIndex;
    std::vector<std::string> columnNames;
    std::string columnList;
    for (const TableColumn& c : ReadTableColumns(connection, createdName))
    {
        if (c.hidden == kHiddenVirtualGenerated)
            continue;
        if (c.hidden == 0)
        {
            columnList += (recordIndex.empty() ? "" : ",") + QuoteIdentifier(c.name);
            recordIndex.push_back(recordColumns);
            columnNames.push_back(c.name);
        }
        ++recordColumns;
    }

    LogRowCount(host, engine, table);
    if (recordIndex.empty())
    {
        LogError(host, "no columns of table " + createdName + " could be read back");
        return;
    }
    RefusedRowKeeper refused(connection, taken, createdName, columnNames);
    TableRowWriter writer(host, connection, "main." + QuoteIdentifier(createdName) + "(" + columnList + ")",
                          std::move(recordIndex));
    std::string error;
    if (!writer.Prepare(error))
    {
        LogError(host, error);
        return;
    }
    writer.KeepRefusedRowsIn(&refused);
    writer.StreamLargeValuesInto(createdName, columnNames);
    RecoverRowsInto(host, engine, table, recordColumns, writer);
    writer.Finish();
    summary.inserted = writer.InsertedRows();
    summary.keptAside = refused.KeptRows();
    summary.lost = refused.LostRows();
    summary.sideTable = refused.SideTable();
}

// Log lines of the rows a table did not take.
void LogRowsNotInserted(EngineHost& host, const SavedTableSummary& summary)
{
    const std::u16string table = Utf8ToUtf16(summary.name);
    if (summary.keptAside > 0)
        host.AppendLogLine(ToU16(static_cast<unsigned long long>(summary.keptAside)) + u" Rows of table " + table +
                           u" refused by it and kept aside in table " + Utf8ToUtf16(summary.sideTable));
    if (summary.lost > 0)
        host.AppendLogLine(u"Error: " + ToU16(static_cast<unsigned long long>(summary.lost)) + u" Rows of table " +
                           table + u" refused by it could not be kept aside and are lost");
}

// Names of every table of the source, as a side table must not take them.
TakenNames SourceTableNames(const sqlite_base& engine)
{
    TakenNames names;
    for (const RecoveredTable& table : engine.m_schema.tables)
        names.insert(NameKey(UnquotedName(table.TrimmedName())));
    return names;
}

// Copies the rows of a created table, then logs and records what went where (nothing once stopped: the
// save then keeps none of what it wrote).
void CopyTableRowsWithTotal(EngineHost& host, sqlite_base& engine, RepairedDatabase& db, const TakenNames& taken,
                            const std::string& createdName, const RecoveredTable& table)
{
    SavedTableSummary summary;
    summary.name = createdName;
    summary.created = true;
    host.Counters().m_nRowsWritten = 0;
    host.m_damageTally.Begin();
    CopyTableRows(host, engine, db, taken, table, summary);
    TallyResult tally = host.m_damageTally.End();
    if (host.StopRequested())
        return;
    summary.rowsDecoded = summary.inserted + summary.keptAside + summary.lost;
    summary.pagesRead = tally.pagesRead;
    summary.pagesDamaged = tally.pagesDamaged;
    summary.damage = std::move(tally.reasons);
    summary.damageLeftOut = tally.reasonsLeftOut;
    host.AppendLogLine(u"Total " + ToU16(static_cast<unsigned long long>(summary.inserted)) +
                       u" Rows inserted in table successfully");
    LogRowsNotInserted(host, summary);
    const std::u16string name = Utf8ToUtf16(table.name);
    engine.NoteAdoptedRows(name, table.RootPageArgument(), summary);
    engine.KeepDeletedRows(db.Connection(), taken, name, table.RootPageArgument(), summary);
    host.m_saveResult.m_vSummary.push_back(std::move(summary));
}

} // namespace

void WriteCheckedTables(EngineHost& host, sqlite_base& engine, RepairedDatabase& db, const std::vector<int>& tables)
{
    const TakenNames taken = SourceTableNames(engine);
    // Virtual tables first: the shadow tables they fill are then known and not written again below.
    const std::set<std::size_t> shadowTables =
        WriteCheckedVirtualTables(host, engine, db, tables, [&](const std::string& created, const RecoveredTable& t) {
            CopyTableRowsWithTotal(host, engine, db, taken, created, t);
        });
    SequenceRows sequence;
    for (const int n : tables)
    {
        if (host.StopRequested())
            return;
        if (n < 0 || static_cast<std::size_t>(n) >= engine.m_schema.tables.size())
            continue;
        const auto i = static_cast<std::size_t>(n);
        const RecoveredTable& table = engine.m_schema.tables[i];
        if (table.IsVirtual() || shadowTables.count(i) != 0)
            continue;
        host.SetOutputStage(OutputStage::WritingRepaired);
        if (!db.EnsureOpen())
            continue;
        std::string error;
        if (IsSequenceTable(Utf8ToUtf16(table.name)))
        {
            // The library makes sqlite_sequence itself with the first AUTOINCREMENT table; its recovered
            // values are merged into that one once every table is written.
            LogRowCount(host, engine, table);
            RecoverRowsInto(host, engine, table, 2, sequence);
            continue;
        }
        // The recovered text ends with the column list: a table without row ids gets its option back.
        if (!db.Connection().ExecRecovered(table.statement + (table.withoutRowid ? kWithoutRowidEnd : kStatementEnd),
                                           RecoveredStatementKind::CreateTable, error))
        {
            LogError(host, error);
            if (!CreateTableFromColumnList(host, db, table))
            {
                db.CountObject(false);
                SavedTableSummary failed;
                failed.name = table.TrimmedName();
                host.m_saveResult.m_vSummary.push_back(std::move(failed));
                continue;
            }
        }
        db.CountObject(true);
        CopyTableRowsWithTotal(host, engine, db, taken, db.Connection().LastCreatedTable(), table);
    }
    if (!sequence.Rows().empty() && db.EnsureOpen())
        MergeSequenceValues(db.Connection(), sequence, [&host](const std::u16string& line) { host.AppendLogLine(line); });
    if (!host.StopRequested())
        engine.WriteRowsOutsideTables(db, taken);
    if (host.Options().m_bRecoverDeleted && db.EnsureOpen())
        engine.KeepUnassignedDeletedRows(db.Connection(), taken);
}

void WriteCheckedSchemaObjects(EngineHost& host, sqlite_base& engine, RepairedDatabase& db,
                               const std::vector<int>& objects, SchemaObjectKind kind)
{
    for (const int n : objects)
    {
        std::string text;
        RecoveredStatementKind statementKind = RecoveredStatementKind::CreateIndex;
        const RecoveredSchema& schema = engine.m_schema;
        const auto i = static_cast<std::size_t>(n);
        bool found = false;
        if (kind == SchemaObjectKind::Index)
        {
            found = n >= 0 && i < schema.indexes.size();
            if (found)
                text = schema.indexes[i].statement;
            text += kStatementEnd;
        }
        else
        {
            const bool view = kind == SchemaObjectKind::View;
            found = n >= 0 && i < (view ? schema.views.size() : schema.triggers.size());
            if (found)
                text = view ? schema.views[i].statement : schema.triggers[i].statement;
            // The first letter is often the damaged one: CREATE is the only word that can stand there.
            if (!text.empty())
                text[0] = 'C';
            if (view)
                text += kViewEnd;
            statementKind = view ? RecoveredStatementKind::CreateView : RecoveredStatementKind::CreateTrigger;
        }
        if (!found)
            continue;
        host.SetOutputStage(OutputStage::WritingRepaired);
        if (db.EnsureOpen())
        {
            std::string error;
            const bool made = db.Connection().ExecRecovered(text, statementKind, error);
            if (!made)
                LogError(host, error);
            db.CountObject(made);
        }
        host.SendProgressPos(host.Counters().m_nProgressDone.fetch_add(1));
    }
}

bool WriteCheckedObjects(EngineHost& host, sqlite_base& engine, RepairedDatabase& db)
{
    host.m_saveResult.m_vSummary.clear();
    host.m_saveResult.m_bWriteRan = true; // the records list is emptied once the save returns
    WriteCheckedTables(host, engine, db, host.SelectionToSave().m_vTables);
    if (host.StopRequested())
    {
        // A stopped save keeps nothing: no object more, no line that would call it done.
        host.SetOutputStage(OutputStage::Browsing);
        return false;
    }
    const bool open = db.WroteSomething() || db.EnsureOpen();
    if (open)
        host.AppendLogLine(u"Database Table created successfully");
    WriteCheckedSchemaObjects(host, engine, db, host.SelectionToSave().m_vIndexes, SchemaObjectKind::Index);
    if (open)
        host.AppendLogLine(u"Database Index schema created successfully");
    WriteCheckedSchemaObjects(host, engine, db, host.SelectionToSave().m_vViews, SchemaObjectKind::View);
    if (open)
        host.AppendLogLine(u"Database views created successfully");
    // Triggers come last, after every row is in: none of them fires during the copy.
    WriteCheckedSchemaObjects(host, engine, db, host.SelectionToSave().m_vTriggers, SchemaObjectKind::Trigger);
    const bool wrote = db.WroteSomething();
    if (open && wrote)
        host.AppendLogLine(u"Database Triggers created successfully");
    else
        LogError(host, "nothing could be written to the repaired database");
    host.SetOutputStage(OutputStage::Browsing);
    return wrote;
}

namespace {

// The report of a save that ran to its end: logged as a summary table, kept for the front ends.
void FinishReport(EngineHost& host, DamageReport& report, const std::string& output)
{
    report.output = output;
    report.tables = host.m_saveResult.m_vSummary;
    if (host.Options().m_bFullReport)
    {
        if (!output.empty())
            report.integrityCheck = IntegrityCheckOf(output);
        DigestAgain(report.digests);
    }
    for (const std::u16string& line : ReportLogLines(report))
        host.AppendLogLine(line);
}

} // namespace

bool SaveRepairedDatabase(EngineHost& host, sqlite_base& engine, const std::string& targetUtf8,
                          RepairedTextEncoding encoding, std::optional<RepairedHeaderValues> header)
{
    DamageReport& report = host.m_saveResult.m_report;
    report = DamageReport{};
    report.source = host.Options().m_strSourcePathUtf8;
    report.companions = Utf16ToUtf8(host.Options().m_strCompanionSummary);
    if (host.Options().m_bFullReport)
        report.digests = DigestSourceFiles(host.Options().m_strSourcePathUtf8);
    RepairedDatabase db(host, targetUtf8, encoding, header);
    const bool wrote = WriteCheckedObjects(host, engine, db);
    if (host.StopRequested())
    {
        report.stopped = true;
        // The earlier repaired database (if any) stays; the partial one goes with db.
        host.m_saveResult.m_bStopped = true;
        host.AppendLogLine(u"The save was stopped: the repaired database was not written");
        host.ShowMessage(u"The save was stopped: the repaired database was not written.");
        return false;
    }
    if (!wrote)
        return false;
    if (!db.Opened())
        return true; // nothing was ticked: nothing to write
    const bool complete = db.Complete();
    FinishReport(host, report, complete ? targetUtf8 : std::string());
    return complete;
}

std::int64_t CountCheckedEntries(EngineHost& host, const sqlite_base& engine,
                                 const std::function<std::int64_t(std::size_t table)>& rowsOf)
{
    if (!host.IsAttached())
        return 0;
    std::int64_t total = 0;
    for (const int n : host.SelectionToSave().m_vTables)
        if (n >= 0 && static_cast<std::size_t>(n) < engine.m_schema.tables.size())
            total += rowsOf(static_cast<std::size_t>(n));
    return total;
}

bool RunRepairedSave(EngineHost& host, sqlite_base& engine, const RepairedSaveSteps& steps)
{
    if (!host.IsAttached())
        return false;
    host.BeginSave();
    host.AppendLogLine(steps.openingLine);
    const std::string pathUtf8 = host.Options().m_strRepairedPathUtf8;
    const std::u16string path = Utf8ToUtf16(pathUtf8);
    if (steps.confirmBeforeCounting && !ConfirmReplaceRepairedFile(host, path, pathUtf8))
        return false;
    const std::int64_t total = engine.CountEntries();
    host.AppendLogLine(u"Database have total " + ToU16(static_cast<long long>(total)) + u" Entries");
    host.SendProgressRange(static_cast<std::uint64_t>(total));
    host.Counters().m_nProgressDone = 1;
    if (!steps.confirmBeforeCounting && !ConfirmReplaceRepairedFile(host, path, pathUtf8))
        return false;
    const RepairedFileFormat format = steps.fileFormat ? steps.fileFormat() : RepairedFileFormat{};
    // While set, a row walk skips its per-table count and log line: the writer logs its own.
    engine.m_bWritingRepaired = true;
    const bool wrote = SaveRepairedDatabase(host, engine, pathUtf8, format.encoding, format.header);
    engine.m_bWritingRepaired = false;
    if (steps.progressAtTotalWhenDone)
        host.SendProgressPos(static_cast<std::uint64_t>(total));
    return wrote;
}

} // namespace varnel
