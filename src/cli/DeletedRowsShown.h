#pragma once
// The carved deleted rows of a table as --show --deleted prints them: one text per declared column,
// as the records list shows values, a virtual generated column (never stored) left empty.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace varnel {
class CMainFrame;
} // namespace varnel

namespace varnel::cli {

// nullopt when the open file's engine carves no deleted rows (a SQLite 2.1 file).
std::optional<std::vector<std::vector<std::u16string>>> DeletedRowsShown(CMainFrame& frame, std::size_t table);

} // namespace varnel::cli
