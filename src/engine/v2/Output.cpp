// Output of a SQLite 2.1 recovery: the repaired SQLite 3 database and the entry total of a save.
#include "engine/RepairedDatabaseWriter.h"
#include "engine/v2/sqlite_ver2.h"

namespace varnel {

std::int64_t sqlite_ver2::CountEntries()
{
    const std::u16string sourcePath = m_host.IsAttached() ? m_host.Options().m_strSourcePath : std::u16string();
    return CountCheckedEntries(m_host, *this, [&](std::size_t table) {
        const std::uint64_t root = static_cast<std::uint64_t>(m_schema.tables[table].RootPageArgument());
        return static_cast<std::int64_t>(CountTableRecords(sourcePath, root));
    });
}

bool sqlite_ver2::CreateRepairedDatabase(std::u16string)
{
    RepairedSaveSteps steps;
    steps.openingLine = u" Creating Database ";
    steps.confirmBeforeCounting = true;
    steps.progressAtTotalWhenDone = true;
    // The rows decode their texts as UTF-8: the repaired file keeps that encoding.
    steps.fileFormat = [] { return RepairedFileFormat{RepairedTextEncoding::Utf8, std::nullopt}; };
    return RunRepairedSave(m_host, *this, steps);
}

} // namespace varnel
