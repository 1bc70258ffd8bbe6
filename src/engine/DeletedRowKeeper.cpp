/*
 * Writes rows into a side table that is created on the first Keep call: bookkeeping columns first,
 * then the table's columns. One prepared INSERT serves every row. EnsureTable tries only once, so
 * if creation failed, every later Keep counts its row as lost.
 */
#include "engine/DeletedRowKeeper.h"

#include <sqlite3.h>

#include <set>

namespace varnel {

DeletedRowKeeper::DeletedRowKeeper(GuardedConnection& db, const TakenNames& taken, std::string sideTableBase,
                                   std::vector<std::string> bookkeeping, std::vector<std::string> columns)
    : m_db(db), m_setTaken(taken), m_strBase(std::move(sideTableBase)), m_vBookkeeping(std::move(bookkeeping)),
      m_vColumns(std::move(columns))
{
}

// m_pInsert stays null when no table was made; finalizing a null statement does nothing.
DeletedRowKeeper::~DeletedRowKeeper() { sqlite3_finalize(m_pInsert); }

bool DeletedRowKeeper::EnsureTable()
{
    // The outcome of the single attempt is remembered.
    if (m_bTried)
        return m_pInsert != nullptr;
    m_bTried = true;
    const std::string name = FreeSideTableName(m_db, m_setTaken, m_strBase);
    // An empty name means no free side-table name was found, and no table is made.
    if (name.empty())
        return false;
    std::set<std::string> used;
    std::string columns;
    std::string parameters;
    // With a bookkeeping column "_src_page" and a table column of the same name, the second
    // becomes "_src_page_". The INSERT gets one "?" for each column added.
    auto add = [&](std::string column) {
        // A table column named like a bookkeeping one (or twice, in a damaged text) cannot take its place.
        while (!used.insert(NameKey(column)).second)
            column += "_";
        columns += (columns.empty() ? "" : ", ") + QuoteIdentifier(column);
        parameters += parameters.empty() ? "?" : ",?";
    };
    for (const std::string& column : m_vBookkeeping)
        add(column);
    for (const std::string& column : m_vColumns)
        add(column);
    std::string error;
    if (!m_db.ExecTrusted("CREATE TABLE main." + QuoteIdentifier(name) + "(" + columns + ")", error))
        return false;
    m_pInsert = m_db.PrepareTrusted("INSERT INTO main." + QuoteIdentifier(name) + " VALUES(" + parameters + ")", error);
    // The side table's name is recorded only once its INSERT is ready.
    if (m_pInsert)
        m_strSideTable = name;
    return m_pInsert != nullptr;
}

bool DeletedRowKeeper::Keep(const std::vector<RecoveredValue>& bookkeeping, const RecoveredRow& values)
{
    bool kept = false;
    if (EnsureTable())
    {
        // Parameters are numbered from 1: bookkeeping values first, then the row's. With 4
        // bookkeeping names and 3 columns, a row of 2 values binds positions 1 to 6 and gets NULL
        // at 7; any values beyond the columns are ignored.
        int at = 1;
        for (std::size_t i = 0; i < m_vBookkeeping.size(); ++i, ++at)
        {
            if (i < bookkeeping.size())
                BindRecoveredValue(m_pInsert, at, bookkeeping[i]);
            else
                sqlite3_bind_null(m_pInsert, at);
        }
        for (std::size_t i = 0; i < m_vColumns.size(); ++i, ++at)
        {
            if (i < values.size())
                BindRecoveredValue(m_pInsert, at, values[i]);
            else
                sqlite3_bind_null(m_pInsert, at);
        }
        kept = m_db.StepTrusted(m_pInsert);
        // Reset and cleared bindings let the same statement take the next row.
        sqlite3_reset(m_pInsert);
        sqlite3_clear_bindings(m_pInsert);
    }
    // Every call is counted as either kept or lost, including calls made after the table could not
    // be made.
    ++(kept ? m_nKept : m_nLost);
    return kept;
}

} // namespace varnel
