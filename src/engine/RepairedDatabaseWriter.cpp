#include "engine/RepairedDatabaseWriter.h"

#include "engine/sqlite_base.h"
#include "platform/TextConvert.h"
#include "process/CMainFrame.h"
#include "process/TableDescriptor.h"

#include <cstdio>
#include <filesystem>
#include <sqlite3.h>

namespace varnel {

namespace {

constexpr char16_t kRepairedPrefix16[] = u"Repaired_";
constexpr char kRepairedPrefix[] = "Repaired_";
// Rows per transaction while a table is copied.
constexpr std::uint64_t kRowsPerTransaction = 50000;
constexpr char kStatementEnd[] = ");";
constexpr char kWithoutRowidEnd[] = ") WITHOUT ROWID;";
constexpr char kViewEnd[] = ";";
// Leftovers of an earlier connection that the library would otherwise apply to a new file.
constexpr const char* kSideFiles[] = {"-journal", "-wal", "-shm"};

template <class String> String RepairedPathOf(const String& path, const typename String::value_type* prefix)
{
    const auto slash = path.find_last_of(String{static_cast<typename String::value_type>('/'),
                                                static_cast<typename String::value_type>('\\')});
    const std::size_t cut = slash == String::npos ? 0 : slash + 1;
    return path.substr(0, cut) + prefix + path.substr(cut);
}

void LogError(CMainFrame& host, const std::string& message) { host.AppendLogLine(u"Error: " + Utf8ToUtf16(message)); }

// Entry n of the narrow list for a UTF-8 process, else of the UTF-16 list, as UTF-8; false when none.
bool PickStatement(const CMainFrame& host, const std::vector<std::string>& narrow,
                   const std::vector<std::u16string>& wide, std::intptr_t n, std::string& out)
{
    if (n < 0)
        return false;
    const auto i = static_cast<std::size_t>(n);
    if ((host.m_app.m_bUtf8 || !host.m_app.m_bUtf16) && i < narrow.size())
    {
        out = narrow[i];
        return true;
    }
    if (i < wide.size())
    {
        out = Utf16ToUtf8(wide[i]);
        return true;
    }
    if (i < narrow.size())
    {
        out = narrow[i];
        return true;
    }
    return false;
}

void BindValue(sqlite3_stmt* stmt, int i, const RecoveredValue& v)
{
    switch (v.kind)
    {
    case RecoveredValue::Kind::Integer:
        sqlite3_bind_int64(stmt, i, v.integer);
        break;
    case RecoveredValue::Kind::Real:
        sqlite3_bind_double(stmt, i, v.real);
        break;
    case RecoveredValue::Kind::Text:
        sqlite3_bind_text64(stmt, i, v.bytes.data(), v.bytes.size(), SQLITE_STATIC, SQLITE_UTF8);
        break;
    case RecoveredValue::Kind::Blob:
        sqlite3_bind_blob64(stmt, i, v.bytes.data(), v.bytes.size(), SQLITE_STATIC);
        break;
    case RecoveredValue::Kind::Null:
        sqlite3_bind_null(stmt, i);
        break;
    }
}

// Receives the rows of one table and stores them with one prepared INSERT, in transactions.
class InsertSink : public IRowSink
{
public:
    InsertSink(CMainFrame& host, GuardedConnection& db, sqlite3_stmt* insert, std::vector<int> recordIndex)
        : m_host(host), m_db(db), m_pInsert(insert), m_vRecordIndex(std::move(recordIndex))
    {
        Begin();
    }
    ~InsertSink() override { Commit(); }

