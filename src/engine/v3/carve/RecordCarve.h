#pragma once
// Record-level checks and decoding for carved cells: nothing here trusts the bytes. A carved record is
// accepted only when its header is what SQLite itself writes (minimal varints, no reserved types),
// its fields fit the table, and its text is well formed.
#include "engine/v3/Record.h"
#include "engine/v3/carve/CarvedRow.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace varnel::v3::carve {

// Body bytes of a serial type; false for the reserved types 10 and 11.
bool SerialTypeSize(std::uint64_t serialType, std::uint64_t& size);
// Bytes the minimal varint of value takes (SQLite never writes a longer one).
std::size_t VarintLength(std::uint64_t value);
// True when the varint at p (of n bytes) is the minimal one for its value.
bool IsMinimalVarint(const std::uint8_t* p, std::size_t n);

// Serial types a column of this affinity ordinarily holds: the types tried for a type byte that a
// freeblock header overwrote.
bool UsualTypeFor(Affinity affinity, std::uint64_t serialType);

// Whether decoded values are stored the way the library writes them: every integer in the fewest
// bytes (0 and 1 as types 8 and 9 when zeroOneTyped: schema format 4), no NaN, and no whole number
// below 2^51 stored as a real in a column of numeric affinity (the library stores those as integers).
// affinities: per field, may be shorter than types.
bool StoredAsWritten(const std::vector<std::uint64_t>& types, const RecoveredRow& values,
                     const std::vector<Affinity>& affinities, bool zeroOneTyped);

// Decodes the values of types from body (bodySize bytes, exactly their sum) into row. False when a
// text is not well formed in the database's encoding.
bool DecodeCarvedValues(const std::vector<std::uint64_t>& types, const std::uint8_t* body, std::size_t bodySize,
                        TextEncoding encoding, RecoveredRow& row);

// Serial types from p up to exactly end (the record header's end), minimal varints only, at most
// maxFields of them.
bool ReadTypesUntil(const std::uint8_t* p, const std::uint8_t* end, std::size_t maxFields,
                    std::vector<std::uint64_t>& types);
// Appends minimal serial type varints from p until types holds count of them or one does not read;
// returns where the last one read ended.
const std::uint8_t* ReadSerialTypes(const std::uint8_t* p, const std::uint8_t* end, std::size_t count,
                                    std::vector<std::uint64_t>& types);

// A key of a row's values, to tell two rows with the same values apart from others.
std::string RowValuesKey(const RecoveredRow& row);
// A digest of a row id with its record's serial types: the shape of one stored row.
std::uint64_t RowShapeKey(std::int64_t rowid, const std::vector<std::uint64_t>& types);

} // namespace varnel::v3::carve
