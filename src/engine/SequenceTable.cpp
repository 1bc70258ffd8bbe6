/*
 * Recognises the source's sqlite_sequence by its descriptor name, gathers its (name, seq) rows
 * while the table is walked, and merges them afterwards into the repaired database's sequence
 * table. SequenceRows is the row sink filled during the walk, and MergeSequenceValues reads its
 * entries once the tables have been written.
 */
#include "engine/SequenceTable.h"

#include "engine/GuardedConnection.h"
#include "engine/SideTables.h"
#include "platform/TextConvert.h"

#include <sqlite3.h>

namespace varnel {

namespace {

constexpr char kSequenceTable[] = "sqlite_sequence";

// Statements of the merge; names and values are bound, never placed in the text.
constexpr char kTableExists[] = "SELECT 1 FROM main.sqlite_master WHERE type = 'table' AND name = ?1";
constexpr char kRaise[] = "UPDATE main.sqlite_sequence SET seq = max(seq, ?2) WHERE name = ?1";
constexpr char kAdd[] = "INSERT INTO main.sqlite_sequence(name, seq) VALUES(?1, ?2)";

bool Run(GuardedConnection& db, sqlite3_stmt* stmt, const SequenceRows::Entry& entry)
{
    sqlite3_bind_text(stmt, 1, entry.name.data(), static_cast<int>(entry.name.size()), SQLITE_TRANSIENT);
    // Binds seq only when the statement has a second parameter, so a name-only statement can go
    // through the same path.
    if (sqlite3_bind_parameter_count(stmt) >= 2)
        sqlite3_bind_int64(stmt, 2, entry.seq);
    const bool done = db.StepTrusted(stmt);
    // Resetting lets the one prepared statement serve every entry; the next call binds over the
    // old values.
    sqlite3_reset(stmt);
    return done;
}

bool Exists(sqlite3_stmt* stmt, const std::string& name)
{
    sqlite3_bind_text(stmt, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    const bool found = sqlite3_step(stmt) == SQLITE_ROW;
    sqlite3_reset(stmt);
    return found;
}

} // namespace

bool IsSequenceTable(const std::u16string& descriptorName)
{
    std::string name = Utf16ToUtf8(descriptorName);
    const std::size_t first = name.find_first_not_of(" \t\r\n");
    const std::size_t last = name.find_last_not_of(" \t\r\n");
    // Blanks are cut before unquoting: ` "SQLite_Sequence" ` gives "SQLite_Sequence", whose key
    // "sqlite_sequence" matches.
    name = first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
    return NameKey(UnquotedName(name)) == kSequenceTable;
}

void SequenceRows::OnRow(const RecoveredRow& row)
{
    // A damaged pair (no text name, no integer) cannot say where a table's ids stood.
    if (row.size() < 2 || row[0].kind != RecoveredValue::Kind::Text || row[1].kind != RecoveredValue::Kind::Integer)
        return;
    m_vRows.push_back({row[0].bytes, row[1].integer});
}

void MergeSequenceValues(GuardedConnection& connection, const SequenceRows& rows,
                         const std::function<void(const std::u16string&)>& logLine)
{
    std::string error;
    sqlite3_stmt* exists = connection.PrepareTrusted(kTableExists, error);
    if (!exists || !Exists(exists, kSequenceTable))
    {
        // No AUTOINCREMENT table was saved: no id has to go on after an old one.
        sqlite3_finalize(exists);
        return;
    }
    sqlite3_stmt* raise = connection.PrepareTrusted(kRaise, error);
    // The insert is prepared only when the update was, so error holds the first failure.
    sqlite3_stmt* add = raise ? connection.PrepareTrusted(kAdd, error) : nullptr;
    std::uint64_t merged = 0;
    if (add)
    {
        // All entries go in one transaction rather than one each.
        connection.ExecTrusted("BEGIN", error);
        for (const SequenceRows::Entry& entry : rows.Rows())
        {
            // Only tables of the repaired database have ids to continue.
            if (!Exists(exists, entry.name))
                continue;
            // sqlite3_changes counts rows the UPDATE matched, even when max() left seq unchanged.
            // So a stored seq of 10 against a recovered 7 still counts as one change and adds no
            // second row; zero changes means the name is absent and is inserted.
            if (!Run(connection, raise, entry) ||
                (sqlite3_changes(connection.Handle()) == 0 && !Run(connection, add, entry)))
            {
                logLine(u"Error: " + Utf8ToUtf16(sqlite3_errmsg(connection.Handle())));
                break;
            }
            ++merged;
        }
        // Entries merged before a break are committed; a failed COMMIT is rolled back so the
        // connection does not stay inside a transaction.
        if (!connection.ExecTrusted("COMMIT", error))
            connection.ExecTrusted("ROLLBACK", error);
    }
    else if (!error.empty())
        logLine(u"Error: " + Utf8ToUtf16(error));
    sqlite3_finalize(exists);
    sqlite3_finalize(raise);
    sqlite3_finalize(add);
    // merged counts only the entries that went through, so a stop after an error reports fewer
    // tables.
    logLine(u"Sequence values of " + ToU16(static_cast<unsigned long long>(merged)) + u" tables restored in " +
                       Utf8ToUtf16(kSequenceTable));
}

} // namespace varnel
