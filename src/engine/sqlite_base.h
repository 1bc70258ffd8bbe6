#pragma once
// The common interface of the two recovery engines and the typed schema in which a scan leaves what it
// found (RecoveredSchemaLists.h makes the lists the rest of the program names from it).
// Operations are declared in the fixed slot order the rest of the program relies on.
#include "engine/BtreePageHeader.h"
#include "engine/EngineHost.h"
#include "engine/RecoveredRow.h"
#include "engine/RecoveredSchema.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace varnel {

class GuardedConnection;
struct SavedTableSummary;
class RepairedDatabase;

class sqlite_base
{
public:
    sqlite_base() = default;
    sqlite_base(const sqlite_base&) = delete;
    sqlite_base& operator=(const sqlite_base&) = delete;

    // slot 0
    virtual ~sqlite_base() = default;
    // slot 1: writes the ticked objects into "Repaired_" + file name; false when the user declined
    // to replace an existing repaired file (or nothing could be written).
    virtual bool CreateRepairedDatabase(std::u16string sourcePath);
    // slot 2: header checks, schema walk and statement analysis; fills the lists and the objects tree.
    virtual void ScanFile(std::u16string sourcePath);
    // slot 3: decodes the rows of the table rooted at rootPage into the records view (and, while the
    // repaired database is written, into it). pkMarker: 0 = none, else the INTEGER PRIMARY KEY
    // column's index + 10. columnCount and pkMarker are plain ints so wide tables work.
    virtual void RecoverTableRecords(std::u16string sourcePath, std::int32_t rootPage, int columnCount,
                                     const char16_t* tableName, int pkMarker);
    // slot 4: total rows of the ticked tables.
    virtual std::int64_t CountEntries();
    // slot 5
    virtual std::u16string MapColumnType(std::u16string type);
    // slot 6
    virtual bool IsKnownColumnType(std::u16string type);
    // slot 7: desktop-database output; not part of any save.
    virtual void RecoverTableRecordsDao(std::u16string sourcePath, std::int32_t rootPage, int columnCount,
                                        const char16_t* tableName, int pkMarker);
    // slot 8
    virtual std::uint64_t CountTableRecords(std::u16string sourcePath, std::uint64_t rootPage);
    // slot 9
    virtual std::u16string CleanColumnName(std::u16string name);
    // slot 10: while a save asked for deleted records, the rows carved for one written table go into
    // its "_deleted" side table; summary gets their count. No-op for an engine that carves none.
    virtual void KeepDeletedRows(GuardedConnection&, const std::set<std::string>& /*takenNames*/,
                                 const std::u16string& /*descriptorName*/, std::int32_t /*rootPage*/,
                                 SavedTableSummary&) {}
    // slot 11: after every table, the carved rows whose table could not be told.
    virtual void KeepUnassignedDeletedRows(GuardedConnection&, const std::set<std::string>& /*takenNames*/) {}
    // slot 12: while a save runs, after the tables: rows that belong to no table the schema lists
    // (orphaned pages) into side tables whose names the source does not use (takenNames, lower case).
    virtual void WriteRowsOutsideTables(RepairedDatabase&, const std::set<std::string>&) {}
    // Whether the last scan found such rows: a file whose schema is gone still has them to save.
    virtual bool HasRowsOutsideTables() const { return false; }
    // slot 13: after a written table's rows, what orphaned leaves its walk took back (rows, and the
    // leaves that gave none) into summary. No-op for an engine without a page census.
    virtual void NoteAdoptedRows(const std::u16string& /*descriptorName*/, std::int32_t /*rootPage*/,
                                 SavedTableSummary&) {}
    // slot 14: the walk of RecoverTableRecords with every decoded row handed to rows (the writer's
    // INSERT while a save runs); RecoverTableRecords is this walk into the records list.
    virtual void RecoverTableRows(std::u16string /*sourcePath*/, std::int32_t /*rootPage*/, int /*columnCount*/,
                                  const char16_t* /*tableName*/, int /*pkMarker*/, IRowSink& /*rows*/) {}

    // Empties the schema and the page headers (the controller calls it before destroying).
    void ClearRecoveredObjects();

    // Hands one row decoded while browsing to the process for the records list.
    void EmitRow(const RecoveredRow& row);
    // The records list as a row sink (what RecoverTableRecords walks into).
    class ShownRows : public IRowSink
    {
    public:
        explicit ShownRows(sqlite_base& engine) : m_engine(engine) {}
        void OnRow(const RecoveredRow& row) override { m_engine.EmitRow(row); }

    private:
        sqlite_base& m_engine;
    };
    // While browsing: per list column, the index of its value in an emitted row, -1 for a column the
    // rows do not hold (left empty). Empty: the row's values are the list's columns in order.
    std::vector<int> m_vShownRecordColumns;

    // The process this engine works for: the source layout, events, options; detached until attached.
    EngineHost m_host;
    bool m_bUtf8 = false;
    bool m_bUtf16 = false; // wins over m_bUtf8

    std::vector<BtreePageHeader> m_vBtreeHeaders; // SQLite 3: entry N-1 for page N

    // What the last scan found in the schema.
    RecoveredSchema m_schema;

    std::vector<std::u16string> m_vCurrentTypes; // mapped types of the table being analysed

    // What a scan leaves for the process beyond the schema: the schema statements it recognised, and
    // whether it listed the objects for the objects tree.
    int m_nDdlCount = 0;
    bool m_bObjectsListed = false;

    std::int64_t m_nRowCount = 0;
    std::int64_t m_nPreviewProgress = 0;
    bool m_bWritingRepaired = false;
};

} // namespace varnel