    void OnRow(const RecoveredRow& row) override
    {
        for (std::size_t k = 0; k < m_vRecordIndex.size(); ++k)
        {
            const auto r = static_cast<std::size_t>(m_vRecordIndex[k]);
            if (r < row.size())
                BindValue(m_pInsert, static_cast<int>(k) + 1, row[r]);
            else
                sqlite3_bind_null(m_pInsert, static_cast<int>(k) + 1);
        }
        m_db.SetStepKind(RecoveredStatementKind::Insert);
        const int rc = sqlite3_step(m_pInsert);
        if (rc == SQLITE_DONE)
            ++m_host.m_nRowsWritten;
        else
        {
            const char* message = sqlite3_errmsg(m_db.Handle());
            std::printf("Error message: %s\n", message);
            m_host.AppendLogLine(Utf8ToUtf16(message));
        }
        sqlite3_reset(m_pInsert);
        if (++m_nInTransaction >= kRowsPerTransaction || sqlite3_get_autocommit(m_db.Handle()))
        {
            Commit();
            Begin();
        }
    }

private:
    void Begin()
    {
        std::string error;
        m_db.ExecTrusted("BEGIN", error);
        m_nInTransaction = 0;
    }
    void Commit()
    {
        std::string error;
        if (!sqlite3_get_autocommit(m_db.Handle()) && !m_db.ExecTrusted("COMMIT", error))
            LogError(m_host, error);
    }

    CMainFrame& m_host;
    GuardedConnection& m_db;
    sqlite3_stmt* m_pInsert;
    std::vector<int> m_vRecordIndex; // per INSERT parameter: the value's index in the recovered row
    std::uint64_t m_nInTransaction = 0;
};

// A name of a descriptor without the blanks around it (the UTF-16 form ends with one).
std::u16string TrimmedName(const std::u16string& written)
{
    const std::size_t begin = written.find_first_not_of(u" \t\r\n");
    const std::size_t end = written.find_last_not_of(u" \t\r\n");
    return begin == std::u16string::npos ? std::u16string() : written.substr(begin, end - begin + 1);
}

// A name of a descriptor as SQL: kept as written when quoted, else quoted (a bare word may be a keyword).
std::string DescriptorNameAsSql(const std::u16string& written)
{
    const std::string name = Utf16ToUtf8(TrimmedName(written));
    if (!name.empty() && std::string_view("\"'`[").find(name.front()) != std::string_view::npos)
        return name;
    return QuoteIdentifier(name);
}

// A table whose recovered CREATE statement cannot run (a damaged text) still gets its rows: it is made
// from the descriptor with the same name and columns, the row id column kept, and no declared types,
// so that every value is stored exactly as read.
bool CreateTableFromDescriptor(CMainFrame& host, RepairedDatabase& db, const TableDescriptor& descriptor)
{
    std::string sql = "CREATE TABLE " + DescriptorNameAsSql(descriptor.name) + "(";
    for (std::size_t i = 0; i < descriptor.columns.size(); ++i)
    {
        std::u16string column = descriptor.columns[i];
        const std::u16string_view marker = kPkMarkerText;
        const bool rowid = column.ends_with(marker);
        if (rowid)
            column.resize(column.size() - marker.size());
        sql += (i ? ", " : "") + DescriptorNameAsSql(column) + (rowid ? " INTEGER PRIMARY KEY" : "");
    }
    sql += ")";
    std::string error;
    if (descriptor.columns.empty() ||
        !db.Connection().ExecRecovered(sql, RecoveredStatementKind::CreateTable, error))
    {
        if (!error.empty())
            LogError(host, error);
        return false;
    }
    host.AppendLogLine(u"Table " + TrimmedName(descriptor.name) + u" was created from its column list without types: " +
                       u"its recovered statement could not be run");
    return true;
}

// Copies the rows of one created table. createdName is the table as the repaired database knows it.
void CopyTableRows(CMainFrame& host, sqlite_base& engine, RepairedDatabase& db, const std::string& createdName,
                   const TableDescriptor& descriptor)
{
    GuardedConnection& connection = db.Connection();
    // The record holds every column but the virtual generated ones; INSERT names the plain ones.
    int recordColumns = 0;
    std::vector<int> recordIndex;
    std::string columnList;
    for (const TableColumn& c : ReadTableColumns(connection, createdName))
    {
        if (c.hidden == kHiddenVirtualGenerated)
            continue;
        if (c.hidden == 0)
        {
            columnList += (recordIndex.empty() ? "" : ",") + QuoteIdentifier(c.name);
            recordIndex.push_back(recordColumns);
        }
        ++recordColumns;
    }

    engine.m_nRowCount = 0;
    const std::int64_t keptProgress = engine.m_nPreviewProgress;
    engine.m_nPreviewProgress = 0;
    const std::uint64_t counted = engine.CountTableRecords(host.m_strSourcePath, static_cast<std::uint64_t>(
                                                                                      std::max(descriptor.rootPage, 0)));
    engine.m_nPreviewProgress = keptProgress;
    host.AppendLogLine(u"Table " + descriptor.name + u" contain " + ToU16(static_cast<unsigned long long>(counted)) +
                       u" rows");

    if (recordIndex.empty())
    {
        LogError(host, "no columns of table " + createdName + " could be read back");
        return;
    }
    std::string sql = "INSERT INTO main." + QuoteIdentifier(createdName) + "(" + columnList + ") VALUES(";
    for (std::size_t k = 0; k < recordIndex.size(); ++k)
        sql += k == 0 ? "?" : ",?";
    sql += ")";
    std::string error;
    sqlite3_stmt* insert = connection.PrepareRecovered(sql, RecoveredStatementKind::Insert, error);
    if (!insert)
    {
        LogError(host, error);
        return;
    }
    {
        InsertSink sink(host, connection, insert, std::move(recordIndex));
        engine.m_pRowSink = &sink;
        host.m_app.m_nOutputStage = 2;
        engine.RecoverTableRecords(host.m_strSourcePath, descriptor.rootPage, recordColumns, descriptor.name.c_str(),
                                   descriptor.pkMarker);
        engine.m_pRowSink = nullptr;
    }
    sqlite3_finalize(insert);
}

} // namespace

std::u16string MakeRepairedPath(const std::u16string& sourcePath) { return RepairedPathOf(sourcePath, kRepairedPrefix16); }
std::string MakeRepairedPath(const std::string& sourcePathUtf8) { return RepairedPathOf(sourcePathUtf8, kRepairedPrefix); }

bool ConfirmReplaceRepairedFile(CMainFrame& host, const std::u16string& path, const std::string& pathUtf8)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::exists(fs::u8path(pathUtf8), ec) || fs::is_symlink(fs::u8path(pathUtf8), ec))
    {
        const std::u16string question = u"The Database File " + path +
                                        u" Already exist.\n Exisitng file will be Deleted. Do you want to Continue ?";
        if (host.ShowMessage(question, kAppTitle, MsgButtons::YesNo) != MsgResult::Yes)
            return false;
        if (!fs::remove(fs::u8path(pathUtf8), ec) && ec)
        {
            LogError(host, "the existing file " + pathUtf8 + " cannot be deleted: " + ec.message());
            return false;
        }
    }
    for (const char* suffix : kSideFiles)
        fs::remove(fs::u8path(pathUtf8 + suffix), ec);
    return true;
}

