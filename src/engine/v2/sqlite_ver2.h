#pragma once
// SQLite 2.1 recovery engine: reads the source only through the layout's reader, never through a library.
#include "engine/sqlite_base.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace varnel {

namespace v2 {
class Sqlite2Pages;
}

class sqlite_ver2 : public sqlite_base
{
public:
    sqlite_ver2() = default;
    ~sqlite_ver2() override = default;

    bool CreateRepairedDatabase(std::u16string sourcePath) override;
    void ScanFile(std::u16string sourcePath) override;
    void RecoverTableRecords(std::u16string sourcePath, std::int32_t rootPage, int columnCount,
                             const char16_t* tableName, int pkMarker) override;
    void RecoverTableRows(std::u16string sourcePath, std::int32_t rootPage, int columnCount, const char16_t* tableName,
                          int pkMarker, IRowSink& rows) override;
    std::int64_t CountEntries() override;
    std::u16string MapColumnType(std::u16string type) override;
    bool IsKnownColumnType(std::u16string type) override;
    std::uint64_t CountTableRecords(std::u16string sourcePath, std::uint64_t rootPage) override;
    std::u16string CleanColumnName(std::u16string name) override;

    // Per schema statement recognised, in order: the root page of a table or index, 0 for the others.
    std::vector<std::uint32_t> m_vRootPages;

private:
    // The file's pages counted from the banner (the layout's header offset), or null without a reader.
    std::unique_ptr<v2::Sqlite2Pages> OpenPages() const;
    void LogDamage(std::uint64_t page, const std::u16string& text);

    // ---- scan ----
    void ReadSchemaRecord(std::string_view record, std::size_t dataSize);
    void AddTable(std::string_view statement, std::uint32_t rootPage);
    void AddIndex(std::string_view statement, bool unique);
};

} // namespace varnel
