/*
 * Runs one SQLite connection where statements recovered from a damaged file pass only an
 * authorizer whose verdicts depend on the kind of statement being prepared. PrepareRecovered
 * clears m_bTrusted and resets the per-statement state (kind, expected-action flag, pending table
 * and module) before the library compiles the text, so every callback of that compile reaches
 * Decide. The trusted entry points set m_bTrusted again, so the program's fixed statements pass
 * unchecked. ExecRecovered and CreateVirtualTable record what the callbacks gathered (the created
 * table, a module's shadow tables) in sets that later INSERT checks consult. Close clears those
 * sets together with the handle.
 */
#include "engine/GuardedConnection.h"

#include "engine/VirtualTableModules.h"
#include "engine/sql/AsciiCase.h"

#include <algorithm>
#include <cctype>
#include <sqlite3.h>

namespace varnel {

namespace {

// Compared against lower-cased database names, so it must stay lower case.
constexpr char kMainSchema[] = "main";

// The library's allocation statistics take a process-wide lock on every allocation, and nothing here
// reads them. This must be set before the library's first use, hence at static initialisation.
[[maybe_unused]] const int g_nMemoryStatisticsOff = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);

// Both names of the schema table match in any case. A null name, as for actions that name no
// table, is never the schema table.
bool IsSchemaTable(const char* name)
{
    if (!name)
        return false;
    const std::string n = AsciiLowered(name);
    return n == "sqlite_master" || n == "sqlite_schema";
}

// rfind at position 0 matches only a prefix: "SQLITE_AUTOINDEX_t_1" passes, "x_sqlite_autoindex_1"
// does not.
bool IsAutoIndexName(const char* name) { return AsciiLowered(name).rfind("sqlite_autoindex_", 0) == 0; }

// A null database name, given for actions tied to no database, never counts as main.
bool IsMain(const char* db) { return db && AsciiLowered(db) == kMainSchema; }

// Settings the built-in modules read while they create a table (the page size for their node size, the
// data version for their change counter): read-only forms, without a value.
bool IsModuleCreationPragma(const char* name, const char* value)
{
    return name && !value && (AsciiLowered(name) == "page_size" || AsciiLowered(name) == "data_version");
}

// Functions that could reach outside the database if a build offered them.
bool IsForbiddenFunction(const char* name)
{
    // A missing function name is refused rather than allowed.
    if (!name)
        return true;
    static const char* const kForbidden[] = {"load_extension", "readfile", "writefile", "edit", "fts3_tokenizer"};
    const std::string n = AsciiLowered(name);
    // The match is exact after lowering, so "ReadFile" is caught but "readfile2" is not.
    return std::any_of(std::begin(kForbidden), std::end(kForbidden), [&](const char* f) { return n == f; });
}

// The authorizer action that a statement of this kind raises for its own work. Decide marks the
// statement as the expected one when this action arrives for main. -1 matches no action code.
int ExpectedAction(RecoveredStatementKind kind)
{
    switch (kind)
    {
    case RecoveredStatementKind::CreateTable:
        return SQLITE_CREATE_TABLE;
    case RecoveredStatementKind::CreateIndex:
        return SQLITE_CREATE_INDEX;
    case RecoveredStatementKind::CreateView:
        return SQLITE_CREATE_VIEW;
    case RecoveredStatementKind::CreateTrigger:
        return SQLITE_CREATE_TRIGGER;
    case RecoveredStatementKind::CreateVirtualTable:
        return SQLITE_CREATE_VTABLE;
    case RecoveredStatementKind::Insert:
        return SQLITE_INSERT;
    case RecoveredStatementKind::Expression:
        return SQLITE_SELECT;
    }
    return -1;
}

} // namespace

// Each embedded quote is doubled: a"b becomes "a""b", so the name cannot end the quoted identifier
// early.
std::string QuoteIdentifier(std::string_view name)
{
    std::string out = "\"";
    for (char c : name)
    {
        out.push_back(c);
        if (c == '"')
            out.push_back('"');
    }
    out.push_back('"');
    return out;
}

