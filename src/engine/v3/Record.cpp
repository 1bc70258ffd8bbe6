#include "engine/v3/Record.h"

#include "engine/v3/BigEndian.h"
#include "engine/v3/Varint.h"
#include "platform/TextConvert.h"

#include <algorithm>
#include <cstring>

namespace varnel::v3 {

namespace {

// Serial types of the record format.
constexpr std::uint64_t kSerialNull = 0;
constexpr std::uint64_t kSerialFloat = 7;
constexpr std::uint64_t kSerialZero = 8;
constexpr std::uint64_t kSerialOne = 9;
constexpr std::uint64_t kSerialReserved10 = 10;
constexpr std::uint64_t kSerialReserved11 = 11;
constexpr std::uint64_t kSerialFirstBlob = 12; // even from here: blob of (t-12)/2, odd: text of (t-13)/2
constexpr unsigned kIntegerBytes[] = {0, 1, 2, 3, 4, 6, 8};

void SetText(RecoveredValue& v, const std::uint8_t* p, std::size_t n, TextEncoding encoding)
{
    v.kind = RecoveredValue::Kind::Text;
    if (encoding == TextEncoding::Utf8)
        v.bytes.assign(reinterpret_cast<const char*>(p), n);
    else
    {
        v.bytes.clear();
        AppendUtf16AsUtf8(p, n, encoding == TextEncoding::Utf16be, v.bytes);
    }
}

// The length of text cut at n without the bytes of a character the cut split: a UTF-8 lead byte and
// fewer continuation bytes than it announces are no text (an odd last byte of UTF-16 text is dropped by
// the conversion).
std::size_t WholeCharactersOf(const std::uint8_t* p, std::size_t n, TextEncoding encoding)
{
    if (encoding != TextEncoding::Utf8)
        return n;
    std::size_t lead = n;
    for (std::size_t back = 0; back < 4 && lead > 0; ++back)
    {
        const std::uint8_t b = p[--lead];
        if ((b & 0xC0) != 0x80)
        {
            const std::size_t want = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
            return n - lead < want ? lead : n;
        }
    }
    return n;
}

void SetBlob(RecoveredValue& v, const std::uint8_t* p, std::size_t n)
{
    v.kind = RecoveredValue::Kind::Blob;
    v.bytes.assign(reinterpret_cast<const char*>(p), n);
}

void SetInteger(RecoveredValue& v, std::int64_t i)
{
    v.kind = RecoveredValue::Kind::Integer;
    v.integer = i;
}

} // namespace

RecordResult RecordDecoder::Decode(const std::uint8_t* payload, std::size_t size, std::uint64_t declaredLength,
                                   std::int64_t rowid, const RecordLayout& layout, RecoveredRow& row)
{
    RecordResult result;
    const std::uint8_t* end = payload + size;
    std::uint64_t headerSize = 0;
    const std::size_t sizeBytes = ReadVarint(payload, end, headerSize);
    if (sizeBytes == 0 || headerSize < sizeBytes || headerSize > declaredLength)
    {
        result.fault = sizeBytes == 0 && size < declaredLength ? RecordFault::ValueCut : RecordFault::ImpossibleHeader;
        return result;
    }

    // Serial types, as many as the table has columns and the header holds, and one more when the header
    // holds more: a record with more fields than the table has columns is not one of its rows.
    const bool headerPresent = headerSize <= size;
    const std::uint8_t* headerEnd = payload + (headerPresent ? headerSize : size);
    const std::uint8_t* p = payload + sizeBytes;
    const std::size_t columns = static_cast<std::size_t>(layout.columnCount > 0 ? layout.columnCount : 0);
    m_vSerialTypes.clear();
    RecordFault headerFault = RecordFault::None;
    while (p < headerEnd && m_vSerialTypes.size() <= columns)
    {
        std::uint64_t t = 0;
        const std::size_t n = ReadVarint(p, headerEnd, t);
        if (n == 0)
        {
            if (m_vSerialTypes.size() < columns)
                headerFault = headerPresent ? RecordFault::ImpossibleHeader : RecordFault::ValueCut;
            break;
        }
        m_vSerialTypes.push_back(t);
        p += n;
    }
    if (headerFault == RecordFault::None && !headerPresent && m_vSerialTypes.size() < columns)
        headerFault = RecordFault::ValueCut;

    // Values.
    std::uint64_t offset = headerSize;
    const std::size_t values = std::min(m_vSerialTypes.size(), columns);
    for (std::size_t i = 0; i < values; ++i)
    {
        const std::uint64_t t = m_vSerialTypes[i];
        RecoveredValue& v = row[i];
        const std::uint64_t available = offset <= size ? size - offset : 0;
        const std::uint8_t* at = payload + (offset <= size ? offset : size);
        if (t == kSerialNull)
        {
            if (static_cast<int>(i) == layout.rowidColumn)
                SetInteger(v, rowid);
            else
                v.kind = RecoveredValue::Kind::Null;
        }
        else if (t < kSerialFloat)
        {
            const unsigned bytes = kIntegerBytes[t];
            if (bytes > available)
            {
                result.fault = RecordFault::ValueCut;
                return result;
            }
            SetInteger(v, ReadSignedBE(at, bytes));
            offset += bytes;
        }
        else if (t == kSerialFloat)
        {
            if (available < sizeof(double))
            {
                result.fault = RecordFault::ValueCut;
                return result;
            }
            const std::uint64_t bits = static_cast<std::uint64_t>(ReadSignedBE(at, sizeof(double)));
            v.kind = RecoveredValue::Kind::Real;
            std::memcpy(&v.real, &bits, sizeof v.real);
            offset += sizeof(double);
        }
        else if (t == kSerialZero || t == kSerialOne)
            SetInteger(v, t == kSerialOne ? 1 : 0);
        else if (t == kSerialReserved10 || t == kSerialReserved11)
        {
            result.fault = RecordFault::ImpossibleHeader;
            return result;
        }
        else
        {
            const std::uint64_t length = (t - kSerialFirstBlob) / 2;
            const bool text = (t & 1) != 0;
            const bool whole = length <= available;
            const std::size_t n = static_cast<std::size_t>(whole ? length : available);
            if (text)
                SetText(v, at, whole ? n : WholeCharactersOf(at, n, layout.encoding), layout.encoding);
            else
                SetBlob(v, at, n);
            if (!whole)
            {
                // Kept as far as it was read: the bytes that came before a break in the payload.
                result.decoded = static_cast<int>(i) + (n > 0 ? 1 : 0);
                result.fault = RecordFault::ValueCut;
                return result;
            }
            offset += length;
        }
        result.decoded = static_cast<int>(i) + 1;
    }
    if (headerFault != RecordFault::None)
        result.fault = headerFault;
    else if (m_vSerialTypes.size() < columns)
        result.shortRecord = true;
    return result;
}

} // namespace varnel::v3
