#pragma once
// The database format of a source file, numbered as the settings and the process state number it.
namespace varnel {

enum class SourceFormat : int { Unknown = 0, Sqlite2 = 1, Sqlite3 = 2 };

} // namespace varnel
