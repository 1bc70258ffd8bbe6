#pragma once
// A SQLite 3 connection on which statements recovered from a damaged, possibly hostile file run. Such a
// statement is prepared alone (anything after its first statement is refused) under an authorizer that
// lets through only the action its kind expects: CREATE TABLE / INDEX / VIEW / TRIGGER in the main
// database, CREATE VIRTUAL TABLE of a named table with a module the library has built in (and what that
// module's creation does to its own shadow tables), INSERT into a table created on this connection, or a
// plain expression. ATTACH, DETACH, PRAGMA and everything else are denied; the connection is in
// defensive mode and may attach nothing. The program's own fixed statements run as trusted.
#include "engine/RecoveredRow.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace varnel {

enum class RecoveredStatementKind
{
    CreateTable,
    CreateIndex,
    CreateView,
    CreateTrigger,
    CreateVirtualTable, // only through CreateVirtualTable, which names the table
    Insert,
    Expression
};

class GuardedConnection
{
public:
    GuardedConnection() = default;
    ~GuardedConnection();
    GuardedConnection(const GuardedConnection&) = delete;
    GuardedConnection& operator=(const GuardedConnection&) = delete;

    // Opens (creating it) the database file at pathUtf8, or a private in-memory database when empty.
    bool Open(const std::string& pathUtf8, std::string& error);
    void Close();
    bool IsOpen() const { return m_pDb != nullptr; }
    sqlite3* Handle() const { return m_pDb; }

    // One of the program's own statements (fixed texts, or names quoted by QuoteIdentifier).
    bool ExecTrusted(const std::string& sql, std::string& error);
    sqlite3_stmt* PrepareTrusted(const std::string& sql, std::string& error);
    // Steps one of the program's own prepared statements to its end (a re-prepare is trusted too).
    bool StepTrusted(sqlite3_stmt* stmt);

    // Prepares one recovered statement of the given kind; null with error when it is refused or does
    // not compile. The statement keeps its guard when it is stepped (a re-prepare is checked again).
    sqlite3_stmt* PrepareRecovered(std::string_view sql, RecoveredStatementKind kind, std::string& error);
    // Prepares and steps a recovered statement to its end.
    bool ExecRecovered(std::string_view sql, RecoveredStatementKind kind, std::string& error);

    // Runs a recovered CREATE VIRTUAL TABLE that must make the table tableName in main with a module the
    // library has built in (IsBuiltinVirtualTableModule); the module's creation may make and fill that
    // table's shadow tables, and nothing else. Those shadow tables are then open to INSERT.
    bool CreateVirtualTable(std::string_view sql, const std::string& tableName, std::string& error);
    // Shadow tables the creation of virtual table tableName made on this connection, in creation order.
    std::vector<std::string> ShadowTablesOf(const std::string& tableName) const;
    // Defensive mode keeps shadow tables read-only to plain statements; the writer lifts it only while
    // it replaces their rows.
    void SetShadowTablesWritable(bool writable);

    // Name of the table the last CREATE TABLE made (as the library parsed it).
    const std::string& LastCreatedTable() const { return m_strLastCreated; }
    // Tables INSERT may write: those created on this connection.
    bool IsCreatedTable(std::string_view name) const;

    // Guard of statements prepared with PrepareRecovered and stepped later (the writer's INSERT).
    void SetStepKind(RecoveredStatementKind kind) { m_nKind = kind, m_bTrusted = false; }

private:
    static int Authorize(void* self, int action, const char* a1, const char* a2, const char* db, const char*);
    int Decide(int action, const char* a1, const char* a2, const char* db);
    // The actions of a virtual table's creation; none for the actions the common rules decide.
    std::optional<int> DecideVirtualTableCreation(int action, const char* a1, const char* a2, const char* db);

    sqlite3* m_pDb = nullptr;
    bool m_bTrusted = true;
    RecoveredStatementKind m_nKind = RecoveredStatementKind::Expression;
    bool m_bSawExpected = false;
    std::string m_strPending; // table named by a CREATE TABLE being prepared (the empty name is legal)
    bool m_bPending = false;
    std::string m_strLastCreated;
    std::set<std::string> m_setCreatedTables; // lower case
    std::string m_strExpectedVirtualTable;      // table a CREATE VIRTUAL TABLE must make
    std::string m_strPendingModule;             // module of the virtual table being created
    std::vector<std::string> m_vPendingShadows; // shadow tables its creation made so far
    std::map<std::string, std::vector<std::string>> m_mapShadowTables; // lower-case table -> shadows
    std::set<std::string> m_setShadowTables;                           // lower case
};

// "name" with embedded double quotes doubled: safe to place anywhere SQL expects an identifier.
std::string QuoteIdentifier(std::string_view name);
// True when text holds only white space, semicolons and comments.
bool IsEmptySqlTail(std::string_view text);

struct TableColumn
{
    std::string name;
    std::string declaredType;
    bool hasDefault = false;
    std::string defaultExpression; // as the library keeps it
    int hidden = 0;                // 0 plain, 2 virtual generated, 3 stored generated (table_xinfo)
};
inline constexpr int kHiddenVirtualGenerated = 2;
inline constexpr int kHiddenStoredGenerated = 3;

// Binds v to parameter i of stmt as the value's own storage class. Text and blob bytes are not copied:
// v must stay unchanged until the statement has been stepped.
void BindRecoveredValue(sqlite3_stmt* stmt, int i, const RecoveredValue& v);

// Columns of table on connection, in declaration order (empty when the table is unknown).
std::vector<TableColumn> ReadTableColumns(GuardedConnection& connection, const std::string& table);

} // namespace varnel
