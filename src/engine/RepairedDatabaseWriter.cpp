#include "engine/RepairedDatabaseWriter.h"

#include "engine/TableRowWriter.h"
#include "engine/VirtualTableWriter.h"
#include "engine/sqlite_base.h"
#include "platform/TextConvert.h"
#include "process/CMainFrame.h"
#include "process/TableDescriptor.h"

#include <filesystem>
#include <sqlite3.h>

namespace varnel {

namespace {

constexpr char16_t kRepairedPrefix16[] = u"Repaired_";
constexpr char kRepairedPrefix[] = "Repaired_";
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
    TableRowWriter writer(host, connection, "main." + QuoteIdentifier(createdName) + "(" + columnList + ")",
                          std::move(recordIndex));
    std::string error;
    if (!writer.Prepare(error))
    {
        LogError(host, error);
        return;
    }
    engine.m_pRowSink = &writer;
    host.m_app.m_nOutputStage = 2;
    engine.RecoverTableRecords(host.m_strSourcePath, descriptor.rootPage, recordColumns, descriptor.name.c_str(),
                               descriptor.pkMarker);
    engine.m_pRowSink = nullptr;
    writer.Finish();
}

void CopyTableRowsWithTotal(CMainFrame& host, sqlite_base& engine, RepairedDatabase& db, const std::string& createdName,
                            const TableDescriptor& descriptor)
{
    host.m_nRowsWritten = 0;
    CopyTableRows(host, engine, db, createdName, descriptor);
    host.AppendLogLine(u"Total " + ToU16(static_cast<unsigned long long>(host.m_nRowsWritten.load())) +
                       u" Rows inserted in table successfully");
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
    // Virtual tables first: the shadow tables they fill are then known and not written again below.
    const std::set<std::size_t> shadowTables =
        WriteCheckedVirtualTables(host, engine, db, tablesItem, [&](const std::string& created, const TableDescriptor& d) {
            CopyTableRowsWithTotal(host, engine, db, created, d);
        });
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
        const auto i = static_cast<std::size_t>(n);
        if (engine.IsVirtualTable(i) || shadowTables.count(i) != 0)
            continue;
        host.m_app.m_nOutputStage = 2;
        if (!db.EnsureOpen())
            continue;
        std::string error;
        const TableDescriptor descriptor = ParseTableDescriptor(engine.m_vTableDescriptors[static_cast<std::size_t>(n)]);
        // The recovered text ends with the column list: a table without row ids gets its option back.
        const bool withoutRowid = i < engine.m_vTableWithoutRowid.size() && engine.m_vTableWithoutRowid[i];
        if (!db.Connection().ExecRecovered(createText + (withoutRowid ? kWithoutRowidEnd : kStatementEnd),
                                           RecoveredStatementKind::CreateTable, error))
        {
            LogError(host, error);
            if (!CreateTableFromDescriptor(host, db, descriptor))
                continue;
        }
        CopyTableRowsWithTotal(host, engine, db, db.Connection().LastCreatedTable(), descriptor);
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
