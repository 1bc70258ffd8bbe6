#pragma once
// What a save did not get back, in one value: per table the rows decoded and where they went, the
// pages read and the damage met; the integrity check of the repaired database; SHA-256 digests of the
// source and its companions before and after (reading never changes them). The log shows it as a
// summary table, varnel-recover prints it and writes it as JSON.
#include "engine/SaveSummary.h"

#include <string>
#include <vector>

namespace varnel {

struct FileDigest
{
    std::string path;
    std::string before; // hexadecimal SHA-256, empty when the file could not be read
    std::string after;
};

struct DamageReport
{
    std::string source;
    std::string output;          // the repaired database, empty when none was written
    bool stopped = false;
    SaveSummary tables;
    std::string integrityCheck;  // "ok", the library's findings, or empty when not run
    std::vector<FileDigest> digests;
    std::string companions;      // what was taken from a write-ahead log or hot journal, empty when none

    // Nothing damaged, nothing refused, nothing stopped, the output sound.
    bool Sound() const;
};

// Hexadecimal SHA-256 of a file, empty (with error) when it cannot be read.
std::string Sha256OfFile(const std::string& path, std::string& error);
// The source and the files SQLite keeps beside it that exist, with their "before" digests.
std::vector<FileDigest> DigestSourceFiles(const std::string& source);
void DigestAgain(std::vector<FileDigest>& digests);
// PRAGMA integrity_check of a database file, its lines joined by "; ".
std::string IntegrityCheckOf(const std::string& path);

std::vector<std::u16string> ReportLogLines(const DamageReport& report);
std::string ReportJson(const DamageReport& report);

} // namespace varnel
