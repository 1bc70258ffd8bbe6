/*
 * Re-creates the ticked virtual tables whose module is built in and moves the recovered rows of
 * their shadow tables into them. WriteCheckedVirtualTables drops indices that are out of range or
 * not virtual, then calls WriteVirtualTable for each remaining one. WriteVirtualTable logs and
 * returns early when the module is unknown or the CREATE fails. Otherwise, with shadow tables
 * writable for the rest of the call, it empties each shadow table the connection reports and hands
 * it to copyRows with the last ordinary recovered table of the same name. The indices of the
 * recovered tables copied this way form the returned set.
 */
#include "engine/VirtualTableWriter.h"

#include "engine/VirtualTableModules.h"
#include "engine/sql/AsciiCase.h"
#include "engine/sqlite_base.h"
#include "platform/TextConvert.h"
#include "engine/SideTables.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace varnel {

namespace {

// The last entry of the table lists that holds rows of its own and is named name.
std::optional<std::size_t> TableWithRowsNamed(const sqlite_base& engine, std::string_view name)
{
    const std::vector<RecoveredTable>& tables = engine.m_schema.tables;
    // Walking from the end means the last match wins: if entries 3 and 7 are both named t_node, 7
    // is returned. Virtual entries are skipped because only ordinary tables hold the rows of a
    // shadow table.
    for (std::size_t i = tables.size(); i-- > 0;)
        if (!tables[i].IsVirtual() && EqualsIgnoreCase(UnquotedName(tables[i].TrimmedName()), name))
            return i;
    return std::nullopt;
}

// Shadow tables are read-only to plain statements; only the replacement of their rows lifts that.
class ShadowTableWrites
{
public:
    explicit ShadowTableWrites(GuardedConnection& connection) : m_connection(connection)
    {
        m_connection.SetShadowTablesWritable(true);
    }
    ~ShadowTableWrites() { m_connection.SetShadowTablesWritable(false); }
    ShadowTableWrites(const ShadowTableWrites&) = delete;
    ShadowTableWrites& operator=(const ShadowTableWrites&) = delete;

private:
    GuardedConnection& m_connection;
};

void WriteVirtualTable(EngineHost& host, const sqlite_base& engine, RepairedDatabase& db, std::size_t i,
                       const TableRowCopy& copyRows, std::set<std::size_t>& written)
{
    const RecoveredTable& virtualTable = engine.m_schema.tables[i];
    const std::string name = UnquotedName(virtualTable.TrimmedName());
    const std::string& module = virtualTable.module;
    const std::u16string table = u"Virtual table " + Utf8ToUtf16(name) + u" (module " + Utf8ToUtf16(module) + u")";
    const std::u16string keptPlain = u"; its shadow tables are kept as plain tables";
    // This check comes before the stage change and EnsureOpen, so a table with an unsupported
    // module never opens the repaired database.
    if (!IsBuiltinVirtualTableModule(module))
    {
        host.AppendLogLine(table + u" was not re-created: its module is not available" + keptPlain);
        return;
    }
    host.SetOutputStage(OutputStage::WritingRepaired);
    if (!db.EnsureOpen())
        return;
    GuardedConnection& connection = db.Connection();
    std::string error;
    if (!connection.CreateVirtualTable(virtualTable.statement, name, error))
    {
        host.AppendLogLine(u"Error: " + Utf8ToUtf16(error));
        host.AppendLogLine(table + u" was not re-created: its statement could not be run" + keptPlain);
        return;
    }
    db.CountObject(true);
    host.AppendLogLine(table + u" was re-created");

    // Held for the whole loop, so every DELETE and copy below can write to shadow tables. Its
    // destructor makes them read-only again on each exit, including the return on a stop request.
    const ShadowTableWrites writable(connection);
    // The names come from the connection after the CREATE, so they are the shadow tables this
    // table actually got.
    for (const std::string& shadow : connection.ShadowTablesOf(name))
    {
        if (host.StopRequested())
            return;
        const std::optional<std::size_t> source = TableWithRowsNamed(engine, shadow);
        if (!source)
        {
            host.AppendLogLine(u"Shadow table " + Utf8ToUtf16(shadow) +
                               u" was not found in the file: it keeps the rows its virtual table made");
            continue;
        }
        // The creation's own rows (an empty root node, a version record) give way to the recovered ones.
        if (!connection.ExecTrusted("DELETE FROM main." + QuoteIdentifier(shadow), error))
        {
            host.AppendLogLine(u"Error: " + Utf8ToUtf16(error));
            // After a failed DELETE the recovered table is neither copied nor added to written,
            // and the next shadow table is tried.
            continue;
        }
        copyRows(shadow, engine.m_schema.tables[*source]);
        // Because written is a set, two shadows that resolve to the same source entry record it
        // once.
        written.insert(*source);
    }
}

} // namespace

std::set<std::size_t> WriteCheckedVirtualTables(EngineHost& host, sqlite_base& engine, RepairedDatabase& db,
                                                const std::vector<int>& tables, const TableRowCopy& copyRows)
{
    std::set<std::size_t> written;
    for (const int n : tables)
    {
        // Negative or out-of-range indices and entries that are not virtual are skipped without a
        // log line.
        if (n < 0 || static_cast<std::size_t>(n) >= engine.m_schema.tables.size() ||
            !engine.m_schema.tables[static_cast<std::size_t>(n)].IsVirtual())
            continue;
        WriteVirtualTable(host, engine, db, static_cast<std::size_t>(n), copyRows, written);
    }
    return written;
}

} // namespace varnel
