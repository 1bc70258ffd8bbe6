#pragma once
// The INTEGER PRIMARY KEY column's marks: the text a list column carries, and the number
// RecoverTableRecords takes (0 for none, else the column's index + 10).
#include <cstddef>
#include <string_view>

namespace varnel {

inline constexpr char16_t kPkMarkerText[] = u"< P.K >";

inline constexpr int kNoPrimaryKeyMarker = 0;
inline constexpr int kPrimaryKeyMarkerBase = 10;

constexpr int PrimaryKeyMarkerOf(std::size_t column) { return static_cast<int>(column) + kPrimaryKeyMarkerBase; }

// The column a marker names; -1 for none.
constexpr int PrimaryKeyColumnOf(int marker) { return marker >= kPrimaryKeyMarkerBase ? marker - kPrimaryKeyMarkerBase : -1; }

} // namespace varnel
