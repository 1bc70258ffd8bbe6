/*
 * Parses a write-ahead log in one pass. ReadHeader checks the 32-byte header and fills the index's
 * page size, salts and checksum byte order, then ReadWriteAheadLog walks the frames in file order.
 * A WalChecksum seeded from the header's stored checksum words is carried from frame to frame. The
 * first frame whose salts, page number or checksum fail sets stop and stopFrame, and later frames
 * only have their page numbers read. Frames up to the last commit among the valid ones are marked
 * Current and passed, with the committed database size, to ChooseCurrentVersions along with
 * currentPages.
 */
#include "reader/WriteAheadLog.h"

#include <vector>

namespace varnel {
namespace {

// The magic word is always read big-endian; ReadHeader records in bigEndianChecksums which of the
// two it met, and every later checksum reads its words in that order.
constexpr std::uint32_t kMagicLittleEndian = 0x377f0682; // checksums over little-endian words
constexpr std::uint32_t kMagicBigEndian = 0x377f0683;    // checksums over big-endian words
constexpr std::uint32_t kSupportedVersion = 3007000;
constexpr std::uint32_t kMinPageSize = 512;
constexpr std::uint32_t kMaxPageSize = 65536;
// Only the header bytes before the stored checksum are summed; bytes 24 to 31 hold the two stored
// checksum words.
constexpr std::uint32_t kChecksummedHeaderBytes = 24;
// Of each frame header only bytes 0 to 7 (page number and commit size) enter the checksum; the
// salts and the stored checksum words do not.
constexpr std::uint32_t kChecksummedFrameHeaderBytes = 8;

std::uint32_t Be32(const std::uint8_t* p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
std::uint32_t Le32(const std::uint8_t* p)
{
    return (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
}

// The log's running checksum over 8-byte steps (count is a multiple of 8).
struct WalChecksum
{
    bool bigEndian = false;
    std::uint32_t s1 = 0;
    std::uint32_t s2 = 0;

    // Consumes whole 8-byte steps and ignores a tail shorter than 8. Each sum takes in the other,
    // so word order matters, and additions wrap modulo 2^32. Example: from s1 = s2 = 0, words 1
    // and 2 give s1 = 1, s2 = 3; the next words 1 and 1 give s1 = 5, s2 = 9.
    void Add(const std::uint8_t* data, std::size_t count)
    {
        for (std::size_t i = 0; i + 8 <= count; i += 8)
        {
            const std::uint32_t a = bigEndian ? Be32(data + i) : Le32(data + i);
            const std::uint32_t b = bigEndian ? Be32(data + i + 4) : Le32(data + i + 4);
            s1 += a + s2;
            s2 += b + s1;
        }
    }
};

bool IsPowerOfTwoPageSize(std::uint32_t size)
{
    // size & (size - 1) is zero only for a power of two: 4096 & 4095 is 0, but 3000 & 2999 is not.
    return size >= kMinPageSize && size <= kMaxPageSize && (size & (size - 1)) == 0;
}

// Fields are stored as they are checked (magic, version, page size, checksum), so after a failure
// the index holds those read before it.
WalHeaderProblem ReadHeader(Reader& wal, WriteAheadLogIndex& index)
{
    std::uint8_t header[kWalHeaderSize];
    // A file that cannot supply all 32 header bytes reports TooShort.
    if (!wal.ReadAt(0, header, sizeof header))
        return WalHeaderProblem::TooShort;
    const std::uint32_t magic = Be32(header);
    if (magic != kMagicLittleEndian && magic != kMagicBigEndian)
        return WalHeaderProblem::BadMagic;
    index.bigEndianChecksums = magic == kMagicBigEndian;
    if (Be32(header + 4) != kSupportedVersion)
        return WalHeaderProblem::BadVersion;
    index.pageSize = Be32(header + 8);
    if (!IsPowerOfTwoPageSize(index.pageSize))
        return WalHeaderProblem::BadPageSize;
    index.checkpointSequence = Be32(header + 12);
    index.salt1 = Be32(header + 16);
    index.salt2 = Be32(header + 20);
    // The byte order chosen by the magic applies to the header's own checksum too.
    WalChecksum sum{index.bigEndianChecksums};
    sum.Add(header, kChecksummedHeaderBytes);
    if (sum.s1 != Be32(header + 24) || sum.s2 != Be32(header + 28))
        return WalHeaderProblem::BadChecksum;
    return WalHeaderProblem::None;
}

} // namespace

WriteAheadLogIndex ReadWriteAheadLog(Reader& wal)
{
    WriteAheadLogIndex index;
    index.headerProblem = ReadHeader(wal, index);
    if (!index.HeaderValid())
        return index;

    // Computed in 64 bits. Example: page size 4096 gives 4120-byte frames, and a file of 32 + 2 *
    // 4120 + 100 bytes has 2 whole frames and a partial tail.
    const std::uint64_t frameSize = std::uint64_t{kWalFrameHeaderSize} + index.pageSize;
    const std::uint64_t size = wal.FileSize();
    index.wholeFrames = (size - kWalHeaderSize) / frameSize;
    const bool partialTail = (size - kWalHeaderSize) % frameSize != 0;

    std::uint8_t headerBytes[kWalHeaderSize];
    // The header's stored checksum words seed the chain that the first frame must continue.
    wal.ReadAt(0, headerBytes, sizeof headerBytes);
    WalChecksum sum{index.bigEndianChecksums, Be32(headerBytes + 24), Be32(headerBytes + 28)};

    std::vector<std::uint8_t> frame(static_cast<std::size_t>(frameSize));
    index.versions.reserve(static_cast<std::size_t>(index.wholeFrames));
    std::uint64_t lastCommit = 0; // count of valid frames up to the last commit frame
    for (std::uint64_t i = 0; i < index.wholeFrames; ++i)
    {
        const std::uint64_t at = kWalHeaderSize + i * frameSize;
        PageVersion version;
        version.offset = at + kWalFrameHeaderSize;
        // True until the first failing frame; it stays false after that, because stop is never
        // reset.
        const bool chainHolds = index.stop == WalStop::None;
        // Behind a break only the page number is of use (for carving): one small read per frame.
        const std::uint32_t want = chainHolds ? static_cast<std::uint32_t>(frameSize) : kWalFrameHeaderSize;
        // A failed read ends the loop, leaving versions shorter than wholeFrames.
        if (!wal.ReadAt(at, frame.data(), want))
            break;
        version.page = Be32(frame.data());
        if (chainHolds)
        {
            // Salts are checked first, then the page number, and only then the costlier checksum
            // over the whole page.
            if (Be32(frame.data() + 8) != index.salt1 || Be32(frame.data() + 12) != index.salt2)
                index.stop = WalStop::StaleSalt;
            else if (version.page == 0)
                index.stop = WalStop::ZeroPage;
            else
            {
                // The sum is checked on a copy, so sum stays at the last frame that held.
                WalChecksum next = sum;
                next.Add(frame.data(), kChecksummedFrameHeaderBytes);
                next.Add(frame.data() + kWalFrameHeaderSize, index.pageSize);
                if (next.s1 != Be32(frame.data() + 16) || next.s2 != Be32(frame.data() + 20))
                    index.stop = WalStop::Checksum;
                else
                    sum = next;
            }
            // stopFrame is 1-based: a failure in the first frame gives 1.
            if (index.stop != WalStop::None)
                index.stopFrame = i + 1;
        }
        // Runs only for frames that passed, never for the failing frame or any frame after it.
        if (index.stop == WalStop::None)
        {
            ++index.validFrames;
            version.state = PageVersionState::Uncommitted;
            const std::uint32_t commitSize = Be32(frame.data() + 4);
            // A nonzero commit size marks a commit frame. lastCommit becomes the valid-frame count
            // including this frame, and databasePages the size it names.
            if (commitSize != 0)
            {
                ++index.transactions;
                index.databasePages = commitSize;
                lastCommit = index.validFrames;
            }
        }
        index.versions.push_back(version);
    }
    // A torn tail is reported only when no earlier frame failed; stopFrame then points one past
    // the last whole frame.
    if (index.stop == WalStop::None && partialTail)
    {
        index.stop = WalStop::PartialFrame;
        index.stopFrame = index.wholeFrames + 1;
    }

    index.committedFrames = lastCommit;
    // Valid frames after the last commit keep the Uncommitted state.
    for (std::uint64_t i = 0; i < lastCommit; ++i)
        index.versions[static_cast<std::size_t>(i)].state = PageVersionState::Current;
    ChooseCurrentVersions(index.versions, index.databasePages, index.currentPages);
    return index;
}

} // namespace varnel
