#include "engine/TableRowWriter.h"

#include "engine/SideTables.h"

#include "platform/TextConvert.h"
#include "engine/EngineHost.h"

#include <algorithm>
#include <cstdio>
#include <sqlite3.h>
#include <system_error>

namespace varnel {

namespace {

// Rows per transaction while a table is copied.
constexpr std::uint64_t kRowsPerTransaction = 50000;
// Rows per multi-row INSERT, and a cap on its parameters so wide tables keep statements small.
constexpr std::size_t kMaxBatchRows = 64;
constexpr std::size_t kMaxBatchParameters = 4096;
// Batches handed to the store thread at once: fewer hand-overs, less waking of threads. Large values
// end a hand-over early, and a slot that held a large value gives its memory back once stored.
constexpr std::size_t kBatchesPerHandOver = 32;
constexpr std::size_t kMaxHandOverBytes = std::size_t{8} << 20;
constexpr std::size_t kMaxKeptValueBytes = std::size_t{64} << 10;
// A large value goes into the table in pieces of this size.
constexpr std::size_t kLargeValuePiece = std::size_t{1} << 20;

// Copies only what the kind uses (a reused row may carry stale bytes behind a number or NULL); returns
// the text or blob bytes copied.
std::size_t CopyValue(const RecoveredValue& from, RecoveredValue& to)
{
    to.kind = from.kind;
    to.integer = from.integer;
    to.real = from.real;
    if (from.kind != RecoveredValue::Kind::Text && from.kind != RecoveredValue::Kind::Blob)
        return 0;
    to.bytes.assign(from.bytes); // reuses the slot's buffer
    return from.bytes.size();
}

} // namespace

TableRowWriter::TableRowWriter(EngineHost& host, GuardedConnection& db, std::string target,
                               std::vector<int> recordIndex)
    : m_host(host), m_db(db), m_strTarget(std::move(target)), m_vRecordIndex(std::move(recordIndex))
{
}

TableRowWriter::~TableRowWriter()
{
    Finish();
    sqlite3_finalize(m_pSingle);
    sqlite3_finalize(m_pBatch);
}

sqlite3_stmt* TableRowWriter::PrepareInsert(std::size_t rows, bool orAbort, std::string& error)
{
    std::string values = "(";
    for (std::size_t k = 0; k < m_vRecordIndex.size(); ++k)
        values += k == 0 ? "?" : ",?";
    values += ")";
    std::string sql = std::string(orAbort ? "INSERT OR ABORT INTO " : "INSERT INTO ") + m_strTarget + " VALUES";
    sql.reserve(sql.size() + rows * (values.size() + 1));
    for (std::size_t r = 0; r < rows; ++r)
        sql += (r == 0 ? "" : ",") + values;
    return m_db.PrepareRecovered(sql, RecoveredStatementKind::Insert, error);
}

bool TableRowWriter::Prepare(std::string& error)
{
    if (m_vRecordIndex.empty())
    {
        error = "no columns to insert";
        return false;
    }
    m_pSingle = PrepareInsert(1, false, error);
    if (!m_pSingle)
        return false;
    const std::size_t columns = m_vRecordIndex.size();
    m_nBatchRows = std::clamp<std::size_t>(kMaxBatchParameters / columns, 1, kMaxBatchRows);
    std::string batchError;
    m_pBatch = PrepareInsert(m_nBatchRows, true, batchError);
    if (!m_pBatch)
    {
        m_nBatchRows = 1; // every row then goes alone, still undone whole when it fails
        m_pBatch = PrepareInsert(1, true, batchError);
    }
    m_nHandOverRows = m_nBatchRows * kBatchesPerHandOver;
    for (Batch& batch : m_batches)
        batch.values.resize(m_nHandOverRows * columns);
    Begin();
    try
    {
        m_storeThread = std::thread(&TableRowWriter::StoreLoop, this);
    }
    catch (const std::system_error&)
    {
        // Without a second thread the caller stores each batch itself.
    }
    return true;
}

void TableRowWriter::StreamLargeValuesInto(std::string table, std::vector<std::string> columns)
{
    m_strStreamTable = std::move(table);
    m_vStreamColumns = std::move(columns);
}

void TableRowWriter::OnRow(const RecoveredRow& row)
{
    if (!m_pSingle || m_bFinished)
        return;
    m_host.WaitWhilePaused();
    if (HasLargeValue(row))
    {
        StoreRowWithLargeValues(row);
        return;
    }
    Batch& batch = m_batches[m_nFilling];
    RecoveredValue* slot = batch.values.data() + batch.rows * m_vRecordIndex.size();
    for (std::size_t k = 0; k < m_vRecordIndex.size(); ++k)
    {
        const auto r = static_cast<std::size_t>(m_vRecordIndex[k]);
        if (r < row.size())
            batch.bytes += CopyValue(row[r], slot[k]);
        else
            slot[k].kind = RecoveredValue::Kind::Null;
    }
    if (++batch.rows == m_nHandOverRows || batch.bytes >= kMaxHandOverBytes)
    {
        HandOver(batch);
        m_nFilling ^= 1;
    }
}

void TableRowWriter::HandOver(Batch& batch)
{
    if (!m_storeThread.joinable())
    {
        StoreBatch(batch); // no store thread could be started: store here
        return;
    }
    // The other batch is free to fill once the store thread has finished it.
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_pHanded == nullptr; });
    m_pHanded = &batch;
    m_changed.notify_all();
}