RepairedDatabase::RepairedDatabase(CMainFrame& host, std::string pathUtf8, RepairedTextEncoding encoding)
    : m_host(host), m_strPath(std::move(pathUtf8)), m_nEncoding(encoding)
{
}

bool RepairedDatabase::EnsureOpen()
{
    if (m_bTried)
        return m_bOpen;
    m_bTried = true;
    std::string error;
    if (!m_connection.Open(m_strPath, error))
    {
        LogError(m_host, error);
        return false;
    }
    // A fresh file written in one pass: no fsync, the undo journal in memory, a generous page cache.
    const char* encoding = m_nEncoding == RepairedTextEncoding::Utf16le   ? "UTF-16le"
                           : m_nEncoding == RepairedTextEncoding::Utf16be ? "UTF-16be"
                                                                          : "UTF-8";
    const std::string setup = std::string("PRAGMA encoding='") + encoding +
                              "'; PRAGMA journal_mode=MEMORY; PRAGMA synchronous=OFF; "
                              "PRAGMA locking_mode=EXCLUSIVE; PRAGMA cache_size=-65536;";
    if (!m_connection.ExecTrusted(setup, error))
    {
        LogError(m_host, error);
        m_connection.Close();
        return false;
    }
    m_bOpen = true;
    return true;
}

