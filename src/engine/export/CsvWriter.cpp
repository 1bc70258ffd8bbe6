/*
 * Turns recovered values into CSV fields and writes a header line and one line per row, each ended
 * by kCsvLineEnd.
 */
#include "engine/export/CsvWriter.h"

namespace varnel {

std::string CsvTextField(std::string_view text)
{
    // Only non-empty text with no comma, quote, CR or LF is returned unchanged. The empty text is
    // quoted as "" so that it differs from NULL's empty field. Example: a"b becomes "a""b".
    if (!text.empty() && text.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(text);
    std::string field;
    field.reserve(text.size() + 2);
    field += '"';
    for (char c : text)
    {
        if (c == '"')
            field += '"';
        field += c;
    }
    field += '"';
    return field;
}

std::string HexDigits(std::string_view bytes)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (unsigned char b : bytes)
    {
        // The high nibble comes first, so byte 0x3C gives "3C".
        hex += kDigits[b >> 4];
        hex += kDigits[b & 0x0F];
    }
    return hex;
}

std::string CsvField(const RecoveredValue& value)
{
    switch (value.kind)
    {
    case RecoveredValue::Kind::Null:
        return {};
    case RecoveredValue::Kind::Integer:
        return std::to_string(value.integer);
    case RecoveredValue::Kind::Real:
        return FormatReal(value.real);
    case RecoveredValue::Kind::Text:
        return CsvTextField(value.bytes);
    case RecoveredValue::Kind::Blob:
        // An empty blob would give no hex digits and look like NULL, so it is written as ""
        // instead.
        return value.bytes.empty() ? CsvTextField({}) : HexDigits(value.bytes);
    }
    return {};
}

void CsvWriter::Header(const std::vector<std::string>& columnNames)
{
    for (std::size_t i = 0; i < columnNames.size(); ++i)
        m_out << (i ? "," : "") << CsvTextField(columnNames[i]);
    m_out << kCsvLineEnd;
}

void CsvWriter::Row(const RecoveredRow& row)
{
    // The line gets as many fields as the row has values, with no check against the header's
    // column count.
    for (std::size_t i = 0; i < row.size(); ++i)
    {
        if (i)
            m_out << ',';
        m_out << CsvField(row[i]);
    }
    m_out << kCsvLineEnd;
    ++m_nRows;
}

} // namespace varnel