void TableRowWriter::WaitUntilStored()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_pHanded == nullptr; });
}

void TableRowWriter::StoreLoop()
{
    std::unique_lock lock(m_mutex);
    for (;;)
    {
        m_changed.wait(lock, [&] { return m_pHanded != nullptr || m_bQuit; });
        if (!m_pHanded)
            return;
        Batch& batch = *m_pHanded;
        lock.unlock();
        StoreBatch(batch);
        lock.lock();
        m_pHanded = nullptr;
        m_changed.notify_all();
    }
}

void TableRowWriter::Finish()
{
    if (m_bFinished || !m_pSingle)
        return;
    m_bFinished = true;
    WaitUntilStored();
    {
        std::lock_guard lock(m_mutex);
        m_bQuit = true;
        m_changed.notify_all();
    }
    if (m_storeThread.joinable())
        m_storeThread.join();
    // The store thread is gone: the rest is written here.
    Batch& last = m_batches[m_nFilling];
    if (last.rows > 0)
        StoreBatch(last);
    Commit();
}

void TableRowWriter::BindRow(sqlite3_stmt* stmt, const Batch& batch, std::size_t row, int firstParameter)
{
    const RecoveredValue* values = batch.values.data() + row * m_vRecordIndex.size();
    for (std::size_t k = 0; k < m_vRecordIndex.size(); ++k)
        BindRecoveredValue(stmt, firstParameter + static_cast<int>(k), values[k]);
}

void TableRowWriter::StoreBatch(Batch& batch)
{
    for (std::size_t first = 0; first < batch.rows; first += m_nBatchRows)
    {
        m_host.WaitWhilePaused();
        StoreRows(batch, first, std::min(m_nBatchRows, batch.rows - first));
    }
    for (std::size_t i = 0; i < batch.rows * m_vRecordIndex.size(); ++i)
        if (batch.values[i].bytes.capacity() > kMaxKeptValueBytes)
            std::string().swap(batch.values[i].bytes);
    batch.rows = 0;
    batch.bytes = 0;
}

void TableRowWriter::StoreRows(const Batch& batch, std::size_t first, std::size_t rows)
{
    // A short last group gets a statement of its own size.
    std::string error;
    sqlite3_stmt* stmt = rows == m_nBatchRows && m_pBatch ? m_pBatch : PrepareInsert(rows, true, error);
    bool stored = false;
    if (stmt)
    {
        const int columns = static_cast<int>(m_vRecordIndex.size());
        for (std::size_t r = 0; r < rows; ++r)
            BindRow(stmt, batch, first + r, static_cast<int>(r) * columns + 1);
        m_db.SetStepKind(RecoveredStatementKind::Insert);
        stored = sqlite3_step(stmt) == SQLITE_DONE;
        sqlite3_reset(stmt);
        if (stmt != m_pBatch)
            sqlite3_finalize(stmt);
    }
    if (!stored)
    {
        StoreOneByOne(batch, first, rows);
        return;
    }
    m_host.Counters().m_nRowsWritten += rows;
    m_nInserted += rows;
    m_nInTransaction += rows;
    if (m_nInTransaction >= kRowsPerTransaction || sqlite3_get_autocommit(m_db.Handle()))
    {
        Commit();
        Begin();
    }
}

