#pragma once
// The keywords both engines' statement analyses stop at inside a CREATE TABLE column list.
#include "engine/sql/SqlText.h"

#include <array>
#include <span>
#include <string_view>

namespace varnel::sqltext {

// Words that end a column's type name and start its constraints. SQLite 2.1 knows the first
// kSqlite2ColumnConstraintWords of them: it has no generated columns (GENERATED, AS).
inline constexpr std::array<std::string_view, 11> kColumnConstraintWords = {
    "CONSTRAINT", "PRIMARY", "NOT", "NULL", "UNIQUE", "CHECK", "DEFAULT", "COLLATE", "REFERENCES", "GENERATED", "AS"};
inline constexpr std::size_t kSqlite2ColumnConstraintWords = 9;

// Words that start a table constraint (the column list is over). SQLite 2.1's analysis also asks for
// KEY after PRIMARY and FOREIGN.
inline constexpr std::array<std::string_view, 5> kTableConstraintWords = {"CONSTRAINT", "PRIMARY", "UNIQUE", "CHECK",
                                                                          "FOREIGN"};

// True when token is one of the bare words.
template <class C>
bool IsAnyKeyword(std::basic_string_view<C> t, const Token& token, std::span<const std::string_view> words)
{
    for (std::string_view w : words)
        if (IsKeyword(t, token, w))
            return true;
    return false;
}

} // namespace varnel::sqltext
