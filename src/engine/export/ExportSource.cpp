#include "engine/export/ExportSource.h"

#include "engine/GuardedConnection.h"
#include "engine/sql/AsciiCase.h"

#include <map>
#include <sqlite3.h>

namespace varnel {

namespace {

constexpr char kVirtualTablePrefix[] = "CREATE VIRTUAL TABLE";
constexpr char kInternalPrefix[] = "sqlite_";
constexpr int kHiddenVirtualTableColumn = 1; // table_xinfo: a hidden column of a virtual table

std::string ColumnText(sqlite3_stmt* stmt, int i)
{
    // Text is fetched before the byte count, so the count refers to the text form; a NULL column
    // gives the empty string.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, i))) : std::string();
}

RecoveredValue ReadValue(sqlite3_stmt* stmt, int i)
{
    // The value keeps the storage class of what is stored, not the column's declared type.
    switch (sqlite3_column_type(stmt, i))
    {
    case SQLITE_INTEGER:
        return RecoveredValue::Integer(sqlite3_column_int64(stmt, i));
    case SQLITE_FLOAT:
        return RecoveredValue::Real(sqlite3_column_double(stmt, i));
    case SQLITE_TEXT:
        return RecoveredValue::Text(ColumnText(stmt, i));
    case SQLITE_BLOB: {
        // A zero-length blob gives a null pointer here, which becomes the empty blob rather than
        // NULL.
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, i));
        return RecoveredValue::Blob(bytes ? std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)))
                                          : std::string());
    }
    default:
        return RecoveredValue::Null();
    }
}

