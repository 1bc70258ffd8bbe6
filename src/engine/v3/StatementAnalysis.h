#pragma once
// Takes the CREATE statements found in schema texts apart: which statement a text holds, and for a
// table its name, column list, column types, defaults and INTEGER PRIMARY KEY column; for an index the
// text per word of its column list; for a view whether it has its AS. Works on UTF-8 bytes (char) and
// on UTF-16 code units (char16_t) alike; never reads outside the text.
#include "engine/sql/StatementKind.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel {

// Column generation as the table declares it (virtual generated columns are not stored in records).
inline constexpr int kColumnStored = 0;
inline constexpr int kColumnGeneratedVirtual = 1;
inline constexpr int kColumnGeneratedStored = 2;

struct AnalysedColumn
{
    std::u16string name;         // as written, quotes or brackets included
    std::u16string typeWord;     // the declared type's first word (with its parenthesised size), may be empty
    std::u16string declaredType; // the whole declared type name
    std::u16string defaultText;  // the DEFAULT term as written, empty without DEFAULT
    bool rowidAlias = false;     // INTEGER PRIMARY KEY: stored as NULL, its value is the row id
    int generated = kColumnStored;
};

enum class AnalysisResult
{
    Done,
    Nothing,     // the statement gives nothing (a name part that begins with ")", an empty column list)
    RunsPastText // the statement ends before the analysis could finish: a damaged text
};

template <class C> struct TableAnalysis
{
    AnalysisResult result = AnalysisResult::RunsPastText;
    std::basic_string<C> namePart;  // text from the name up to the "(", blanks before it included
    std::basic_string<C> tableText; // from the keyword up to, not including, the column list's ")"
    std::basic_string<C> fullText;  // from the keyword to the end of the text
    std::vector<AnalysedColumn> columns;
    bool withoutRowid = false;
    bool strict = false; // STRICT: every value has its column's declared type (ANY keeps any)
};

template <class C> TableAnalysis<C> AnalyseTable(std::basic_string_view<C> text, std::size_t keywordPos);

template <class C> struct IndexAnalysis
{
    AnalysisResult result = AnalysisResult::RunsPastText;
    std::basic_string<C> name;                 // as written
    std::vector<std::basic_string<C>> entries; // per word of the column list: the text from the keyword up
                                               // to that word; the last one up to the list's ")"
    std::basic_string<C> fullText;
};

template <class C>
IndexAnalysis<C> AnalyseIndex(std::basic_string_view<C> text, std::size_t keywordPos, std::size_t keywordLength);

// True when the view statement at keywordPos has its AS keyword (outside quotes and parentheses).
// The CREATE TABLE text with the declared type of column i replaced by types[i] where that is set (a
// column without a type gets one after its name); names, constraints and table options stay as written.
template <class C>
std::basic_string<C> ReplaceDeclaredTypes(std::basic_string_view<C> text,
                                          const std::vector<std::optional<std::u16string>>& types);

template <class C> bool ViewHasAs(std::basic_string_view<C> text, std::size_t keywordPos, std::size_t keywordLength);

// Text of a statement as UTF-16: UTF-8 bytes are converted, UTF-16 units copied.
std::u16string WidenStatementText(std::string_view text);
std::u16string WidenStatementText(std::u16string_view text);

} // namespace varnel
