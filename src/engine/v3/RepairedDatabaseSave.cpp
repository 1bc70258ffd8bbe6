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

    m_strOutputPath = MakeRepairedPath(host.m_strSourcePath);
    const std::string pathUtf8 = MakeRepairedPath(host.m_strSourcePathUtf8);
    if (!ConfirmReplaceRepairedFile(host, m_strOutputPath, pathUtf8))
        return false;

    // The repaired file keeps the source's text encoding.
    RepairedTextEncoding encoding = RepairedTextEncoding::Utf8;
    if (m_bUtf16 || !m_bUtf8)
    {
        std::uint8_t field[4] = {};
        const bool read = host.m_pReader &&
                          host.m_pReader->ReadAt(host.m_nHeaderOffset + v3::kHeaderTextEncodingOffset, field, 4);
        const bool bigEndian = read && field[3] == kHeaderTextUtf16be && field[0] == 0 && field[1] == 0 && field[2] == 0;
        if (m_bUtf16 || bigEndian)
            encoding = bigEndian ? RepairedTextEncoding::Utf16be : RepairedTextEncoding::Utf16le;
    }
    {
        RepairedDatabase db(host, pathUtf8, encoding);
        m_pOutputDb = db.Connection().Handle();
        WriteCheckedObjects(host, *this, db);
        m_pOutputDb = nullptr;
    }
    return true;
}

} // namespace varnel
