#pragma once
// Takes a CREATE VIRTUAL TABLE statement apart: the table's name as written, its module, the statement
// up to the end of the module's arguments, and for a module the repaired database can make, the
// arguments that name a column (shown when the table is previewed; its rows live in shadow tables).
#include "engine/v3/StatementAnalysis.h"

#include <string>
#include <string_view>
#include <vector>

namespace varnel {

template <class C> struct VirtualTableAnalysis
{
    AnalysisResult result = AnalysisResult::RunsPastText;
    std::basic_string<C> namePart;  // from the name up to USING, blanks before it included
    std::u16string module;          // without quotes
    std::basic_string<C> statement; // from the keyword through the arguments' ")", or through the module
    std::basic_string<C> fullText;  // from the keyword to the end of the text
    std::vector<AnalysedColumn> columns;
};

template <class C>
VirtualTableAnalysis<C> AnalyseVirtualTable(std::basic_string_view<C> text, std::size_t keywordPos,
                                            std::size_t keywordLength);

} // namespace varnel
