#include "engine/sqlite_base.h"

namespace varnel {

bool sqlite_base::CreateRepairedDatabase(std::u16string) { return true; }
void sqlite_base::ScanFile(std::u16string) {}
void sqlite_base::RecoverTableRecords(std::u16string, std::int32_t, int, const char16_t*, int) {}
std::int64_t sqlite_base::CountEntries() { return 0; }
std::u16string sqlite_base::MapColumnType(std::u16string) { return {}; }
bool sqlite_base::IsKnownColumnType(std::u16string) { return true; }
void sqlite_base::RecoverTableRecordsDao(std::u16string, std::int32_t, int, const char16_t*, int) {}
std::uint64_t sqlite_base::CountTableRecords(std::u16string, std::uint64_t) { return 0; }
std::u16string sqlite_base::CleanColumnName(std::u16string) { return {}; }

void sqlite_base::EmitRow(const RecoveredRow& row)
{
    // The list keeps the typed values (packed); its texts are made when they are shown. It holds
    // blobs whole (the cell viewer shows their bytes).
    if (HasLargeValue(row))
    {
        RecoveredRow whole = row;
        ReadLargeValues(whole);
        m_host.ShowRecoveredRow(whole, m_vShownRecordColumns);
        return;
    }
    m_host.ShowRecoveredRow(row, m_vShownRecordColumns);
}

void sqlite_base::ClearRecoveredObjects()
{
    m_vBtreeHeaders.clear();
    m_schema.Clear();
    m_vCurrentTypes.clear();
}

} // namespace varnel
