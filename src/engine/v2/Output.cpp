// Output of a SQLite 2.1 recovery: the repaired SQLite 3 database and the entry total of a save.
#include "engine/v2/sqlite_ver2.h"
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

bool sqlite_ver2::CreateRepairedDatabase(std::u16string) { return false; }

} // namespace varnel