// A statement that finalizes itself.
struct Statement
{
    // When preparing fails, ok is false and stmt may be null, which sqlite3_finalize accepts.
    Statement(sqlite3* db, const std::string& sql) { ok = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK; }
    ~Statement() { sqlite3_finalize(stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* stmt = nullptr;
    bool ok = false;
};

} // namespace

ExportSource::~ExportSource() { sqlite3_close(m_pDb); }

bool ExportSource::Open(const std::string& pathUtf8, std::string& error)
{
    // A handle can come back even when opening fails; the message is taken from it, and the
    // destructor closes it.
    if (sqlite3_open_v2(pathUtf8.c_str(), &m_pDb, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
    {
        error = m_pDb ? sqlite3_errmsg(m_pDb) : "out of memory";
        return false;
    }
    // Set before ReadSchema, so both settings cover every statement this connection prepares.
    sqlite3_db_config(m_pDb, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(m_pDb, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    if (!ReadSchema(error))
        return false;
    Statement encoding(m_pDb, "PRAGMA encoding");
    if (encoding.ok && sqlite3_step(encoding.stmt) == SQLITE_ROW)
        m_strEncoding = ColumnText(encoding.stmt, 0);
    return true;
}

bool ExportSource::ReadSchema(std::string& error)
{
    Statement schema(m_pDb, "SELECT type, name, sql FROM sqlite_master ORDER BY rowid");
    if (!schema.ok)
    {
        error = sqlite3_errmsg(m_pDb);
        return false;
    }
    // step is kept so that a loop ended by anything but SQLITE_DONE is reported as an error.
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(schema.stmt)) == SQLITE_ROW)
    {
        ExportObject object{ColumnText(schema.stmt, 0), ColumnText(schema.stmt, 1), ColumnText(schema.stmt, 2)};
        if (object.type == "table")
        {
            // The CREATE text is tested first, so a virtual table stays Virtual even when its name
            // starts with sqlite_.
            if (StartsWithIgnoreCase(object.sql, kVirtualTablePrefix))
                object.kind = ExportTableKind::Virtual;
            else if (StartsWithIgnoreCase(object.name, kInternalPrefix))
                object.kind = ExportTableKind::Internal;
        }
        m_vObjects.push_back(std::move(object));
    }
    if (step != SQLITE_DONE)
    {
        error = sqlite3_errmsg(m_pDb);
        return false;
    }
    // Runs after every virtual table is known, since shadow tables are judged against them.
    MarkShadowTables();
    return true;
}

void ExportSource::MarkShadowTables()
{
    std::vector<std::string> virtualTables;
    for (const ExportObject& object : m_vObjects)
        if (object.type == "table" && object.kind == ExportTableKind::Virtual)
            virtualTables.push_back(object.name);
    if (virtualTables.empty())
        return;
    // The library knows the shadow tables of the modules it has; without them (or on an older library)
    // a table named after a virtual table and '_' counts as one of its shadow tables.
    std::map<std::string, std::string> listedTypes;
    Statement list(m_pDb, "SELECT name, type FROM pragma_table_list WHERE schema = 'main'");
    int step = list.ok ? SQLITE_ROW : SQLITE_ERROR;
    // The first condition stops the loop before sqlite3_step touches a statement that failed to
    // prepare.
    while (step == SQLITE_ROW && (step = sqlite3_step(list.stmt)) == SQLITE_ROW)
        listedTypes[ColumnText(list.stmt, 0)] = ColumnText(list.stmt, 1);
    const bool listed = step == SQLITE_DONE;
    for (ExportObject& object : m_vObjects)
    {
        // Only Plain tables can become Shadow; Virtual and Internal tables keep their kind.
        if (object.type != "table" || object.kind != ExportTableKind::Plain)
            continue;
        if (listed)
        {
            const auto found = listedTypes.find(object.name);
            if (found != listedTypes.end() && found->second == "shadow")
                object.kind = ExportTableKind::Shadow;
            continue;
        }
        for (const std::string& owner : virtualTables)
            if (object.name.size() > owner.size() + 1 && StartsWithIgnoreCase(object.name, owner + "_"))
                object.kind = ExportTableKind::Shadow;
    }
}

std::vector<ExportColumn> ExportSource::Columns(const std::string& table, std::string& error)
{
    std::vector<ExportColumn> columns;
    Statement info(m_pDb, "SELECT name, hidden FROM pragma_table_xinfo(?1, 'main')");
    if (!info.ok)
    {
        error = sqlite3_errmsg(m_pDb);
        return columns;
    }
    sqlite3_bind_text(info.stmt, 1, table.data(), static_cast<int>(table.size()), SQLITE_STATIC);
    while (sqlite3_step(info.stmt) == SQLITE_ROW)
    {
        const int hidden = sqlite3_column_int(info.stmt, 1);
        // Columns with this hidden value are left out; generated columns stay in the list,
        // flagged.
        if (hidden != kHiddenVirtualTableColumn)
            columns.push_back({ColumnText(info.stmt, 0), hidden == kHiddenVirtualGenerated || hidden == kHiddenStoredGenerated});
    }
    // error is set only when no column was read.
    if (columns.empty())
        error = "no columns of table " + table + " could be read";
    return columns;
}

bool ExportSource::ForEachRow(const std::string& table, const std::vector<ExportColumn>& columns,
                              const std::function<void(const RecoveredRow&)>& onRow, std::string& error)
{
    std::string sql = "SELECT ";
    // Each column is named and quoted, so the values arrive in the order of columns and row[i]
    // belongs to columns[i].
    for (std::size_t i = 0; i < columns.size(); ++i)
        sql += (i ? "," : "") + QuoteIdentifier(columns[i].name);
    sql += " FROM main." + QuoteIdentifier(table);
    Statement select(m_pDb, sql);
    if (!select.ok)
    {
        error = sqlite3_errmsg(m_pDb);
        return false;
    }
    // One row is reused and each row overwrites its values, so onRow must copy any value it keeps.
    RecoveredRow row(columns.size());
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(select.stmt)) == SQLITE_ROW)
    {
        for (std::size_t i = 0; i < columns.size(); ++i)
            row[i] = ReadValue(select.stmt, static_cast<int>(i));
        onRow(row);
    }
    // A read error after some rows still returns false, though onRow has already seen those rows.
    if (step != SQLITE_DONE)
    {
        error = sqlite3_errmsg(m_pDb);
        return false;
    }
    return true;
}

} // namespace varnel
