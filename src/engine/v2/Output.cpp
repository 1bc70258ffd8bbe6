// Output of a SQLite 2.1 recovery: the repaired SQLite 3 database and the entry total of a save.
#include "engine/RepairedDatabaseWriter.h"
#include "engine/v2/sqlite_ver2.h"
#include "platform/TextConvert.h"

namespace varnel {

std::int64_t sqlite_ver2::CountEntries()
{
    if (!m_host.IsAttached())
        return 0;
    const std::u16string sourcePath = m_host.Options().m_strSourcePath;
    std::int64_t total = 0;
    for (const int index : m_host.SelectionToSave().m_vTables)
    {
        if (index < 0 || static_cast<std::size_t>(index) >= m_schema.tables.size())
            continue;
        const RecoveredTable& table = m_schema.tables[static_cast<std::size_t>(index)];
        total += static_cast<std::int64_t>(
            CountTableRecords(sourcePath, static_cast<std::uint64_t>(table.RootPageArgument())));
    }
    return total;
}

bool sqlite_ver2::CreateRepairedDatabase(std::u16string)
{
    if (!m_host.IsAttached())
        return false;
    EngineHost& host = m_host;
    host.BeginSave();
    host.AppendLogLine(u" Creating Database ");
    const std::string pathUtf8 = host.Options().m_strRepairedPathUtf8;
    const std::u16string path = Utf8ToUtf16(pathUtf8);
    if (!ConfirmReplaceRepairedFile(host, path, pathUtf8))
        return false;

    // While set, the row walk skips its per-table count and log line: the writer logs its own.
    m_bWritingRepaired = true;
    const std::int64_t total = CountEntries();
    host.AppendLogLine(u"Database have total " + ToU16(static_cast<long long>(total)) + u" Entries");
    host.SendProgressRange(static_cast<std::uint64_t>(total));
    host.Counters().m_nProgressDone = 1;
    // The rows decode their texts as UTF-8: the repaired file keeps that encoding.
    const bool wrote = SaveRepairedDatabase(host, *this, pathUtf8, RepairedTextEncoding::Utf8, std::nullopt);
    m_bWritingRepaired = false;
    host.SendProgressPos(static_cast<std::uint64_t>(total));
    return wrote;
}

} // namespace varnel
