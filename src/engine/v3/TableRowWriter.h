#pragma once
// Stores the recovered rows of one table in the repaired database. Rows are gathered into batches, each
// stored by one multi-row INSERT OR ABORT (the library's per-statement work is paid once per batch)
// inside transactions of many rows. A batch that fails is undone whole by the library; its rows are
// then stored one at a time with the table's own conflict rules, each in a transaction of its own, so
// every row is kept or refused (with its message) as it would be on a connection of its own.
#include "engine/RecoveredRow.h"
#include "engine/v3/GuardedConnection.h"

#include <cstdint>
#include <string>
#include <vector>

namespace varnel {

class CMainFrame;

class TableRowWriter : public IRowSink
{
public:
    // target: main."table"(column list) as INSERT names it; recordIndex: per column of that list, the
    // value's index in a recovered row (a row too short for it stores NULL).
    TableRowWriter(CMainFrame& host, GuardedConnection& db, std::string target, std::vector<int> recordIndex);
    ~TableRowWriter() override;
    TableRowWriter(const TableRowWriter&) = delete;
    TableRowWriter& operator=(const TableRowWriter&) = delete;

    // Prepares the statements; false with error when the single-row INSERT cannot be prepared.
    bool Prepare(std::string& error);
    void OnRow(const RecoveredRow& row) override;
    // Stores the rows still gathered and commits. Called by the destructor when not called before.
    void Finish();

private:
    sqlite3_stmt* PrepareInsert(std::size_t rows, bool orAbort, std::string& error);
    void StoreBatch(std::size_t rows);
    void StoreOneByOne(std::size_t rows);
    void BindRow(sqlite3_stmt* stmt, std::size_t row, int firstParameter);
    void Begin();
    void Commit();

    CMainFrame& m_host;
    GuardedConnection& m_db;
    std::string m_strTarget;
    std::vector<int> m_vRecordIndex;
    std::size_t m_nBatchRows = 1;
    sqlite3_stmt* m_pSingle = nullptr; // one row, the table's own conflict rules
    sqlite3_stmt* m_pBatch = nullptr;  // m_nBatchRows rows, OR ABORT
    std::vector<RecoveredValue> m_vPending; // gathered rows, m_vRecordIndex.size() values each
    std::size_t m_nPendingRows = 0;
    std::uint64_t m_nInTransaction = 0;
    bool m_bFinished = false;
};

} // namespace varnel
