#pragma once
// Text that varnel-recover prints on stdout: the objects tree, a table as tab-separated rows, and the
// repaired file's path.
#include "engine/DamageReport.h"
#include "engine/SaveSummary.h"
#include "ui/CVarnelStatic.h"
#include "ui/CXHtmlTree.h"

#include <ostream>
#include <string>
#include <vector>

namespace varnel::cli {

// One value of a tab-separated line: tab, newline, carriage return and backslash as \t \n \r \\.
std::string EscapeField(const std::string& value);

// The tree, one item a line, indented by two blanks a level; category labels without their
// trailing blanks.
void PrintTree(const CXHtmlTree& tree, std::ostream& out);

// Header line of column names (the primary-key marker removed), then every row in decoding order
// (carved deleted rows, when the preview added them, after the live ones).
void PrintRecords(const CVarnelStatic& view, std::ostream& out);

// One line a saved table: "  name: N rows saved", with the rows kept aside (and where) and lost.
void PrintSaveSummary(const SaveSummary& summary, std::ostream& out);

// Damage per table (pages damaged, with the first reasons), the integrity check and the digests when
// they were made, and a plain verdict for a sound file.
void PrintReportVerdict(const DamageReport& report, std::ostream& out);

// Where the repaired database of source goes: its folder, "Repaired_", its file name.
std::string RepairedPathFor(const std::string& source);

} // namespace varnel::cli