void WriteCheckedTables(CMainFrame& host, sqlite_base& engine, RepairedDatabase& db, HTREEITEM tablesItem)
{
    CXHtmlTree& tree = *host.m_pObjectsTree;
    for (HTREEITEM item : tree.GetChildren(tablesItem))
    {
        if (!tree.GetCheck(item) || host.m_bScanning)
            continue;
        const std::intptr_t n = tree.GetItemData(item);
        std::string createText;
        if (!PickStatement(host, engine.m_vTableSql, engine.m_vTableSqlW, n, createText) ||
            static_cast<std::size_t>(n) >= engine.m_vTableDescriptors.size())
            continue;
        host.m_app.m_nOutputStage = 2;
        if (!db.EnsureOpen())
            continue;
        std::string error;
        const TableDescriptor descriptor = ParseTableDescriptor(engine.m_vTableDescriptors[static_cast<std::size_t>(n)]);
        // The recovered text ends with the column list: a table without row ids gets its option back.
        const auto i = static_cast<std::size_t>(n);
        const bool withoutRowid = i < engine.m_vTableWithoutRowid.size() && engine.m_vTableWithoutRowid[i];
        if (!db.Connection().ExecRecovered(createText + (withoutRowid ? kWithoutRowidEnd : kStatementEnd),
                                           RecoveredStatementKind::CreateTable, error))
        {
            LogError(host, error);
            if (!CreateTableFromDescriptor(host, db, descriptor))
                continue;
        }
        host.m_nRowsWritten = 0;
        CopyTableRows(host, engine, db, db.Connection().LastCreatedTable(), descriptor);
        host.AppendLogLine(u"Total " + ToU16(static_cast<unsigned long long>(host.m_nRowsWritten.load())) +
                           u" Rows inserted in table successfully");
    }
}

void WriteCheckedSchemaObjects(CMainFrame& host, sqlite_base& engine, RepairedDatabase& db, HTREEITEM categoryItem,
                               std::intptr_t kind)
{
    CXHtmlTree& tree = *host.m_pObjectsTree;
    for (HTREEITEM item : tree.GetChildren(categoryItem))
    {
        if (!tree.GetCheck(item))
            continue;
        const std::intptr_t n = tree.GetItemData(item);
        std::string text;
        RecoveredStatementKind statementKind = RecoveredStatementKind::CreateIndex;
        bool found = false;
        if (kind == kItemIndexes)
        {
            found = PickStatement(host, engine.m_vIndexSql, engine.m_vIndexSqlW, n, text);
            text += kStatementEnd;
        }
        else if (kind == kItemViews || kind == kItemTriggers)
        {
            const bool view = kind == kItemViews;
            found = view ? PickStatement(host, engine.m_vViewSql, engine.m_vViewSqlW, n, text)
                         : PickStatement(host, engine.m_vTriggerSql, engine.m_vTriggerSqlW, n, text);
            // The first letter is often the damaged one: CREATE is the only word that can stand there.
            if (!text.empty())
                text[0] = 'C';
            if (view)
                text += kViewEnd;
            statementKind = view ? RecoveredStatementKind::CreateView : RecoveredStatementKind::CreateTrigger;
        }
        if (!found)
            continue;
        host.m_app.m_nOutputStage = 2;
        if (db.EnsureOpen())
        {
            std::string error;
            if (!db.Connection().ExecRecovered(text, statementKind, error))
                LogError(host, error);
        }
        host.SendProgressPos(host.m_nProgressDone.fetch_add(1));
    }
}

void WriteCheckedObjects(CMainFrame& host, sqlite_base& engine, RepairedDatabase& db)
{
    if (host.m_hTablesItem)
        WriteCheckedTables(host, engine, db, host.m_hTablesItem);
    host.AppendLogLine(u"Database Table created successfully");
    if (host.m_hIndexesItem)
        WriteCheckedSchemaObjects(host, engine, db, host.m_hIndexesItem, kItemIndexes);
    host.AppendLogLine(u"Database Index schema created successfully");
    if (host.m_hViewsItem)
        WriteCheckedSchemaObjects(host, engine, db, host.m_hViewsItem, kItemViews);
    host.AppendLogLine(u"Database views created successfully");
    // Triggers come last, after every row is in: none of them fires during the copy.
    if (host.m_hTriggersItem)
        WriteCheckedSchemaObjects(host, engine, db, host.m_hTriggersItem, kItemTriggers);
    host.AppendLogLine(u"Database Triggers created successfully");
    host.m_pView->DeleteAllItems();
    host.m_app.m_nOutputStage = 0;
}

} // namespace varnel