void TableRowWriter::StoreOneByOne(const Batch& batch, std::size_t first, std::size_t rows)
{
    // The statement left nothing behind (OR ABORT undoes it whole). Each row now runs in a transaction
    // of its own: a conflict rule that rolls back can then only take its own row.
    Commit();
    for (std::size_t r = first; r < first + rows; ++r)
    {
        BindRow(m_pSingle, batch, r, 1);
        m_db.SetStepKind(RecoveredStatementKind::Insert);
        if (sqlite3_step(m_pSingle) == SQLITE_DONE)
        {
            ++m_host.Counters().m_nRowsWritten;
            ++m_nInserted;
            sqlite3_reset(m_pSingle);
            continue;
        }
        const std::string message = sqlite3_errmsg(m_db.Handle());
        sqlite3_reset(m_pSingle);
        std::printf("Error message: %s\n", message.c_str());
        m_host.AppendLogLine(Utf8ToUtf16(message));
        ++m_nRefused;
        // The row is never silently gone: it is kept aside with the reason.
        if (m_pRefused)
            m_pRefused->Keep(batch.values.data() + r * m_vRecordIndex.size(), m_vRecordIndex.size(), message);
    }
    Begin();
}

void TableRowWriter::StoreRowWithLargeValues(const RecoveredRow& row)
{
    // The store thread first stores what it has; the connection is then this thread's alone.
    Batch& filling = m_batches[m_nFilling];
    if (filling.rows > 0)
    {
        HandOver(filling);
        m_nFilling ^= 1;
    }
    WaitUntilStored();

    Batch one;
    one.values.resize(m_vRecordIndex.size());
    one.rows = 1;
    for (std::size_t k = 0; k < m_vRecordIndex.size(); ++k)
    {
        const auto r = static_cast<std::size_t>(m_vRecordIndex[k]);
        if (r < row.size())
            one.values[k] = row[r];
    }
    if (StreamRow(one.values))
        return;
    // Not streamed (a constraint refused the row, or the column cannot take a value in pieces): the
    // value is read whole and the row stored like any other, kept aside when refused.
    ReadLargeValues(one.values);
    StoreOneByOne(one, 0, 1);
}

bool TableRowWriter::StreamRow(const RecoveredRow& values)
{
    if (m_vStreamColumns.size() != values.size())
        return false;
    std::string error;
    if (!m_db.ExecTrusted("SAVEPOINT large_value", error))
        return false;
    // The row goes in with zero-filled blobs of the right sizes; the bytes follow piece by piece.
    for (std::size_t k = 0; k < values.size(); ++k)
    {
        if (values[k].large)
            sqlite3_bind_zeroblob64(m_pSingle, static_cast<int>(k) + 1, values[k].large->Size());
        else
            BindRecoveredValue(m_pSingle, static_cast<int>(k) + 1, values[k]);
    }
    m_db.SetStepKind(RecoveredStatementKind::Insert);
    bool stored = sqlite3_step(m_pSingle) == SQLITE_DONE;
    sqlite3_reset(m_pSingle);
    const std::int64_t rowid = sqlite3_last_insert_rowid(m_db.Handle());
    for (std::size_t k = 0; stored && k < values.size(); ++k)
        if (values[k].large)
            stored = StreamValue(rowid, k, *values[k].large);
    if (!stored)
        m_db.ExecTrusted("ROLLBACK TO large_value", error);
    m_db.ExecTrusted("RELEASE large_value", error);
    if (!stored)
        return false;
    ++m_host.Counters().m_nRowsWritten;
    ++m_nInserted;
    ++m_nInTransaction;
    return true;
}

bool TableRowWriter::StreamValue(std::int64_t rowid, std::size_t column, LargeValueSource& source)
{
    sqlite3_blob* blob = nullptr;
    if (sqlite3_blob_open(m_db.Handle(), "main", m_strStreamTable.c_str(), m_vStreamColumns[column].c_str(), rowid,
                          1, &blob) != SQLITE_OK)
    {
        sqlite3_blob_close(blob);
        return false;
    }
    bool written = true;
    m_vPiece.resize(kLargeValuePiece);
    for (std::uint64_t offset = 0; written && offset < source.Size(); offset += kLargeValuePiece)
    {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kLargeValuePiece, source.Size() - offset));
        written = source.ReadPiece(offset, m_vPiece.data(), n) &&
                  sqlite3_blob_write(blob, m_vPiece.data(), static_cast<int>(n), static_cast<int>(offset)) == SQLITE_OK;
    }
    sqlite3_blob_close(blob);
    return written;
}

void TableRowWriter::Begin()
{
    std::string error;
    m_db.ExecTrusted("BEGIN", error);
    m_nInTransaction = 0;
}

void TableRowWriter::Commit()
{
    std::string error;
    if (!sqlite3_get_autocommit(m_db.Handle()) && !m_db.ExecTrusted("COMMIT", error))
        m_host.AppendLogLine(u"Error: " + Utf8ToUtf16(error));
}

} // namespace varnel
