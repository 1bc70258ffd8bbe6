#pragma once
// Values as SQL literals that libsqlite3 reads back with the same storage class and content: integers
// in decimal, texts in apostrophes (doubled inside; a NUL character as char(0)), blobs as X'..', NULL.
// A real is written as the shortest decimal text that reads back as the same double. Older libraries
// do not round every decimal text correctly, so each one is read back once through the library; a text
// that would come back different is replaced by an exact product of an integer and powers of two.
#include "engine/RecoveredRow.h"

#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace varnel {

std::string SqlTextLiteral(std::string_view utf8);
std::string SqlBlobLiteral(std::string_view bytes);
// An expression that evaluates to exactly value (finite, not zero) on any IEEE 754 machine.
std::string SqlExactRealExpression(double value);

class SqlRealFormatter
{
public:
    SqlRealFormatter();
    ~SqlRealFormatter();
    SqlRealFormatter(const SqlRealFormatter&) = delete;
    SqlRealFormatter& operator=(const SqlRealFormatter&) = delete;

    std::string Literal(double value);

private:
    // True when the library reads text back as exactly value.
    bool ReadsBackAs(const std::string& text, double value);

    sqlite3* m_pDb = nullptr;
    sqlite3_stmt* m_pCast = nullptr;
};

// One value as a literal (reals through formatter).
std::string SqlLiteral(const RecoveredValue& value, SqlRealFormatter& formatter);

} // namespace varnel
