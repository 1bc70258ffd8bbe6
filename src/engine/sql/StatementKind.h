#pragma once
// Which schema statement a text holds, for both engines: one keyword table and one search.
#include <cstddef>
#include <string_view>

namespace varnel {

enum class StatementKind { None, Table, Index, UniqueIndex, Skipped, View, Trigger, VirtualTable };

// The four kinds of schema object the objects tree lists.
enum class ObjectKind { Table, Index, View, Trigger };

struct StatementMatch
{
    StatementKind kind = StatementKind::None;
    std::size_t keywordPos = 0; // position of the keyword in the text
    std::size_t keywordLength = 0;
};

// The first statement keyword at or after from, ignoring ASCII letter case. Automatic indexes come
// back as Skipped; the damaged first letters "%REATE VIEW" and "&REATE TRIGGER" are still read.
template <class C> StatementMatch FindStatement(std::basic_string_view<C> text, std::size_t from = 0);

} // namespace varnel