bool IsEmptySqlTail(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size())
    {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The cast to unsigned char keeps bytes above 0x7F valid arguments for isspace.
        if (std::isspace(c) || c == ';')
            ++i;
        else if (s.compare(i, 2, "--") == 0)
        {
            // A line comment ends after its newline, or at the end of the text when no newline
            // follows.
            const std::size_t nl = s.find('\n', i);
            i = nl == std::string_view::npos ? s.size() : nl + 1;
        }
        else if (s.compare(i, 2, "/*") == 0)
        {
            const std::size_t close = s.find("*/", i + 2);
            i = close == std::string_view::npos ? s.size() : close + 2;
        }
        else
            return false;
    }
    return true;
}

GuardedConnection::~GuardedConnection() { Close(); }

// Any earlier handle is closed first, so the created-table and shadow sets always belong to the
// current connection.
bool GuardedConnection::Open(const std::string& pathUtf8, std::string& error)
{
    Close();
    const std::string target = pathUtf8.empty() ? std::string(":memory:") : pathUtf8;
    sqlite3* db = nullptr;
    // One thread at a time uses a connection (the worker that opened it): no per-call locking.
    const int rc = sqlite3_open_v2(target.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                   nullptr);
    if (rc != SQLITE_OK)
    {
        // The library may return a handle that carries the message even when opening fails; it is
        // closed on both paths.
        error = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        return false;
    }
    m_pDb = db;
    // Defensive mode, an untrusted schema, no extension loading and a limit of zero attached
    // databases together make ATTACH and writes to shadow tables fail before the authorizer is
    // consulted.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    // this is handed to the library as user data, so the static Authorize can reach the member
    // Decide.
    sqlite3_set_authorizer(db, &GuardedConnection::Authorize, this);
    // Trusted until PrepareRecovered clears it, so the program's own setup statements pass.
    m_bTrusted = true;
    return true;
}

// close_v2 defers the real close while statements are still unfinalized rather than failing.
void GuardedConnection::Close()
{
    if (m_pDb)
        sqlite3_close_v2(m_pDb);
    m_pDb = nullptr;
    m_setCreatedTables.clear();
    m_strLastCreated.clear();
    m_mapShadowTables.clear();
    m_setShadowTables.clear();
}

bool GuardedConnection::IsCreatedTable(std::string_view name) const
{
    return m_setCreatedTables.count(AsciiLowered(name)) != 0;
}

// Returns a copy; empty for a table whose creation made no shadow tables or that this connection
// did not create.
std::vector<std::string> GuardedConnection::ShadowTablesOf(const std::string& tableName) const
{
    const auto found = m_mapShadowTables.find(AsciiLowered(tableName));
    return found == m_mapShadowTables.end() ? std::vector<std::string>() : found->second;
}

void GuardedConnection::SetShadowTablesWritable(bool writable)
{
    if (m_pDb)
        sqlite3_db_config(m_pDb, SQLITE_DBCONFIG_DEFENSIVE, writable ? 0 : 1, nullptr);
}

// The last argument (the innermost trigger or view) plays no part in the verdict.
int GuardedConnection::Authorize(void* self, int action, const char* a1, const char* a2, const char* db,
                                 const char*)
{
    return static_cast<GuardedConnection*>(self)->Decide(action, a1, a2, db);
}

