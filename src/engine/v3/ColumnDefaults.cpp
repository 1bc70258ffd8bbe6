/*
 * Computes the value each stored column yields when a record lacks it. The CREATE TABLE text is
 * compiled on a guarded private connection and its columns are read back. Each DEFAULT expression
 * is evaluated with a SELECT, then passed through a temporary table whose five columns carry the
 * five affinities. EvaluateColumnDefaults drives these steps and creates that table before any
 * ApplyAffinity call. Each stored value is deleted again, so the table never holds more than one
 * row.
 */
#include "engine/v3/ColumnDefaults.h"

#include "engine/GuardedConnection.h"
#include "engine/sql/AsciiCase.h"

#include <sqlite3.h>

namespace varnel {

namespace {

// Copies the column into a RecoveredValue before the statement is finalized; a null blob pointer,
// as for a zero-length blob, becomes an empty blob.
RecoveredValue ColumnValue(sqlite3_stmt* stmt, int i)
{
    switch (sqlite3_column_type(stmt, i))
    {
    case SQLITE_INTEGER:
        return RecoveredValue::Integer(sqlite3_column_int64(stmt, i));
    case SQLITE_FLOAT:
        return RecoveredValue::Real(sqlite3_column_double(stmt, i));
    case SQLITE_TEXT: {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        return RecoveredValue::Text(std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt, i))));
    }
    case SQLITE_BLOB: {
        const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt, i));
        const int n = sqlite3_column_bytes(stmt, i);
        return RecoveredValue::Blob(p ? std::string(p, static_cast<std::size_t>(n)) : std::string());
    }
    default:
        return RecoveredValue::Null();
    }
}

// Evaluates one DEFAULT expression (text from the damaged file) under the expression guard.
RecoveredValue EvaluateExpression(GuardedConnection& db, const std::string& expression)
{
    std::string error;
    // The expression text comes from the damaged file, so it goes through the guarded Recovered
    // path; a statement that fails to prepare or yields no row gives NULL.
    sqlite3_stmt* stmt = db.PrepareRecovered("SELECT " + expression, RecoveredStatementKind::Expression, error);
    if (!stmt)
        return RecoveredValue::Null();
    RecoveredValue v = sqlite3_step(stmt) == SQLITE_ROW ? ColumnValue(stmt, 0) : RecoveredValue::Null();
    sqlite3_finalize(stmt);
    return v;
}

// Passes v through a column of the given affinity, the way a stored value is converted.
RecoveredValue ApplyAffinity(GuardedConnection& db, const char* affinity, const RecoveredValue& v)
{
    std::string error;
    const std::string column = std::string("c_") + affinity;
    // The column name is c_ plus the affinity name, matching the temp table that
    // EvaluateColumnDefaults creates; any failed step returns v unchanged.
    sqlite3_stmt* ins = db.PrepareTrusted("INSERT INTO temp.affinity(" + column + ") VALUES(?1)", error);
    if (!ins)
        return v;
    BindRecoveredValue(ins, 1, v);
    const bool stored = sqlite3_step(ins) == SQLITE_DONE;
    sqlite3_finalize(ins);
    if (!stored)
        return v;
    RecoveredValue out = v;
    if (sqlite3_stmt* sel = db.PrepareTrusted("SELECT " + column + " FROM temp.affinity", error))
    {
        if (sqlite3_step(sel) == SQLITE_ROW)
            out = ColumnValue(sel, 0);
        sqlite3_finalize(sel);
    }
    // Deleting the row keeps the table empty, so the next call's SELECT reads back only its own
    // value.
    db.ExecTrusted("DELETE FROM temp.affinity", error);
    return out;
}

} // namespace

const char* ColumnAffinity(std::string_view declaredType)
{
    // The checks run in the library's order and the first match wins, so a type such as FLOATING
    // POINT contains INT and gets INTEGER, not REAL.
    auto has = [&](std::string_view word) { return FindIgnoringCase(declaredType, word) != std::string_view::npos; };
    if (has("INT"))
        return "INTEGER";
    if (has("CHAR") || has("CLOB") || has("TEXT"))
        return "TEXT";
    // An empty or all-whitespace declared type also has BLOB affinity.
    if (has("BLOB") || declaredType.find_first_not_of(" \t\r\n") == std::string_view::npos)
        return "BLOB";
    if (has("REAL") || has("FLOA") || has("DOUB"))
        return "REAL";
    return "NUMERIC";
}

std::vector<RecoveredValue> EvaluateColumnDefaults(std::string_view createTableSql)
{
    std::vector<RecoveredValue> defaults;
    GuardedConnection db;
    std::string error;
    if (!db.Open({}, error) || !db.ExecRecovered(createTableSql, RecoveredStatementKind::CreateTable, error))
        return defaults;
    if (!db.ExecTrusted("CREATE TEMP TABLE affinity(c_INTEGER INTEGER, c_TEXT TEXT, c_BLOB BLOB, c_REAL REAL, "
                        "c_NUMERIC NUMERIC)",
                        error))
        return defaults;
    // LastCreatedTable names the table the recovered CREATE TABLE made; the results follow its
    // column order.
    for (const TableColumn& column : ReadTableColumns(db, db.LastCreatedTable()))
    {
        // Virtual generated columns are not stored in records, so they get no slot and the result
        // lines up with stored columns only.
        if (column.hidden == kHiddenVirtualGenerated)
            continue;
        if (!column.hasDefault)
        {
            defaults.push_back(RecoveredValue::Null());
            continue;
        }
        const RecoveredValue v = EvaluateExpression(db, column.defaultExpression);
        const char* affinity = ColumnAffinity(column.declaredType);
        // A BLOB-affinity column converts nothing, so text and blobs stay as evaluated. Under the
        // other affinities a NULL default stays NULL and every other value is converted; for
        // example, TEXT affinity turns a default 5 into the text 5.
        const bool number = v.kind == RecoveredValue::Kind::Integer || v.kind == RecoveredValue::Kind::Real;
        // A number read into a column without affinity still gets the numeric conversion.
        if (std::string_view(affinity) == "BLOB")
            defaults.push_back(number ? ApplyAffinity(db, "NUMERIC", v) : v);
        else
            defaults.push_back(v.kind == RecoveredValue::Kind::Null ? v : ApplyAffinity(db, affinity, v));
    }
    return defaults;
}

} // namespace varnel
