#include "engine/v3/sqlite_ver3.h"

#include "engine/RepairedDatabaseWriter.h"
#include "engine/v3/PageSource.h"
#include "platform/TextConvert.h"
#include "process/CMainFrame.h"
#include "process/TableDescriptor.h"

#include <sqlite3.h>

namespace varnel {

namespace {
constexpr std::uint32_t kHeaderTextUtf16be = 3;
constexpr std::size_t kUserVersionOffset = 60;
constexpr std::size_t kApplicationIdOffset = 68;
constexpr std::size_t kHeaderValuesEnd = 72;
} // namespace

std::int64_t sqlite_ver3::CountEntries()
{
    if (!m_pHost)
        return 0;
    CXHtmlTree& tree = *m_pHost->m_pObjectsTree;
    const HTREEITEM tables = tree.GetChildItem(tree.GetRootItem());
    std::int64_t total = 0;
    if (!tables)
        return 0;
    for (HTREEITEM item : tree.GetChildren(tables))
    {
        if (!tree.GetCheck(item))
            continue;
        const std::intptr_t n = tree.GetItemData(item);
        if (n < 0 || static_cast<std::size_t>(n) >= m_vTableDescriptors.size())
            continue;
        const auto table = static_cast<std::size_t>(n);
        if (table < m_vTreeNotOwned.size() && !m_vTreeNotOwned[table].empty())
            continue; // no rows: its root page's tree belongs to another object
        m_nRowCount = 0;
        const TableDescriptor d = ParseTableDescriptor(m_vTableDescriptors[static_cast<std::size_t>(n)]);
        total += CountTableRows(static_cast<std::uint64_t>(static_cast<std::uint32_t>(d.rootPage)));
    }
    return total;
}

bool sqlite_ver3::CreateRepairedDatabase(std::u16string)
{
    if (!m_pHost)
        return false;
    CMainFrame& host = *m_pHost;
    host.AppendLogLine(u"Creating Database");
    host.m_nProgressDone = 0;
    const std::int64_t total = CountEntries();
    host.m_nProgressDone = static_cast<std::uint64_t>(total);
    host.AppendLogLine(u"Database have total " + ToU16(static_cast<long long>(total)) + u" Entries");
    host.SendProgressRange(static_cast<std::uint64_t>(total));
    host.m_nProgressDone = 1;

    const std::string pathUtf8 = host.RepairedPathUtf8();
    m_strOutputPath = Utf8ToUtf16(pathUtf8);
    if (!ConfirmReplaceRepairedFile(host, m_strOutputPath, pathUtf8))
        return false;

    // The repaired file keeps the source's text encoding and the header values applications read.
    std::uint8_t header[kHeaderValuesEnd] = {};
    const bool headerRead = host.m_pReader && host.m_pReader->ReadAt(host.m_nHeaderOffset, header, kHeaderValuesEnd);
    RepairedTextEncoding encoding = RepairedTextEncoding::Utf8;
    if (m_bUtf16 || !m_bUtf8)
    {
        const std::uint8_t* field = header + v3::kHeaderTextEncodingOffset;
        const bool bigEndian = headerRead && field[3] == kHeaderTextUtf16be && field[0] == 0 && field[1] == 0 && field[2] == 0;
        if (m_bUtf16 || bigEndian)
            encoding = bigEndian ? RepairedTextEncoding::Utf16be : RepairedTextEncoding::Utf16le;
    }
    std::optional<RepairedHeaderValues> values;
    if (headerRead)
        values = RepairedHeaderValues{static_cast<std::int32_t>(ReadBe32(header + kUserVersionOffset)),
                                      static_cast<std::int32_t>(ReadBe32(header + kApplicationIdOffset))};
    m_pOutputDb = nullptr;
    m_pDeletedRows.reset();
    return SaveRepairedDatabase(host, *this, pathUtf8, encoding, values);
}

} // namespace varnel