std::optional<int> GuardedConnection::DecideVirtualTableCreation(int action, const char* a1, const char* a2,
                                                                  const char* db)
{
    // The statement's own action comes first, when it is prepared; the module's creation runs its own
    // statements (on this connection, under this guard) when it is stepped.
    const bool shadow = a1 && IsMain(db) && !m_strPendingModule.empty() &&
                        IsShadowTableName(m_strPendingModule, m_strExpectedVirtualTable, a1);
    // Verdicts come in two phases: CREATE_VTABLE arrives at prepare time, while the shadow-table
    // actions arrive when the module runs its own statements during the step.
    switch (action)
    {
    case SQLITE_CREATE_VTABLE:
        // The table must be the one the caller named (case ignored) in main, with a module the
        // library has built in.
        if (!IsMain(db) || !a1 || !a2 || m_strExpectedVirtualTable.empty() || AsciiLowered(a1) != AsciiLowered(m_strExpectedVirtualTable) ||
            !IsBuiltinVirtualTableModule(a2))
            return SQLITE_DENY;
        // Remembering the module lets the later shadow-table actions check their names against it.
        m_strPendingModule = a2;
        m_bSawExpected = true;
        return SQLITE_OK;
    case SQLITE_CREATE_TABLE:
        if (!shadow)
            return SQLITE_DENY;
        // Collected in creation order; CreateVirtualTable stores them only after the whole
        // statement succeeded.
        m_vPendingShadows.emplace_back(a1);
        return SQLITE_OK;
    case SQLITE_CREATE_INDEX:
        // A shadow table's PRIMARY KEY comes with the library's own index.
        return IsMain(db) && a1 && a2 && IsAutoIndexName(a1) && !m_strPendingModule.empty() &&
                       IsShadowTableName(m_strPendingModule, m_strExpectedVirtualTable, a2)
                   ? SQLITE_OK
                   : SQLITE_DENY;
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
        // Writes to the schema table fall through to the common rules, which allow them only for a
        // CREATE in main.
        if (IsSchemaTable(a1))
            return std::nullopt;
        return shadow ? SQLITE_OK : SQLITE_DENY;
    case SQLITE_PRAGMA:
        return IsModuleCreationPragma(a1, a2) && (!db || IsMain(db)) ? SQLITE_OK : SQLITE_DENY;
    default:
        return std::nullopt;
    }
}

int GuardedConnection::Decide(int action, const char* a1, const char* a2, const char* db)
{
    // Statements of the program itself are not restricted.
    if (m_bTrusted)
        return SQLITE_OK;
    if (m_nKind == RecoveredStatementKind::CreateVirtualTable)
        if (const std::optional<int> decided = DecideVirtualTableCreation(action, a1, a2, db))
            return *decided;
    const bool creating = m_nKind == RecoveredStatementKind::CreateTable || m_nKind == RecoveredStatementKind::CreateIndex ||
                          m_nKind == RecoveredStatementKind::CreateView || m_nKind == RecoveredStatementKind::CreateTrigger ||
                          m_nKind == RecoveredStatementKind::CreateVirtualTable;
    switch (action)
    {
    // For this action the function name arrives in the second argument.
    case SQLITE_FUNCTION:
        return IsForbiddenFunction(a2) ? SQLITE_DENY : SQLITE_OK;
    case SQLITE_SELECT:
    case SQLITE_RECURSIVE:
        // A view's query, a subquery in an expression; a table is never made from a query here.
        if (m_nKind == RecoveredStatementKind::Expression)
            m_bSawExpected = true;
        // Refused for CreateTable so that CREATE TABLE ... AS SELECT cannot compile.
        return m_nKind == RecoveredStatementKind::CreateTable ? SQLITE_DENY : SQLITE_OK;
    case SQLITE_READ:
        // Column references of constraints, index expressions and views; an expression reads nothing.
        return m_nKind != RecoveredStatementKind::Expression && IsMain(db) ? SQLITE_OK : SQLITE_DENY;
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
        // A CREATE records the new object in the main schema table.
        if (IsSchemaTable(a1))
            return creating && IsMain(db) ? SQLITE_OK : SQLITE_DENY;
        // Only an Insert statement may add rows, and only to a table created on this connection or
        // a shadow table recorded by CreateVirtualTable.
        if (action == SQLITE_INSERT && m_nKind == RecoveredStatementKind::Insert && IsMain(db) && a1 &&
            (IsCreatedTable(a1) || m_setShadowTables.count(AsciiLowered(a1)) != 0))
        {
            m_bSawExpected = true;
            return SQLITE_OK;
        }
        return SQLITE_DENY;
    case SQLITE_CREATE_INDEX:
        // UNIQUE and PRIMARY KEY constraints of the table being created come with the library's own index.
        if (m_nKind == RecoveredStatementKind::CreateTable && IsMain(db) && a1 && a2 && IsAutoIndexName(a1) &&
            m_bPending && AsciiLowered(a2) == AsciiLowered(m_strPending))
            return SQLITE_OK;
        // Any other index falls through to the expected-action check, which admits it only for a
        // CreateIndex statement.
        break;
    case SQLITE_REINDEX:
        // A new index is filled by reindexing it.
        return m_nKind == RecoveredStatementKind::CreateIndex && IsMain(db) ? SQLITE_OK : SQLITE_DENY;
    default:
        break;
    }
    if (action == ExpectedAction(m_nKind) && IsMain(db))
    {
        m_bSawExpected = true;
        // The statement's own table comes first; an AUTOINCREMENT column then makes the library create
        // sqlite_sequence as well, which must not take the place of the table the statement names.
        if (action == SQLITE_CREATE_TABLE && a1 && !m_bPending)
            m_strPending = a1, m_bPending = true;
        return SQLITE_OK;
    }
    // Every action neither matched above nor the kind's own action in main is refused, which fails
    // the compile.
    return SQLITE_DENY;
}

