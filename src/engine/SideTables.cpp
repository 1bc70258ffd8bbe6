/*
 * Builds side tables for rows that cannot go into their own table. UnquotedName and NameKey turn a
 * written name into a case-free key, and FreeSideTableName picks the first name free both in the
 * taken set and in the repaired schema. SideTableKeeper creates its table at most once, on Create
 * or the first Keep, then reuses one prepared INSERT for every row. RefusedRowKeeper wraps it with
 * a single reason column.
 */
#include "engine/SideTables.h"

#include <set>
#include <sqlite3.h>

namespace varnel {

namespace {

constexpr char kRefusedSuffix[] = "_refused";
constexpr char kReasonColumn[] = "_src_reason";
// Enough for any real clash; a bound keeps a hostile file from making us search forever.
constexpr int kMaxSuffixNumber = 1000;

bool ExistsInRepaired(GuardedConnection& db, const std::string& name)
{
    std::string error;
    // No type filter: an index, view or trigger of that name also makes the name unavailable.
    sqlite3_stmt* stmt = db.PrepareTrusted("SELECT 1 FROM main.sqlite_master WHERE lower(name) = lower(?1)", error);
    // A failed prepare counts the name as unused.
    if (!stmt)
        return false;
    sqlite3_bind_text(stmt, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    const bool found = sqlite3_step(stmt) == SQLITE_ROW;
    sqlite3_finalize(stmt);
    return found;
}

} // namespace

std::string UnquotedName(const std::string& written)
{
    if (written.size() < 2)
        return written;
    const char open = written.front();
    // A bracket closes with ']', while the other quote characters close with themselves.
    const char close = open == '[' ? ']' : open;
    if ((open != '"' && open != '`' && open != '\'' && open != '[') || written.back() != close)
        return written;
    std::string name;
    for (std::size_t i = 1; i + 1 < written.size(); ++i)
    {
        name.push_back(written[i]);
        // For "a""b", the quote at index 2 is kept and the one at 3 skipped, giving a"b. The i + 2
        // bound keeps the final closing quote from pairing up.
        if (open != '[' && written[i] == close && i + 2 < written.size() && written[i + 1] == close)
            ++i; // a doubled quote stands for one
    }
    return name;
}

std::string NameKey(const std::string& name)
{
    std::string key = name;
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return key;
}

std::string FreeSideTableName(GuardedConnection& db, const TakenNames& taken, const std::string& base)
{
    for (int n = 1; n <= kMaxSuffixNumber; ++n)
    {
        // With base "t_refused", the names tried are "t_refused", then "t_refused_2",
        // "t_refused_3" and so on.
        const std::string name = n == 1 ? base : base + "_" + std::to_string(n);
        if (!taken.count(NameKey(name)) && !ExistsInRepaired(db, name))
            return name;
    }
    // An empty result makes EnsureTable fail, and every later row is then counted as lost.
    return {};
}

SideTableKeeper::SideTableKeeper(GuardedConnection& db, const TakenNames& taken, std::string sideTableBase,
                                   std::vector<std::string> bookkeeping, std::vector<std::string> columns)
    : m_db(db), m_setTaken(taken), m_strBase(std::move(sideTableBase)), m_vBookkeeping(std::move(bookkeeping)),
      m_vColumns(std::move(columns))
{
}

SideTableKeeper::~SideTableKeeper() { sqlite3_finalize(m_pInsert); }

bool SideTableKeeper::EnsureTable()
{
    // Only one attempt is made: after a failed creation, each later Keep skips straight to
    // counting the row lost.
    if (m_bTried)
        return m_pInsert != nullptr;
    m_bTried = true;
    const std::string name = FreeSideTableName(m_db, m_setTaken, m_strBase);
    if (name.empty())
        return false;
    std::set<std::string> used;
    std::string columns;
    std::string parameters;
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
    // Columns carry no declared type, so each bound value keeps the storage class it was read
    // with.
    if (!m_db.ExecTrusted("CREATE TABLE main." + QuoteIdentifier(name) + "(" + columns + ")", m_strError))
        return false;
    m_pInsert =
        m_db.PrepareTrusted("INSERT INTO main." + QuoteIdentifier(name) + " VALUES(" + parameters + ")", m_strError);
    // The side table's name is recorded only once its insert is ready, so SideTable() stays empty
    // after a failure.
    if (m_pInsert)
        m_strSideTable = name;
    return m_pInsert != nullptr;
}

bool SideTableKeeper::Keep(const std::vector<RecoveredValue>& bookkeeping, const RecoveredRow& values)
{
    bool kept = false;
    if (EnsureTable())
    {
        int at = 1;
        // Parameter numbers run on from the bookkeeping values into the row's own columns.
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
        sqlite3_reset(m_pInsert);
        sqlite3_clear_bindings(m_pInsert);
    }
    // A row counts as lost both when the table could not be made and when the insert fails.
    ++(kept ? m_nKept : m_nLost);
    return kept;
}

RefusedRowKeeper::RefusedRowKeeper(GuardedConnection& db, const TakenNames& taken, const std::string& table,
                                   std::vector<std::string> columns)
    : m_keeper(db, taken, table + kRefusedSuffix, {kReasonColumn}, std::move(columns))
{
}

bool RefusedRowKeeper::Keep(const RecoveredValue* values, std::size_t count, const std::string& reason)
{
    // The reason becomes the single text bookkeeping value, and the values are copied into a row
    // of count entries.
    return m_keeper.Keep({RecoveredValue::Text(reason)}, RecoveredRow(values, values + count));
}

} // namespace varnel
