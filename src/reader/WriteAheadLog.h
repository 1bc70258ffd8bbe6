#pragma once
// Index of a SQLite 3 write-ahead log ("FILE-wal"): which frames hold, as SQLite's own recovery of the
// log decides it. A frame counts only while its salts equal the header's and the cumulative checksum
// holds from the header up to it; reading stops at the first frame that fails. Only frames up to the
// last commit frame belong to the consistent state, the newest copy of each page winning, and the
// database then has the size the last commit frame names. The "-shm" index is neither read nor needed.
#include "reader/PageVersion.h"
#include "reader/Reader.h"

#include <cstdint>

namespace varnel {

inline constexpr std::uint32_t kWalHeaderSize = 32;
inline constexpr std::uint32_t kWalFrameHeaderSize = 24;

enum class WalHeaderProblem { None, TooShort, BadMagic, BadVersion, BadPageSize, BadChecksum };

// Why the frames stop counting before the end of the file.
enum class WalStop
{
    None,         // every whole frame holds
    PartialFrame, // the file ends inside a frame (a torn write)
    StaleSalt,    // frames of an older generation of the log, behind a restart
    Checksum,     // the checksum chain breaks
    ZeroPage,     // a frame names page 0
};

struct WriteAheadLogIndex
{
    WalHeaderProblem headerProblem = WalHeaderProblem::TooShort;
    bool bigEndianChecksums = false;
    std::uint32_t pageSize = 0;
    std::uint32_t checkpointSequence = 0;
    std::uint32_t salt1 = 0;
    std::uint32_t salt2 = 0;

    std::uint64_t wholeFrames = 0;     // frames the file has room for
    std::uint64_t validFrames = 0;     // frames whose salts and checksum chain hold
    std::uint64_t committedFrames = 0; // valid frames up to and with the last commit frame
    std::uint64_t transactions = 0;    // commit frames among the valid ones
    std::uint32_t databasePages = 0;   // database size after the last commit; 0 without a commit
    WalStop stop = WalStop::None;
    std::uint64_t stopFrame = 0;       // 1-based frame where the chain broke (WalStop other than None)

    PageMap currentPages;              // page -> offset of its newest committed bytes in the log
    std::vector<PageVersion> versions; // one per whole frame, in file order

    bool HeaderValid() const { return headerProblem == WalHeaderProblem::None; }
    // The log changes the database: at least one transaction is committed in it.
    bool HasCommits() const { return HeaderValid() && transactions > 0; }
};

// Reads the whole log through wal: every read bounds-checked, one pass over the frames.
WriteAheadLogIndex ReadWriteAheadLog(Reader& wal);

} // namespace varnel
