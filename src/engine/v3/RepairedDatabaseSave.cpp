#include "engine/v3/sqlite_ver3.h"

#include "engine/RepairedDatabaseWriter.h"
#include "engine/v3/BigEndian.h"
#include "engine/v3/Sqlite3Format.h"
#include "platform/TextConvert.h"

#include <sqlite3.h>

namespace varnel {

namespace {
constexpr std::size_t kHeaderValuesEnd = sqlite3fmt::kApplicationIdField + 4;
} // namespace

std::int64_t sqlite_ver3::CountEntries()
{
    if (!m_host.IsAttached())
        return 0;
    std::int64_t total = 0;
    for (const int n : m_host.SelectionToSave().m_vTables)
    {
        if (n < 0 || static_cast<std::size_t>(n) >= m_schema.tables.size())
            continue;
        const auto table = static_cast<std::size_t>(n);
        if (table < m_vTreeNotOwned.size() && !m_vTreeNotOwned[table].empty())
            continue; // no rows: its root page's tree belongs to another object
        m_nRowCount = 0;
        total += CountTableRows(static_cast<std::uint64_t>(m_schema.tables[table].RootPageArgument()));
    }
    return total;
}

bool sqlite_ver3::CreateRepairedDatabase(std::u16string)
{
    if (!m_host.IsAttached())
        return false;
    EngineHost& host = m_host;
    host.BeginSave();
    host.AppendLogLine(u"Creating Database");
    host.Counters().m_nProgressDone = 0;
    const std::int64_t total = CountEntries();
    host.Counters().m_nProgressDone = static_cast<std::uint64_t>(total);
    host.AppendLogLine(u"Database have total " + ToU16(static_cast<long long>(total)) + u" Entries");
    host.SendProgressRange(static_cast<std::uint64_t>(total));
    host.Counters().m_nProgressDone = 1;

    const std::string pathUtf8 = host.Options().m_strRepairedPathUtf8;
    m_strOutputPath = Utf8ToUtf16(pathUtf8);
    if (!ConfirmReplaceRepairedFile(host, m_strOutputPath, pathUtf8))
        return false;

    // The repaired file keeps the source's text encoding and the header values applications read.
    std::uint8_t header[kHeaderValuesEnd] = {};
    const bool headerRead = host.m_layout.m_pReader && host.m_layout.m_pReader->ReadAt(host.m_layout.m_nHeaderOffset, header, kHeaderValuesEnd);
    RepairedTextEncoding encoding = RepairedTextEncoding::Utf8;
    if (m_bUtf16 || !m_bUtf8)
    {
        const bool bigEndian =
            headerRead && v3::ReadU32(header + sqlite3fmt::kTextEncodingField) == sqlite3fmt::kTextUtf16be;
        if (m_bUtf16 || bigEndian)
            encoding = bigEndian ? RepairedTextEncoding::Utf16be : RepairedTextEncoding::Utf16le;
    }
    std::optional<RepairedHeaderValues> values;
    if (headerRead)
        values = RepairedHeaderValues{static_cast<std::int32_t>(v3::ReadU32(header + sqlite3fmt::kUserVersionField)),
                                      static_cast<std::int32_t>(v3::ReadU32(header + sqlite3fmt::kApplicationIdField))};
    m_pDeletedRows.reset();
    return SaveRepairedDatabase(host, *this, pathUtf8, encoding, values);
}

} // namespace varnel
