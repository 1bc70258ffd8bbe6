#pragma once
// Export of the rows a records list shows, which holds texts only: every cell is written as the text
// shown, an empty cell as NULL (the list shows NULL and the empty text alike, and a blob as its
// placeholder). CSV: a header line of column names, then the rows. SQL: one transaction that creates
// the table with the column names (no declared types, so every text stays a text) and inserts the rows.
#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace varnel {

enum class ExportFormat { Csv, Sql };

struct ShownRows
{
    std::string table;                // name of the table shown (UTF-8, unquoted)
    std::vector<std::string> columns; // column names (UTF-8, unquoted)
    std::size_t count = 0;
    std::function<std::vector<std::u16string>(std::size_t)> row; // row i as shown
};

void WriteShownRows(const ShownRows& rows, ExportFormat format, std::ostream& out);

} // namespace varnel
