// Output of a SQLite 2.1 recovery: the repaired SQLite 3 database and the entry total of a save.
#include "engine/RepairedDatabaseWriter.h"
#include "engine/v2/sqlite_ver2.h"
#include "platform/TextConvert.h"
#include "process/CMainFrame.h"
#include "process/TableDescriptor.h"

namespace varnel {

std::int64_t sqlite_ver2::CountEntries()
{
    if (!m_pHost)
        return 0;
    const CXHtmlTree& tree = *m_pHost->m_pObjectsTree;
    const HTREEITEM tables = m_pHost->m_hTablesItem;
    if (tables == 0)
        return 0;
    std::int64_t total = 0;
    for (HTREEITEM item : tree.GetChildren(tables))
    {
        if (!tree.GetCheck(item))
            continue;
        const std::intptr_t index = tree.GetItemData(item);
        if (index < 0 || static_cast<std::size_t>(index) >= m_vTableDescriptors.size())
            continue;
        const TableDescriptor d = ParseTableDescriptor(m_vTableDescriptors[static_cast<std::size_t>(index)]);
        total += static_cast<std::int64_t>(CountTableRecords(m_pHost->m_strSourcePath, static_cast<std::uint64_t>(d.rootPage)));
    }
    return total;
}

bool sqlite_ver2::CreateRepairedDatabase(std::u16string)
{
    if (!m_pHost)
        return false;
    CMainFrame& host = *m_pHost;
    host.AppendLogLine(u" Creating Database ");
    const std::string pathUtf8 = host.m_strRepairedPathUtf8.empty() ? MakeRepairedPath(host.m_strSourcePathUtf8)
                                                                     : host.m_strRepairedPathUtf8;
    const std::u16string path = Utf8ToUtf16(pathUtf8);
    if (!ConfirmReplaceRepairedFile(host, path, pathUtf8))
        return false;

    // While set, the row walk skips its per-table count and log line: the writer logs its own.
    m_bWritingRepaired = true;
    const std::int64_t total = CountEntries();
    host.AppendLogLine(u"Database have total " + ToU16(static_cast<long long>(total)) + u" Entries");
    host.SendProgressRange(static_cast<std::uint64_t>(total));
    host.m_nProgressDone = 1;
    bool wrote = false;
    {
        // The rows decode their texts as UTF-8: the repaired file keeps that encoding.
        RepairedDatabase db(host, pathUtf8, RepairedTextEncoding::Utf8);
        wrote = WriteCheckedObjects(host, *this, db);
    }
    m_bWritingRepaired = false;
    host.SendProgressPos(static_cast<std::uint64_t>(total));
    return wrote;
}

} // namespace varnel
