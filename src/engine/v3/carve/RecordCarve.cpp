/*
 * Validates and decodes SQLite records found in carved space, where any byte may be noise. Serial
 * types come from a record header through ReadTypesUntil or ReadSerialTypes and are sized with
 * SerialTypeSize. DecodeCarvedValues then turns the body into a RecoveredRow, rejecting text that
 * is malformed in the database encoding. StoredAsWritten checks that each decoded value uses the
 * encoding the library itself would have chosen. RowValuesKey and RowShapeKey give keys for
 * comparing rows, one by their values and one by row id and serial types.
 */
#include "engine/v3/carve/RecordCarve.h"

#include "engine/v3/BigEndian.h"
#include "engine/v3/Varint.h"

#include <cmath>
#include <cstring>

namespace varnel::v3::carve {

namespace {

constexpr std::uint64_t kSerialFloat = 7;
constexpr std::uint64_t kSerialZero = 8;
constexpr std::uint64_t kSerialOne = 9;
constexpr std::uint64_t kFirstBlobType = 12;
// Body bytes of the integer serial types 0 to 6, indexed by type; type 0 (NULL) takes none.
constexpr unsigned kIntegerBytes[] = {0, 1, 2, 3, 4, 6, 8};

// Checks only the lead byte's range and that the right count of continuation bytes (top bits 10)
// follows; a lead byte from 0x80 to 0xC1, or above 0xF4, fails at once.
bool IsWellFormedUtf8(const std::uint8_t* p, std::size_t n)
{
    for (std::size_t i = 0; i < n;)
    {
        const std::uint8_t c = p[i];
        std::size_t extra = 0;
        if (c < 0x80)
            extra = 0;
        else if (c >= 0xC2 && c <= 0xDF)
            extra = 1;
        else if (c >= 0xE0 && c <= 0xEF)
            extra = 2;
        else if (c >= 0xF0 && c <= 0xF4)
            extra = 3;
        else
            return false;
        // Written as a subtraction so that i + extra cannot overflow; a sequence cut off by the
        // end of the buffer fails.
        if (extra > n - i - 1)
            return false;
        for (std::size_t k = 1; k <= extra; ++k)
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
        i += extra + 1;
    }
    return true;
}

// UTF-16 text as the library writes it: whole surrogate pairs, no U+0000, and not text read one byte
// out of step. Nearly any bytes are code units, so the last matters: ASCII read from its second byte
// on gives units whose low byte is zero and high byte a printable character ("a-3" as U+6100 U+2D00
// U+3300); three of them in a row hardly occur in real text.
bool IsPlausibleUtf16(const std::uint8_t* p, std::size_t n, bool bigEndian)
{
    constexpr unsigned kMisalignedRun = 3;
    unsigned run = 0;
    // A trailing odd byte is never read; its only caller rejects odd sizes before calling.
    for (std::size_t i = 0; i + 1 < n; i += 2)
    {
        const unsigned unit = bigEndian ? (p[i] << 8 | p[i + 1]) : (p[i + 1] << 8 | p[i]);
        // A zero unit or a low surrogate with no high one before it ends the check.
        if (unit == 0 || (unit >= 0xDC00 && unit <= 0xDFFF))
            return false;
        if (unit >= 0xD800 && unit <= 0xDBFF)
        {
            // A high surrogate in the last unit reads next as 0, which fails the pair test.
            const unsigned next = i + 3 < n ? (bigEndian ? (p[i + 2] << 8 | p[i + 3]) : (p[i + 3] << 8 | p[i + 2])) : 0;
            if (next < 0xDC00 || next > 0xDFFF)
                return false;
            // Skips the low surrogate; the run test below still sees the high surrogate, whose
            // high byte lies outside 0x20 to 0x7E, so a pair resets the run.
            i += 2;
        }
        const unsigned high = unit >> 8;
        run = (unit & 0xFF) == 0 && high >= 0x20 && high <= 0x7E ? run + 1 : 0;
        if (run >= kMisalignedRun)
            return false;
    }
    return true;
}

} // namespace

const char* CarveSourceName(CarveSource source)
{
    switch (source)
    {
    case CarveSource::Freeblock: return "freeblock";
    case CarveSource::Unallocated: return "unallocated";
    case CarveSource::Freelist: return "freelist";
    case CarveSource::WalFrame: return "wal-frame";
    case CarveSource::Orphaned: return "orphaned";
    }
    // Reached only for a value outside the enumerators.
    return "";
}

// Example: type 19 gives (19 - 12) / 2 = 3 text bytes and type 18 gives 3 blob bytes; types 8 and
// 9 hold their value in the type itself and take 0 bytes.
bool SerialTypeSize(std::uint64_t serialType, std::uint64_t& size)
{
    if (serialType == 10 || serialType == 11)
        return false;
    if (serialType <= 6)
        size = kIntegerBytes[serialType];
    else if (serialType == kSerialFloat)
        size = 8;
    else if (serialType < kFirstBlobType)
        size = 0;
    else
        size = (serialType - kFirstBlobType) / 2;
    return true;
}

// Counts 7-bit groups, capped at nine bytes; example: 200 >> 7 is 1, so n becomes 2, and 200 >> 14
// is 0, so 200 takes 2 bytes.
std::size_t VarintLength(std::uint64_t value)
{
    std::size_t n = 1;
    while (n < 9 && (value >> (7 * n)) != 0)
        ++n;
    return n;
}

// A leading 0x80 byte adds only zero high bits, so a varint longer than one byte that starts with
// it is not the shortest form.
bool IsMinimalVarint(const std::uint8_t* p, std::size_t n) { return n <= 1 || p[0] != 0x80; }

// NULL (type 0) fits every affinity; numeric affinities accept types 1 to 9 (integers, reals and
// the constants 0 and 1), and text affinity accepts only odd types from 13 up.
bool UsualTypeFor(Affinity affinity, std::uint64_t serialType)
{
    if (serialType == 0)
        return true;
    const bool number = serialType <= kSerialOne;
    const bool text = serialType >= kFirstBlobType && (serialType & 1) == 1;
    switch (affinity)
    {
    case Affinity::Text: return text;
    case Affinity::Integer:
    case Affinity::Numeric:
    case Affinity::Real: return number;
    case Affinity::Blob: return true;
    }
    return true;
}

bool StoredAsWritten(const std::vector<std::uint64_t>& types, const RecoveredRow& values,
                     const std::vector<Affinity>& affinities, bool zeroOneTyped)
{
    constexpr double kLargestIntegralReal = 2251799813685248.0; // 2^51: below it a whole real becomes an integer
    for (std::size_t i = 0; i < types.size() && i < values.size(); ++i)
    {
        const std::uint64_t t = types[i];
        const RecoveredValue& v = values[i];
        if (t >= 1 && t <= 6 && v.kind == RecoveredValue::Kind::Integer)
        {
            if (t == 1)
            {
                // With zeroOneTyped, 0 and 1 have their own zero-byte types, so finding them in a
                // one-byte integer means the header was not written by the library.
                if (zeroOneTyped && (v.integer == 0 || v.integer == 1))
                    return false;
                continue;
            }
            // The value must not fit the next smaller size.
            const unsigned smaller = kIntegerBytes[t - 1] * 8 - 1;
            // Example: type 2 (two bytes) gives smaller = 1 * 8 - 1 = 7, so the range is -128 to
            // 127; any value in it would have been written as type 1.
            const std::int64_t low = -(std::int64_t{1} << smaller), high = (std::int64_t{1} << smaller) - 1;
            if (v.integer >= low && v.integer <= high)
                return false;
        }
        else if (t == kSerialFloat && v.kind == RecoveredValue::Kind::Real)
        {
            if (std::isnan(v.real))
                return false;
            // Fields past the end of affinities count as non-numeric, so their reals are not
            // checked for wholeness.
            const bool numeric = i < affinities.size() && affinities[i] != Affinity::Text &&
                                 affinities[i] != Affinity::Blob;
            if (numeric && std::fabs(v.real) < kLargestIntegralReal && v.real == std::trunc(v.real))
                return false;
        }
    }
    return true;
}

bool DecodeCarvedValues(const std::vector<std::uint64_t>& types, const std::uint8_t* body, std::size_t bodySize,
                        TextEncoding encoding, RecoveredRow& row)
{
    // Every field starts as NULL, so type 0 needs no branch of its own; on a false return row
    // holds the fields decoded so far.
    row.assign(types.size(), RecoveredValue::Null());
    std::size_t at = 0;
    for (std::size_t i = 0; i < types.size(); ++i)
    {
        // Even types from 12 are blobs and odd ones text; type 0 keeps its NULL.
        const std::uint64_t t = types[i];
        std::uint64_t size = 0;
        // at never exceeds bodySize, since each size is checked against what remains before at
        // grows, so the subtraction cannot wrap. The reserved types 10 and 11 fail here.
        if (!SerialTypeSize(t, size) || size > bodySize - at)
            return false;
        const std::uint8_t* p = body + at;
        RecoveredValue& v = row[i];
        if (t >= 1 && t <= 6)
            v = RecoveredValue::Integer(ReadSignedBE(p, kIntegerBytes[t]));
        else if (t == kSerialFloat)
        {
            // The eight bytes are read big-endian as an integer and their bits copied unchanged
            // into the double.
            const std::uint64_t bits = static_cast<std::uint64_t>(ReadSignedBE(p, 8));
            double d = 0;
            std::memcpy(&d, &bits, sizeof d);
            v = RecoveredValue::Real(d);
        }
        else if (t == kSerialZero || t == kSerialOne)
            v = RecoveredValue::Integer(t == kSerialOne ? 1 : 0);
        else if (t >= kFirstBlobType && (t & 1) == 0)
            v = RecoveredValue::Blob(std::string(reinterpret_cast<const char*>(p), size));
        else if (t >= kFirstBlobType)
        {
            if (encoding == TextEncoding::Utf8)
            {
                // A NUL inside text is what zeroed or reused space gives, hardly ever a real value.
                if (!IsWellFormedUtf8(p, size) || std::memchr(p, 0, size) != nullptr)
                    return false;
                v = RecoveredValue::Text(std::string(reinterpret_cast<const char*>(p), size));
            }
            else
            {
                // An odd byte count cannot hold whole UTF-16 units.
                if (size % 2 != 0 || !IsPlausibleUtf16(p, size, encoding == TextEncoding::Utf16be))
                    return false;
                std::string text;
                AppendUtf16AsUtf8(p, size, encoding == TextEncoding::Utf16be, text);
                v = RecoveredValue::Text(std::move(text));
            }
        }
        at += size;
    }
    // Bytes left after the last field mean the types do not describe this body, so the record is
    // rejected.
    return at == bodySize;
}

// Serial types from p up to exactly end (the record header's end), minimal varints only.
bool ReadTypesUntil(const std::uint8_t* p, const std::uint8_t* end, std::size_t maxFields,
                    std::vector<std::uint64_t>& types)
{
    // Appends without clearing types, so maxFields limits the total, including any types already
    // present.
    while (p < end)
    {
        std::uint64_t t = 0;
        const std::size_t n = ReadVarint(p, end, t);
        // A zero length from ReadVarint counts as a varint that could not be read; a type beyond
        // maxFields also fails.
        if (n == 0 || !IsMinimalVarint(p, n) || types.size() >= maxFields)
            return false;
        types.push_back(t);
        p += n;
    }
    return true;
}

// Appends minimal serial type varints from p until types holds count of them or one does not read;
// returns where the last one read ended.
const std::uint8_t* ReadSerialTypes(const std::uint8_t* p, const std::uint8_t* end, std::size_t count,
                                    std::vector<std::uint64_t>& types)
{
    // Stops without error on an unreadable or non-minimal varint; the caller can tell from
    // types.size() or the returned pointer.
    while (types.size() < count && p < end)
    {
        std::uint64_t t = 0;
        const std::size_t n = ReadVarint(p, end, t);
        if (n == 0 || !IsMinimalVarint(p, n))
            break;
        types.push_back(t);
        p += n;
    }
    return p;
}

std::string RowValuesKey(const RecoveredRow& row)
{
    std::string key;
    for (const RecoveredValue& v : row)
    {
        // Each value starts with its kind as a digit and ends with '|', so a NULL and an empty
        // text give different keys.
        key.push_back(static_cast<char>('0' + static_cast<int>(v.kind)));
        switch (v.kind)
        {
        case RecoveredValue::Kind::Integer: key += std::to_string(v.integer); break;
        // The raw bytes of the double, so 0.0 and -0.0 give different keys while equal bit
        // patterns match.
        case RecoveredValue::Kind::Real: key.append(reinterpret_cast<const char*>(&v.real), sizeof v.real); break;
        case RecoveredValue::Kind::Text:
        // The length prefix keeps a '|' inside the bytes from faking a field boundary; example:
        // text "ab" adds "2:ab".
        case RecoveredValue::Kind::Blob: key += std::to_string(v.bytes.size()) + ":" + v.bytes; break;
        case RecoveredValue::Kind::Null: break;
        }
        key.push_back('|');
    }
    return key;
}

std::uint64_t RowShapeKey(std::int64_t rowid, const std::vector<std::uint64_t>& types)
{
    // Called for every live row of a carved table: mixed in place (64-bit FNV-1a over the words),
    // without building a text to hash.
    constexpr std::uint64_t kOffsetBasis = 14695981039346656037ull, kPrime = 1099511628211ull;
    std::uint64_t digest = kOffsetBasis;
    // Feeds the word's eight bytes low byte first.
    auto mix = [&](std::uint64_t word) {
        for (int byte = 0; byte < 8; ++byte, word >>= 8)
            digest = (digest ^ (word & 0xFF)) * kPrime;
    };
    mix(static_cast<std::uint64_t>(rowid));
    // Row id, then field count, then each type, in that order; any change to the order changes
    // every key.
    mix(types.size());
    for (std::uint64_t t : types)
        mix(t);
    return digest;
}

} // namespace varnel::v3::carve
