#pragma once
// SQLite 3 recovery engine: reads the source only through the host's reader, never through a library.
#include "engine/SaveSummary.h"
#include "engine/sqlite_base.h"
#include "engine/v3/PageCensus.h"
#include "engine/v3/PageSource.h"
#include "engine/v3/RowFit.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varnel::v3::carve {
struct CarvedRow;
} // namespace varnel::v3::carve

namespace varnel {

class sqlite_ver3 : public sqlite_base
{
public:
    sqlite_ver3() = default;
    ~sqlite_ver3() override;

    bool CreateRepairedDatabase(std::u16string sourcePath) override;
    void ScanFile(std::u16string sourcePath) override;
    void RecoverTableRecords(std::u16string sourcePath, std::int32_t rootPage, int columnCount,
                             const char16_t* tableName, int pkMarker) override;
    void RecoverTableRows(std::u16string sourcePath, std::int32_t rootPage, int columnCount, const char16_t* tableName,
                          int pkMarker, IRowSink& rows) override;
    std::int64_t CountEntries() override;
    std::u16string MapColumnType(std::u16string type) override;
    bool IsKnownColumnType(std::u16string type) override;
    std::u16string CleanColumnName(std::u16string name) override;
    void WriteRowsOutsideTables(RepairedDatabase& db, const std::set<std::string>& takenNames) override;
    bool HasRowsOutsideTables() const override;

    // ---- scan (header, page headers, schema walk, statement analysis) ----
    // Text encoding the scan read the file with: 1 UTF-8, 2 UTF-16le, 3 UTF-16be (0 before a scan).
    int m_nTextEncoding = 0;
    // Where the pages lie (base offset, page size, usable size, whole pages), fixed by the scan.
    v3::PageGeometry m_pageGeometry;

    // ---- whose rows a tree holds ----
    // Per table, beside the descriptors: its columns as declared, whether its schema record was read
    // intact, and, when the rows of its root page's tree are not its own, the log line telling why
    // (empty: they are its own). Decided once after the scan; preview and save both follow it.
    std::vector<v3::TableShape> m_vTableShapes;
    std::vector<bool> m_vSchemaRecordIntact;
    std::vector<std::u16string> m_vTreeNotOwned;
    // The page each of those lines names (0: none): where the preview and the save report the damage.
    std::vector<std::uint64_t> m_vTreeNotOwnedPage;
    void SetTreeNotOwned(std::size_t table, const std::u16string& line, std::uint64_t page);
    // The root pages the schema gives its indexes (automatic ones included).
    struct IndexRoot
    {
        std::u16string name;
        std::uint32_t rootPage = 0;
        bool intact = false;
    };
    std::vector<IndexRoot> m_vIndexRoots;
    // The shape the rows of table index i must have; one that fits every row when the lists do not
    // describe it. recordOrder as for RowFit.
    v3::RowFit RowFitOf(std::size_t table, const std::vector<int>& recordOrder = {}) const;

    // What every page is, and where the orphaned table leaves go; taken after the scan.
    std::unique_ptr<v3::PageCensus> m_pPageCensus;

    // ---- records, preview and save ----
    // Adds the cells of the table leaf pages reachable from page to m_nRowCount and returns it
    // (bounded walk: each page counted once).
    std::int64_t CountTableRows(std::uint64_t page);
    // The complete CREATE TABLE text of the table with this descriptor name and root page (UTF-8),
    // empty when the lists hold none.
    std::string RecoveredCreateTableText(const std::u16string& tableName, std::int32_t rootPage) const;
    // The same for the table at this index of the lists.
    std::string CreateTableTextAt(std::size_t table) const;
    // Index of the table with this descriptor name and root page in the lists (the last such one).
    std::optional<std::size_t> TableIndexOf(const std::u16string& tableName, std::int32_t rootPage) const;
    // Per declared column of the table, its value's index in a record, -1 for a virtual generated
    // column (not stored); empty when the table has none or columnCount is not its column count.
    std::vector<int> RecordColumnsShown(const std::u16string& tableName, std::int32_t rootPage, int columnCount) const;

    // ---- deleted records (a save that asks for them) ----
    void KeepDeletedRows(GuardedConnection& db, const std::set<std::string>& takenNames,
                         const std::u16string& descriptorName, std::int32_t rootPage,
                         SavedTableSummary& summary) override;
    void KeepUnassignedDeletedRows(GuardedConnection& db, const std::set<std::string>& takenNames) override;
    // The carved rows of tables dropped from the file, each into "<dropped name>_deleted".
    void KeepDroppedTablesRows(GuardedConnection& db, const std::set<std::string>& takenNames);
    // Carves once per save (or once for a preview that shows them); dropped when a save starts.
    struct DeletedRows;
    std::shared_ptr<DeletedRows> m_pDeletedRows;
    // The carved rows of the table at this index of the lists (carving first when not done yet); null
    // when it has none or cannot have any (a virtual table, one without row ids).
    const std::vector<v3::carve::CarvedRow>* CarvedRowsOf(std::size_t table);

    // ---- orphaned leaves taken back ----
    void NoteAdoptedRows(const std::u16string& descriptorName, std::int32_t rootPage,
                         SavedTableSummary& summary) override;
    std::map<std::size_t, OrphanLeafYield> m_mapAdoptedYield; // per table index, from its last walk

    std::u16string m_strOutputPath;
};

} // namespace varnel
