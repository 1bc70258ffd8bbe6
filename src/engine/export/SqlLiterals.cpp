/*
 * Turns recovered values into SQL literal text. Text gets its apostrophes doubled and its NUL
 * bytes spliced in through char(0), and blobs become hex literals. Reals go through
 * SqlRealFormatter, which formats the shortest text and has its own in-memory SQLite connection
 * cast it back, falling back to SqlExactRealExpression when the bits differ. Each formatter keeps
 * that connection and its prepared statement for its whole life.
 */
#include "engine/export/SqlLiterals.h"

#include "engine/export/CsvWriter.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <sqlite3.h>

namespace varnel {

namespace {
constexpr int kMantissaBits = 53;
constexpr int kLargestShift = 62;        // 2^62 is still an exact integer literal
constexpr char kInfinity[] = "9e999";    // beyond the largest double: the library reads infinity
} // namespace

std::string SqlTextLiteral(std::string_view utf8)
{
    std::string literal;
    literal.reserve(utf8.size() + 2);
    literal += '\'';
    for (char c : utf8)
    {
        if (c == '\'')
            literal += "''";
        else if (c == '\0')
            literal += "'||char(0)||'"; // a NUL would end the statement text
        else
            literal += c;
    }
    literal += '\'';
    return literal;
}

std::string SqlBlobLiteral(std::string_view bytes) { return "X'" + HexDigits(bytes) + "'"; }

std::string SqlExactRealExpression(double value)
{
    // value = mantissa * 2^exponent with an integer mantissa of at most 53 bits; multiplying or dividing
    // by a power of two is exact as long as the result is representable, which every step's is.
    int exponent = 0;
    // For 0.75, frexp gives 0.75 and exponent 0; the mantissa 0.75·2^53 is halved down to 3 with
    // exponent −2, giving (CAST(3 AS REAL)/4).
    const double fraction = std::frexp(value, &exponent);
    auto mantissa = static_cast<std::int64_t>(std::ldexp(fraction, kMantissaBits));
    exponent -= kMantissaBits;
    // Dropping trailing zero bits keeps the mantissa and the number of factors small; a negative
    // value keeps its sign in the mantissa.
    while (mantissa != 0 && mantissa % 2 == 0)
    {
        mantissa /= 2;
        ++exponent;
    }
    std::string expression = "(CAST(" + std::to_string(mantissa) + " AS REAL)";
    const char op = exponent < 0 ? '/' : '*';
    // The power of two is applied in steps of at most 2^62, because a signed 64-bit integer cannot
    // hold 2^63.
    for (int left = std::abs(exponent); left > 0;)
    {
        const int shift = left > kLargestShift ? kLargestShift : left;
        expression += op + std::to_string(std::int64_t{1} << shift);
        left -= shift;
    }
    return expression + ")";
}

SqlRealFormatter::SqlRealFormatter()
{
    // When opening or preparing fails, m_pCast stays null and ReadsBackAs answers false, so every
    // real takes the exact expression.
    if (sqlite3_open_v2(":memory:", &m_pDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(m_pDb, "SELECT CAST(?1 AS REAL)", -1, &m_pCast, nullptr) != SQLITE_OK)
        m_pCast = nullptr;
}

SqlRealFormatter::~SqlRealFormatter()
{
    sqlite3_finalize(m_pCast);
    sqlite3_close(m_pDb);
}

bool SqlRealFormatter::ReadsBackAs(const std::string& text, double value)
{
    if (!m_pCast)
        return false;
    // Text is bound without a copy, so the reset and clear after the step drop the statement's
    // reference to it before text goes away.
    sqlite3_reset(m_pCast);
    sqlite3_bind_text(m_pCast, 1, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    bool same = false;
    if (sqlite3_step(m_pCast) == SQLITE_ROW)
    {
        const double back = sqlite3_column_double(m_pCast, 0);
        // The bytes of both doubles are compared, so only an identical bit pattern counts as
        // reading back.
        same = std::memcmp(&back, &value, sizeof value) == 0;
    }
    sqlite3_reset(m_pCast);
    sqlite3_clear_bindings(m_pCast);
    return same;
}

std::string SqlRealFormatter::Literal(double value)
{
    if (std::isnan(value))
        return "NULL"; // the library stores no NaN: it becomes NULL as well
    if (std::isinf(value))
        return value > 0 ? kInfinity : std::string("-") + kInfinity;
    // Zero is handled here because the exact expression takes no zero, and -0.0 keeps its sign.
    if (value == 0)
        return std::signbit(value) ? "-0.0" : "0.0";
    const std::string shortest = FormatReal(value);
    // The longer exact expression is written only when the library would read the shortest text
    // back as a different double.
    return ReadsBackAs(shortest, value) ? shortest : SqlExactRealExpression(value);
}

std::string SqlLiteral(const RecoveredValue& value, SqlRealFormatter& formatter)
{
    switch (value.kind)
    {
    case RecoveredValue::Kind::Null:
        return "NULL";
    case RecoveredValue::Kind::Integer:
        return std::to_string(value.integer);
    case RecoveredValue::Kind::Real:
        return formatter.Literal(value.real);
    case RecoveredValue::Kind::Text:
        return SqlTextLiteral(value.bytes);
    case RecoveredValue::Kind::Blob:
        return SqlBlobLiteral(value.bytes);
    }
    // Reached only when value.kind holds none of the listed kinds.
    return "NULL";
}

} // namespace varnel
