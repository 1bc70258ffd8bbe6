#include "engine/VirtualTableWriter.h"

#include "engine/VirtualTableModules.h"
#include "engine/sql/AsciiCase.h"
#include "engine/sqlite_base.h"
#include "platform/TextConvert.h"
#include "engine/TableDescriptor.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace varnel {

namespace {

constexpr std::u16string_view kBlanks = u" \t\r\n";

// A descriptor's name as the library knows it: without the blanks around it and without its quotes or
// brackets (a doubled quote inside stands for one).
std::string UnquotedName(const std::u16string& written)
{
    const std::size_t begin = written.find_first_not_of(kBlanks);
    if (begin == std::u16string::npos)
        return {};
    std::u16string name = written.substr(begin, written.find_last_not_of(kBlanks) - begin + 1);
    const char16_t open = name.front();
    const char16_t close = open == u'[' ? u']' : open;
    if (name.size() < 2 || std::u16string_view(u"\"'`[").find(open) == std::u16string_view::npos || name.back() != close)
        return Utf16ToUtf8(name);
    std::u16string inner;
    for (std::size_t i = 1; i + 1 < name.size(); ++i)
    {
        inner.push_back(name[i]);
        if (close != u']' && name[i] == close && i + 2 < name.size() && name[i + 1] == close)
            ++i;
    }
    return Utf16ToUtf8(inner);
}

// The last entry of the table lists that holds rows of its own and is named name.
std::optional<std::size_t> TableWithRowsNamed(const sqlite_base& engine, std::string_view name)
{
    for (std::size_t i = engine.m_vTableDescriptors.size(); i-- > 0;)
        if (!engine.IsVirtualTable(i) && EqualsIgnoreCase(UnquotedName(ParseTableDescriptor(engine.m_vTableDescriptors[i]).name), name))
            return i;
    return std::nullopt;
}

// The scan fills the narrow list for a UTF-8 file, the wide one for a UTF-16 file.
std::string StatementOf(const sqlite_base& engine, std::size_t i)
{
    if (i < engine.m_vTableSql.size())
        return engine.m_vTableSql[i];
    if (i < engine.m_vTableSqlW.size())
        return Utf16ToUtf8(engine.m_vTableSqlW[i]);
    return {};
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
    const std::string name = UnquotedName(ParseTableDescriptor(engine.m_vTableDescriptors[i]).name);
    const std::string& module = engine.m_vVirtualTableModules[i];
    const std::u16string table = u"Virtual table " + Utf8ToUtf16(name) + u" (module " + Utf8ToUtf16(module) + u")";
    const std::u16string keptPlain = u"; its shadow tables are kept as plain tables";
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
    if (!connection.CreateVirtualTable(StatementOf(engine, i), name, error))
    {
        host.AppendLogLine(u"Error: " + Utf8ToUtf16(error));
        host.AppendLogLine(table + u" was not re-created: its statement could not be run" + keptPlain);
        return;
    }
    db.CountObject(true);
    host.AppendLogLine(table + u" was re-created");

    const ShadowTableWrites writable(connection);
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
            continue;
        }
        copyRows(shadow, ParseTableDescriptor(engine.m_vTableDescriptors[*source]));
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
        if (n < 0 || static_cast<std::size_t>(n) >= engine.m_vTableDescriptors.size() ||
            !engine.IsVirtualTable(static_cast<std::size_t>(n)))
            continue;
        WriteVirtualTable(host, engine, db, static_cast<std::size_t>(n), copyRows, written);
    }
    return written;
}

} // namespace varnel