bool GuardedConnection::ExecTrusted(const std::string& sql, std::string& error)
{
    if (!m_pDb)
        return false;
    m_bTrusted = true;
    char* err = nullptr;
    const int rc = sqlite3_exec(m_pDb, sql.c_str(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK)
    {
        // The message from sqlite3_exec is allocated by the library and must be released with
        // sqlite3_free.
        error = err ? err : sqlite3_errstr(rc);
        sqlite3_free(err);
        return false;
    }
    return true;
}

sqlite3_stmt* GuardedConnection::PrepareTrusted(const std::string& sql, std::string& error)
{
    if (!m_pDb)
        return nullptr;
    m_bTrusted = true;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(m_pDb, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK)
    {
        error = sqlite3_errmsg(m_pDb);
        sqlite3_finalize(stmt);
        return nullptr;
    }
    return stmt;
}

// Rows are discarded; the caller keeps and finalizes the statement. True only when the step
// reaches DONE.
bool GuardedConnection::StepTrusted(sqlite3_stmt* stmt)
{
    m_bTrusted = true;
    int rc = SQLITE_ROW;
    while (rc == SQLITE_ROW)
        rc = sqlite3_step(stmt);
    return rc == SQLITE_DONE;
}

sqlite3_stmt* GuardedConnection::PrepareRecovered(std::string_view sql, RecoveredStatementKind kind,
                                                  std::string& error)
{
    if (!m_pDb)
    {
        error = "the repaired database is not open";
        return nullptr;
    }
    // Reset before the compile, because the authorizer runs during sqlite3_prepare_v2 and reads
    // these fields.
    m_bTrusted = false;
    m_nKind = kind;
    m_bSawExpected = false;
    m_strPending.clear();
    m_bPending = false;
    m_strPendingModule.clear();
    m_vPendingShadows.clear();
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(m_pDb, sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
    if (rc != SQLITE_OK)
    {
        error = sqlite3_errmsg(m_pDb);
        sqlite3_finalize(stmt);
        return nullptr;
    }
    // tail points just past the first statement; the rest is what must hold no further statement.
    const std::size_t used = tail ? static_cast<std::size_t>(tail - sql.data()) : sql.size();
    // Text that is empty or only comments compiles to OK with no statement.
    if (!stmt)
    {
        error = "the recovered text holds no statement";
        return nullptr;
    }
    if (!IsEmptySqlTail(sql.substr(std::min(used, sql.size()))))
    {
        sqlite3_finalize(stmt);
        error = "the recovered text holds more than one statement; it was not run";
        return nullptr;
    }
    // If the kind's own action never arrived, the text did something else. For example, a SELECT
    // passed as Insert raises no INSERT. EXPLAIN is refused because stepping it would only
    // describe the statement.
    if (!m_bSawExpected || sqlite3_stmt_isexplain(stmt) != 0)
    {
        sqlite3_finalize(stmt);
        error = "the recovered text is not the statement expected here; it was not run";
        return nullptr;
    }
    return stmt;
}

bool GuardedConnection::ExecRecovered(std::string_view sql, RecoveredStatementKind kind, std::string& error)
{
    sqlite3_stmt* stmt = PrepareRecovered(sql, kind, error);
    if (!stmt)
        return false;
    int rc = SQLITE_ROW;
    while (rc == SQLITE_ROW)
        rc = sqlite3_step(stmt);
    const bool ok = rc == SQLITE_DONE;
    if (!ok)
        error = sqlite3_errmsg(m_pDb);
    sqlite3_finalize(stmt);
    // The table name is committed only after the statement ran to its end, so a failed CREATE
    // leaves IsCreatedTable unchanged.
    if (ok && kind == RecoveredStatementKind::CreateTable && m_bPending)
    {
        m_strLastCreated = m_strPending;
        m_setCreatedTables.insert(AsciiLowered(m_strPending));
    }
    // Restores trusted mode so the program's next statement is not checked against this kind.
    m_bTrusted = true;
    return ok;
}

bool GuardedConnection::CreateVirtualTable(std::string_view sql, const std::string& tableName, std::string& error)
{
    // Set only around this call; DecideVirtualTableCreation refuses any CREATE_VTABLE while it is
    // empty.
    m_strExpectedVirtualTable = tableName;
    const bool ok = ExecRecovered(sql, RecoveredStatementKind::CreateVirtualTable, error);
    m_strExpectedVirtualTable.clear();
    // Shadow tables become insertable only when the module was accepted and the whole statement
    // succeeded.
    if (ok && !m_strPendingModule.empty())
    {
        for (const std::string& shadow : m_vPendingShadows)
            m_setShadowTables.insert(AsciiLowered(shadow));
        m_mapShadowTables[AsciiLowered(tableName)] = m_vPendingShadows;
    }
    m_strPendingModule.clear();
    m_vPendingShadows.clear();
    return ok;
}

void BindRecoveredValue(sqlite3_stmt* stmt, int i, const RecoveredValue& v)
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
        // Parameter indexes start at 1; the byte count is given, so embedded NULs in text are
        // kept.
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

std::vector<TableColumn> ReadTableColumns(GuardedConnection& connection, const std::string& table)
{
    std::vector<TableColumn> columns;
    std::string error;
    sqlite3_stmt* stmt =
        connection.PrepareTrusted("SELECT name, type, dflt_value, hidden FROM pragma_table_xinfo(?1)", error);
    if (!stmt)
        return columns;
    sqlite3_bind_text(stmt, 1, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
    while (sqlite3_step(stmt) == SQLITE_ROW)
    {
        TableColumn c;
        auto text = [&](int i) {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
            // The length from column_bytes keeps embedded NULs; a NULL column gives an empty
            // string.
            return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt, i))) : std::string();
        };
        c.name = text(0);
        c.declaredType = text(1);
        // Read from the column type so that a NULL default differs from an empty default
        // expression.
        c.hasDefault = sqlite3_column_type(stmt, 2) != SQLITE_NULL;
        c.defaultExpression = text(2);
        c.hidden = sqlite3_column_int(stmt, 3);
        columns.push_back(std::move(c));
    }
    sqlite3_finalize(stmt);
    return columns;
}

} // namespace varnel
