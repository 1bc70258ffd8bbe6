#include "engine/RecoveredRow.h"

#include "platform/TextConvert.h"

#include <charconv>
#include <cmath>

namespace varnel {

std::string FormatReal(double value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "Inf" : "-Inf";
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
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
