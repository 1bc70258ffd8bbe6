/*
 * Walks a rollback journal the way playback would and records every page copy it meets.
 * ReadRollbackJournal first sorts out each state that is not hot and returns early for it. Only a
 * hot journal has its segments scanned: each segment header sits on a sector boundary after the
 * previous records, and records up to the original size are checksummed and become Current.
 * ChooseCurrentVersions finally settles one copy per page.
 */
#include "reader/RollbackJournal.h"

#include <cstring>
#include <vector>

namespace varnel {
namespace {

constexpr std::uint8_t kJournalMagic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
constexpr std::uint32_t kHeaderFieldsSize = 28;
constexpr std::uint32_t kRecordsToEnd = 0xFFFFFFFF;
constexpr std::uint32_t kMinPageSize = 512;
constexpr std::uint32_t kMaxPageSize = 65536;
constexpr std::uint32_t kMinSectorSize = 32;
constexpr std::uint32_t kMaxSectorSize = 65536;
constexpr std::uint64_t kLockBytePosition = 0x40000000; // the page holding it is never journaled
constexpr std::uint32_t kChecksumStride = 200;
constexpr std::uint32_t kSuperJournalTrailer = 16; // name length, name checksum, magic
constexpr std::uint32_t kMaxSuperJournalName = 4096;

std::uint32_t Be32(const std::uint8_t* p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

bool IsPowerOfTwo(std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// The record checksum: the nonce plus every 200th byte of the page counted back from its end.
std::uint32_t RecordChecksum(std::uint32_t nonce, const std::uint8_t* page, std::uint32_t pageSize)
{
    std::uint32_t sum = nonce;
    // Starts at pageSize - 200 and steps down while above 0: a 1024-byte page adds bytes 824, 624,
    // 424, 224 and 24, and never byte 0.
    for (std::int64_t i = static_cast<std::int64_t>(pageSize) - kChecksumStride; i > 0; i -= kChecksumStride)
        sum += page[i];
    return sum;
}

// The super-journal name at the end of the journal; empty when there is none or its checksum fails.
std::string ReadSuperJournalName(Reader& journal)
{
    const std::uint64_t size = journal.FileSize();
    std::uint8_t trailer[kSuperJournalTrailer];
    if (size < kSuperJournalTrailer || !journal.ReadAt(size - kSuperJournalTrailer, trailer, sizeof trailer))
        return {};
    // The trailer holds the name length at 0, the name checksum at 4 and the magic at 8.
    if (std::memcmp(trailer + 8, kJournalMagic, sizeof kJournalMagic) != 0)
        return {};
    const std::uint32_t length = Be32(trailer);
    if (length == 0 || length > kMaxSuperJournalName || length > size - kSuperJournalTrailer)
        return {};
    std::string name(length, '\0');
    if (!journal.ReadAt(size - kSuperJournalTrailer - length, name.data(), length))
        return {};
    std::uint32_t sum = Be32(trailer + 4);
    // Each byte is subtracted as a signed char, so a stored sum that matches the name's bytes
    // leaves 0.
    for (char c : name)
        sum -= static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c)));
    if (sum != 0)
        return {};
    // Trailing NUL padding is cut from the name.
    return name.substr(0, name.find('\0'));
}

std::uint64_t NextSectorBoundary(std::uint64_t offset, std::uint32_t sector)
{
    // Rounds up to a multiple: with sector 512, 0 and 512 stay and 513 becomes 1024.
    return offset == 0 ? 0 : ((offset - 1) / sector + 1) * sector;
}

} // namespace

