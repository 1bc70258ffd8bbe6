#pragma once
// Every copy of a database page that a write-ahead log or a rollback journal holds, also those that are
// not part of the consistent state: older committed copies and unfinished transactions stay reachable
// for the carving of deleted records.
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace varnel {

enum class PageVersionState
{
    Current,     // the copy the consistent state reads
    Superseded,  // committed (or put back), but a later copy of the same page wins
    Uncommitted, // a log frame after the last commit frame
    Unverified,  // behind the point where the log's salts or checksum chain stop holding
    NotPutBack,  // a journal record playback skips (beyond the original size) or never reaches
};

struct PageVersion
{
    std::uint32_t page = 0;
    std::uint64_t offset = 0; // position of the page's bytes in the log or journal file
    PageVersionState state = PageVersionState::Unverified;

    bool IsCommitted() const { return state == PageVersionState::Current || state == PageVersionState::Superseded; }
    bool IsSuperseded() const { return state == PageVersionState::Superseded; }
};

// Page number -> position of the page's bytes in the log or journal file.
using PageMap = std::unordered_map<std::uint32_t, std::uint64_t>;

// Marks the winning copy of each page Current and the earlier committed ones Superseded (versions
// are in file order, a later copy wins); fills current with the winners up to lastPage.
void ChooseCurrentVersions(std::vector<PageVersion>& versions, std::uint32_t lastPage, PageMap& current);

// The database size a log or journal claims, cut to what can be real: the pages the layer below
// holds plus the pages past them that this file holds (a genuine file writes every page it adds).
// Copies past the cut leave the current state. Returns the size to use.
std::uint64_t LimitDatabasePages(std::uint64_t claimedPages, std::uint64_t pagesBelow,
                                 std::vector<PageVersion>& versions, PageMap& current);

} // namespace varnel
