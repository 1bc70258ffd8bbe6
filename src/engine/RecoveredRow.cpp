/*
 * Helpers over decoded rows: ReadLargeValue turns a value held in the source file into in-memory
 * bytes, and FormatReal and DisplayText render values as text for the records list.
 */
#include "engine/RecoveredRow.h"

#include "platform/TextConvert.h"

#include <charconv>
#include <cmath>

namespace varnel {

bool HasLargeValue(const RecoveredRow& row)
{
    for (const RecoveredValue& value : row)
        if (value.large)
            return true;
    return false;
}

bool ReadLargeValue(RecoveredValue& value)
{
    if (!value.large)
        return true;
    // Moving the source out first leaves the value without a source even when the read fails, so a
    // second call returns true without reading.
    const std::shared_ptr<LargeValueSource> source = std::move(value.large);
    value.large.reset();
    value.bytes.resize(static_cast<std::size_t>(source->Size()));
    return source->ReadPiece(0, reinterpret_cast<std::uint8_t*>(value.bytes.data()), value.bytes.size());
}

bool ReadLargeValues(RecoveredRow& row)
{
    bool all = true;
    for (RecoveredValue& value : row)
        all = ReadLargeValue(value) && all;
    return all;
}

std::string FormatReal(double value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "Inf" : "-Inf";
    char buf[64];
    // std::to_chars without a precision gives the shortest text that reads back as the same
    // double.
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    // 2.0 prints as "2" and becomes "2.0"; 1e+20 already holds an 'e' and stays as it is.
    std::string text(buf, res.ptr);
    // Keep a real recognisable as a real (SQL reads "2" as an integer).
    if (text.find_first_of(".eE") == std::string::npos)
        text += ".0";
    return text;
}

std::u16string DisplayText(const RecoveredValue& v)
{
    switch (v.kind)
    {
    case RecoveredValue::Kind::Null:
        return {};
    case RecoveredValue::Kind::Integer:
        return ToU16(static_cast<long long>(v.integer));
    case RecoveredValue::Kind::Real:
        return Utf8ToUtf16(FormatReal(v.real));
    case RecoveredValue::Kind::Text:
        return Utf8ToUtf16(v.bytes);
    case RecoveredValue::Kind::Blob:
        return u"< Blob Data >";
    }
    return {};
}

} // namespace varnel
