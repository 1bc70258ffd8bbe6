#pragma once
// RFC 4180 text of recovered rows: fields separated by commas, lines ended by CR LF. A field is quoted
// (its quotes doubled) when it holds a comma, a quote, CR or LF. NULL is an empty field and the empty
// text (and the empty blob) a quoted empty field (""), so the two stay apart; a blob is written as
// upper-case hexadecimal digits, a real as the shortest text that reads back as the same number.
#include "engine/RecoveredRow.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace varnel {

inline constexpr std::string_view kCsvLineEnd = "\r\n";

// text as one field: quoted only when it must be (the empty text is quoted too).
std::string CsvTextField(std::string_view text);
// One value as a field.
std::string CsvField(const RecoveredValue& value);
// Bytes as upper-case hexadecimal digits, two a byte.
std::string HexDigits(std::string_view bytes);

class CsvWriter
{
public:
    explicit CsvWriter(std::ostream& out) : m_out(out) {}
    // The header line: one field a column name.
    void Header(const std::vector<std::string>& columnNames);
    void Row(const RecoveredRow& row);
    std::uint64_t Rows() const { return m_nRows; }

private:
    std::ostream& m_out;
    std::uint64_t m_nRows = 0;
};

} // namespace varnel
