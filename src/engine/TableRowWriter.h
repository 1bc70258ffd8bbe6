#pragma once
// Stores the recovered rows of one table in the repaired database. Rows are gathered into batches, each
// stored by one multi-row INSERT OR ABORT (the library's per-statement work is paid once per batch)
// inside transactions of many rows. A batch that fails is undone whole by the library; its rows are
// then stored one at a time with the table's own conflict rules, each in a transaction of its own, so
// every row is kept or refused (with its message) as it would be on a connection of its own.
//
// Decoding and storing overlap: while the caller (the table walk) fills one batch, a store thread of the
// writer writes the previous one. Only the store thread uses the connection until Finish returns.
#include "engine/RecoveredRow.h"
#include "engine/GuardedConnection.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace varnel {

class EngineHost;
class RefusedRowKeeper;

class TableRowWriter : public IRowSink
{
public:
    // target: main."table"(column list) as INSERT names it; recordIndex: per column of that list, the
    // value's index in a recovered row (a row too short for it stores NULL).
    TableRowWriter(EngineHost& host, GuardedConnection& db, std::string target, std::vector<int> recordIndex);
    ~TableRowWriter() override;
    TableRowWriter(const TableRowWriter&) = delete;
    TableRowWriter& operator=(const TableRowWriter&) = delete;

    // Prepares the statements and starts the store thread; false with error when the single-row INSERT
    // cannot be prepared.
    bool Prepare(std::string& error);
    // Rows the table refuses go to keeper (used by the store thread until Finish returns); without
    // one they are only logged.
    void KeepRefusedRowsIn(RefusedRowKeeper* keeper) { m_pRefused = keeper; }
    // Large values (blobs left in the source file) are streamed into table's columns (unquoted names, in
    // the order of the target's column list); without this they are read whole first.
    void StreamLargeValuesInto(std::string table, std::vector<std::string> columns);
    void OnRow(const RecoveredRow& row) override;
    // Stores the rows still gathered, commits and ends the store thread. Called by the destructor when
    // not called before.
    void Finish();

    // Rows stored in the table, and rows it refused; valid after Finish.
    std::uint64_t InsertedRows() const { return m_nInserted; }
    std::uint64_t RefusedRows() const { return m_nRefused; }

private:
    // Rows handed to the store thread at once, stored by several INSERT statements.
    struct Batch
    {
        std::vector<RecoveredValue> values; // m_vRecordIndex.size() values per row
        std::size_t rows = 0;
        std::size_t bytes = 0; // text and blob bytes gathered
    };

    sqlite3_stmt* PrepareInsert(std::size_t rows, bool orAbort, std::string& error);
    void HandOver(Batch& batch);
    void WaitUntilStored();
    void StoreLoop();
    void StoreBatch(Batch& batch);
    void StoreRows(const Batch& batch, std::size_t first, std::size_t rows);
    void StoreOneByOne(const Batch& batch, std::size_t first, std::size_t rows);
    void BindRow(sqlite3_stmt* stmt, const Batch& batch, std::size_t row, int firstParameter);
    void StoreRowWithLargeValues(const RecoveredRow& row);
    bool StreamRow(const RecoveredRow& values);
    bool StreamValue(std::int64_t rowid, std::size_t column, LargeValueSource& source);
    void Begin();
    void Commit();

    EngineHost& m_host;
    GuardedConnection& m_db;
    std::string m_strTarget;
    std::vector<int> m_vRecordIndex;
    std::size_t m_nBatchRows = 1;     // rows per INSERT statement
    std::size_t m_nHandOverRows = 1;  // rows per batch handed to the store thread
    sqlite3_stmt* m_pSingle = nullptr; // one row, the table's own conflict rules
    sqlite3_stmt* m_pBatch = nullptr;  // m_nBatchRows rows, OR ABORT
    std::uint64_t m_nInTransaction = 0;
    std::uint64_t m_nInserted = 0;
    std::uint64_t m_nRefused = 0;
    RefusedRowKeeper* m_pRefused = nullptr;
    std::string m_strStreamTable;
    std::vector<std::string> m_vStreamColumns;
    std::vector<std::uint8_t> m_vPiece; // one piece of a large value on its way into the table
    bool m_bFinished = false;

    Batch m_batches[2];
    int m_nFilling = 0; // batch the caller fills; the other one may be with the store thread
    std::thread m_storeThread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Batch* m_pHanded = nullptr; // batch given to the store thread and not yet stored
    bool m_bQuit = false;
};

} // namespace varnel
