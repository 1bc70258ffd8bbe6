/*
 * Finds the first schema statement keyword in a text, for byte and UTF-16 text alike. At each
 * position it tests every keyword of one fixed table in turn and returns the kind, position and
 * length of the first hit. The template is defined here and explicitly instantiated for char and
 * char16_t only.
 */
#include "engine/sql/StatementKind.h"

#include "engine/sql/AsciiCase.h"

#include <array>

namespace varnel {
namespace {

struct Keyword
{
    std::string_view text;
    StatementKind kind;
};

// Tested in this order at every position; the first match decides.
constexpr std::array<Keyword, 10> kKeywords = {{
    {"CREATE TABLE", StatementKind::Table},
    {"CREATE INDEX", StatementKind::Index},
    {"CREATE UNIQUE INDEX", StatementKind::UniqueIndex},
    {"CREATE VIRTUAL TABLE", StatementKind::VirtualTable},
    {"_autoindex", StatementKind::Skipped},
    {"autoindex", StatementKind::Skipped},
    {"CREATE VIEW", StatementKind::View},
    {"%REATE VIEW", StatementKind::View},
    {"CREATE TRIGGER", StatementKind::Trigger},
    {"&REATE TRIGGER", StatementKind::Trigger},
}};

} // namespace

template <class C> StatementMatch FindStatement(std::basic_string_view<C> text, std::size_t from)
{
    // Earlier positions win over table order, so "_autoindex" matches at its underscore before
    // "autoindex" could match one unit later.
    for (std::size_t pos = from; pos < text.size(); ++pos)
        for (const Keyword& k : kKeywords)
            if (EqualsAt(text, pos, k.text))
                return {k.kind, pos, k.text.size()};
    return {};
}

template StatementMatch FindStatement<char>(std::basic_string_view<char>, std::size_t);
template StatementMatch FindStatement<char16_t>(std::basic_string_view<char16_t>, std::size_t);

} // namespace varnel
