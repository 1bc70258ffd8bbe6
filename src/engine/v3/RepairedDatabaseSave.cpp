/*
 * Counts the rows a repaired save will announce and sets up the repaired file's format. Both are
 * callbacks handed to CountCheckedEntries and RunRepairedSave, the shared routines that run them.
 */
#include "engine/v3/sqlite_ver3.h"

#include "engine/RepairedDatabaseWriter.h"
#include "engine/v3/BigEndian.h"
#include "engine/v3/Sqlite3Format.h"
#include "platform/TextConvert.h"

namespace varnel {

namespace {
constexpr std::size_t kHeaderValuesEnd = sqlite3fmt::kApplicationIdField + 4;
} // namespace

std::int64_t sqlite_ver3::CountEntries()
{
    return CountCheckedEntries(m_host, *this, [this](std::size_t table) -> std::int64_t {
        if (table < m_vTreeNotOwned.size() && !m_vTreeNotOwned[table].empty())
            return 0; // no rows: its root page's tree belongs to another object
        // CountTableRows adds to m_nRowCount instead of starting from zero, so it is cleared
        // before each table or the counts would pile up across tables.
        m_nRowCount = 0;
        return CountTableRows(static_cast<std::uint64_t>(m_schema.tables[table].RootPageArgument()));
    });
}

bool sqlite_ver3::CreateRepairedDatabase(std::u16string)
{
    RepairedSaveSteps steps;
    steps.openingLine = u"Creating Database";
    steps.fileFormat = [this] {
        EngineHost& host = m_host;
        m_strOutputPath = Utf8ToUtf16(host.Options().m_strRepairedPathUtf8);
        // The repaired file keeps the source's text encoding and the header values applications read.
        std::uint8_t header[kHeaderValuesEnd] = {};
        // A missing reader or failed read leaves headerRead false. The format then keeps its
        // default encoding and gets no header values.
        const bool headerRead = host.m_layout.m_pReader &&
                                host.m_layout.m_pReader->ReadAt(host.m_layout.m_nHeaderOffset, header, kHeaderValuesEnd);
        RepairedFileFormat format;
        // With only the UTF-8 flag set, the default encoding stays. With the UTF-16 flag, the
        // header field only picks the byte order. With neither flag, a big-endian header field is
        // the one case that selects UTF-16.
        if (m_bUtf16 || !m_bUtf8)
        {
            const bool bigEndian =
                headerRead && v3::ReadU32(header + sqlite3fmt::kTextEncodingField) == sqlite3fmt::kTextUtf16be;
            if (m_bUtf16 || bigEndian)
                format.encoding = bigEndian ? RepairedTextEncoding::Utf16be : RepairedTextEncoding::Utf16le;
        }
        if (headerRead)
            format.header =
                RepairedHeaderValues{static_cast<std::int32_t>(v3::ReadU32(header + sqlite3fmt::kUserVersionField)),
                                     static_cast<std::int32_t>(v3::ReadU32(header + sqlite3fmt::kApplicationIdField))};
        m_pDeletedRows.reset();
        return format;
    };
    return RunRepairedSave(m_host, *this, steps);
}

} // namespace varnel