RollbackJournalIndex ReadRollbackJournal(Reader& journal, std::uint32_t databasePageSize, bool databaseHasPages,
                                         const std::function<bool(const std::string&)>& fileExists)
{
    RollbackJournalIndex index;
    const std::uint64_t size = journal.FileSize();
    std::uint8_t header[kHeaderFieldsSize];
    // The first byte is read alone, so a zeroed header is recognised even in a file shorter than a
    // full header.
    if (size == 0 || !journal.ReadAt(0, header, 1))
        return index;
    if (header[0] == 0)
    {
        index.state = JournalState::ZeroedHeader;
        return index;
    }
    if (!databaseHasPages)
    {
        index.state = JournalState::DatabaseEmpty;
        return index;
    }
    if (!journal.ReadAt(0, header, sizeof header) || std::memcmp(header, kJournalMagic, sizeof kJournalMagic) != 0)
    {
        index.state = JournalState::BadMagic;
        return index;
    }
    index.sectorSize = Be32(header + 20);
    index.pageSize = Be32(header + 24);
    // A stored page size of 0 takes the database's page size, which is then checked like any
    // other.
    if (index.pageSize == 0)
        index.pageSize = databasePageSize;
    if (index.pageSize < kMinPageSize || index.pageSize > kMaxPageSize || !IsPowerOfTwo(index.pageSize) ||
        index.sectorSize < kMinSectorSize || index.sectorSize > kMaxSectorSize || !IsPowerOfTwo(index.sectorSize))
    {
        index.state = JournalState::BadGeometry;
        return index;
    }
    index.superJournal = ReadSuperJournalName(journal);
    if (!index.superJournal.empty() && !fileExists(index.superJournal))
    {
        index.state = JournalState::SuperJournalGone;
        return index;
    }
    index.state = JournalState::Hot;
    // Only the first segment's original size is kept; later headers give only their count and
    // nonce.
    index.originalPages = Be32(header + 16);

    const std::uint64_t recordSize = 8 + std::uint64_t{index.pageSize};
    // Example: page size 4096 gives 262144 + 1 = 262145, the page that holds the lock-byte
    // position.
    const std::uint64_t lockBytePage = kLockBytePosition / index.pageSize + 1;
    std::vector<std::uint8_t> record(static_cast<std::size_t>(recordSize));
    std::uint64_t offset = 0;
    bool stopped = false;
    // Each pass starts at a later sector boundary, so the loop ends within size / sectorSize passes.
    while (!stopped)
    {
        // The first pass starts at 0, and each later pass rounds the end of the previous records
        // up to a sector. With sector 512, a header at 0 and 3 records of 4104 bytes end at 512 +
        // 12312 = 12824, so the next header is sought at 13312.
        const std::uint64_t headerAt = NextSectorBoundary(offset, index.sectorSize);
        // A header whose sector does not fit in the file, or that lacks the magic, ends the scan
        // without marking it stopped.
        if (headerAt + index.sectorSize > size || !journal.ReadAt(headerAt, header, sizeof header) ||
            std::memcmp(header, kJournalMagic, sizeof kJournalMagic) != 0)
            break;
        ++index.segments;
        std::uint64_t records = Be32(header + 8);
        const std::uint32_t nonce = Be32(header + 12);
        offset = headerAt + index.sectorSize;
        // Example: 20000 bytes after the header and 4104-byte records give 4 records; the
        // remainder is not read.
        if (records == kRecordsToEnd)
            records = (size - offset) / recordSize;
        for (std::uint64_t r = 0; r < records; ++r)
        {
            if (offset + recordSize > size || !journal.ReadAt(offset, record.data(), static_cast<std::uint32_t>(recordSize)))
            {
                stopped = true; // the file ends inside the record
                break;
            }
            PageVersion version;
            version.page = Be32(record.data());
            // The version points past the 4-byte page number, at the page bytes themselves.
            version.offset = offset + 4;
            version.state = PageVersionState::NotPutBack;
            offset += recordSize;
            ++index.recordsRead;
            if (version.page == 0 || version.page == lockBytePage)
            {
                // Playback treats this as the end of the journal.
                index.versions.push_back(version);
                stopped = true;
                break;
            }
            // Records for pages beyond the original size are not checksummed and stay NotPutBack.
            if (version.page <= index.originalPages)
            {
                if (RecordChecksum(nonce, record.data() + 4, index.pageSize) != Be32(record.data() + 4 + index.pageSize))
                {
                    index.stoppedOnChecksum = true;
                    index.versions.push_back(version);
                    stopped = true;
                    break;
                }
                version.state = PageVersionState::Current;
            }
            index.versions.push_back(version);
        }
    }
    // When a page has several records, the last one in file order stays Current and the earlier
    // ones become Superseded.
    ChooseCurrentVersions(index.versions, index.originalPages, index.currentPages);
    return index;
}

} // namespace varnel
