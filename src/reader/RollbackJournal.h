#pragma once
// Index of a SQLite 3 rollback journal ("FILE-journal"): whether it is hot, and which original pages
// its playback would put back, following SQLite's own rules. The journal is a series of sector-aligned
// segments, each a header (magic, record count, checksum nonce, original size in pages, sector size,
// page size) and records of page number, original page bytes and checksum; a record count of
// 0xFFFFFFFF means "records up to the end of the file", and a hot journal's count of 0 means none. The
// first segment's header restores the original size. Playback stops at a record whose checksum fails,
// that names page 0 or the lock-byte page, or that the file ends inside. A journal that names a
// super-journal which no longer exists belongs to a committed multi-file transaction and is not hot.
#include "reader/PageVersion.h"
#include "reader/Reader.h"

#include <cstdint>
#include <functional>
#include <string>

namespace varnel {

enum class JournalState
{
    Hot,
    Empty,            // no bytes
    ZeroedHeader,     // first byte 0: the header was never synced or was reset after a commit
    BadMagic,         // the first bytes are not a journal header
    BadGeometry,      // page size or sector size impossible
    SuperJournalGone, // names a super-journal that does not exist
    DatabaseEmpty,    // SQLite ignores a journal beside a database without pages
};

struct RollbackJournalIndex
{
    JournalState state = JournalState::Empty;
    std::uint32_t pageSize = 0;
    std::uint32_t sectorSize = 0;
    std::uint32_t originalPages = 0; // database size in pages before the transaction
    std::uint64_t segments = 0;
    std::uint64_t recordsRead = 0;
    bool stoppedOnChecksum = false;
    std::string superJournal;        // name stored at the end of the journal, if any

    PageMap currentPages;              // page -> offset of the original bytes in the journal
    std::vector<PageVersion> versions; // one per record read, in file order

    bool IsHot() const { return state == JournalState::Hot; }
};

// Reads journal through its reader. databasePageSize stands in for a header page size of 0;
// databaseHasPages tells whether the main file holds at least one page; fileExists answers for the
// super-journal's name.
RollbackJournalIndex ReadRollbackJournal(Reader& journal, std::uint32_t databasePageSize, bool databaseHasPages,
                                         const std::function<bool(const std::string&)>& fileExists);

} // namespace varnel
