/*
 * Tests the buffer, memory-mapped and disk readers against one another and at their edges. One
 * script of seeks, reads, positioned reads and block reads must give identical results for every
 * kind. Reads past the end fail without moving or copying, and the bare Reader serves nothing.
 * CreateSourceReader picks a kind by file size and returns null for missing files, folders and
 * FIFOs.
 */
#include "reader/Reader.h"
#include "support/HeadlessHost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <fstream>
#include <functional>
#include <random>
#include <type_traits>
#include <unistd.h>

using namespace varnel;
using namespace varnel::test;

namespace {

std::string WriteBytes(const TempDir& dir, const std::string& name, const std::string& bytes)
{
    const std::string path = dir.File(name);
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

std::string RandomBytes(std::size_t n)
{
    // The seed is fixed, so every call with the same n returns the same bytes and a failing run
    // repeats exactly.
    std::mt19937 gen(42);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(gen() & 0xFF);
    return s;
}

using ReaderFactory = std::function<std::unique_ptr<Reader>()>;

struct Kind
{
    const char* name;
    ReaderFactory make;
};

const std::vector<Kind>& AllKinds()
{
    static const std::vector<Kind> kinds = {
        {"buffer", [] { return std::make_unique<Reader_Buffer>(); }},
        {"mapped", [] { return std::make_unique<Reader_MemoryMapped>(); }},
        {"disk", [] { return std::make_unique<Reader_Disk>(); }},
    };
    return kinds;
}

const std::vector<Kind>& MemoryKinds()
{
    // Only the first two kinds, buffer and mapped, are used; the disk reader is left out of the
    // boundary checks.
    static const std::vector<Kind> kinds(AllKinds().begin(), AllKinds().begin() + 2);
    return kinds;
}

} // namespace

// The same seek/read script gives the same results (success flags, bytes, positions) in all kinds.
TEST(Reader, AllKindsServeIdenticalBytes)
{
    TempDir dir;
    constexpr std::size_t kSize = 10'000;
    const std::string content = RandomBytes(kSize);
    const std::string path = WriteBytes(dir, "r.bin", content);

    struct Step
    {
        std::uint64_t seek;
        std::uint32_t count;
    };
    // The script covers reads inside the file, one ending exactly at 10000 (7 + 9993) and one a
    // byte past it (7 + 9994). It also reads across the end (9950 + 100), seeks to the size and
    // far beyond it, and uses a zero count.
    const std::vector<Step> script = {{0, 100},        {9'900, 100}, {4'096, 4'096}, {1, 1},
                                      {9'999, 1},      {5'000, 0},   {9'950, 100},  {10'000, 1},
                                      {123'456, 16},   {0, kSize},   {7, 9'993},     {7, 9'994}};

    std::vector<std::vector<std::string>> results;
    for (const Kind& kind : AllKinds())
    {
        auto reader = kind.make();
        ASSERT_TRUE(reader->Open(path, 0)) << kind.name;
        ASSERT_EQ(reader->FileSize(), kSize);
        std::vector<std::string> out;
        for (const Step& step : script)
        {
            std::string buf(step.count, '\x55');
            const bool sought = reader->Seek(step.seek, 0);
            const bool read = reader->Read(buf.data(), step.count);
            // Each entry records the seek and read results, the position afterwards, and the bytes
            // only on success, so what a failed read leaves in buf is not compared.
            out.push_back(std::to_string(sought) + std::to_string(read) + ":" + std::to_string(reader->Tell()) +
                          ":" + (read ? buf : std::string()));
            // Positioned and block reads serve the same bytes and bounds and leave the position alone.
            const std::uint64_t position = reader->Tell();
            std::string at(step.count, '\x55');
            const bool readAt = reader->ReadAt(step.seek, at.data(), step.count);
            std::vector<std::uint8_t> scratch;
            const std::uint8_t* block = reader->BytesForPass(step.seek, step.count, scratch);
            // A null block is recorded as 0, so the kinds must agree on when BytesForPass gives
            // nothing as well as on the bytes it gives.
            out.push_back(std::to_string(readAt) + ":" + (readAt ? at : std::string()) + "|" +
                          (block ? "1:" + std::string(reinterpret_cast<const char*>(block), step.count) : "0"));
            EXPECT_EQ(reader->Tell(), position) << kind.name;
        }
        results.push_back(std::move(out));
    }
    // Every other kind is compared step by step with the buffer reader's results.
    for (std::size_t k = 1; k < results.size(); ++k)
        for (std::size_t i = 0; i < results[0].size(); ++i)
            EXPECT_EQ(results[k][i], results[0][i]) << AllKinds()[k].name << " result " << i;
    // Spot-check against the file itself.
    auto reader = CreateSourceReader(path);
    std::string buf(100, '\0');
    ASSERT_TRUE(reader->ReadAt(9'900, buf.data(), 100));
    EXPECT_EQ(buf, content.substr(9'900));
}

TEST(Reader, BoundariesOfTheMemoryReaders)
{
    TempDir dir;
    const std::string path = WriteBytes(dir, "b.bin", RandomBytes(1'000));
    for (const Kind& kind : MemoryKinds())
    {
        SCOPED_TRACE(kind.name);
        auto reader = kind.make();
        ASSERT_TRUE(reader->Open(path, 0));
        char buf[16] = {};
        // A seek to the file size itself fails here, so 999 is the last valid position. The count
        // of 0xFFFFFFFF below would overflow 32 bits when added to 995.
        EXPECT_FALSE(reader->Seek(1'000, 0)) << "seek at the file size";
        EXPECT_TRUE(reader->Seek(999, 0));
        EXPECT_TRUE(reader->Seek(990, 0));
        EXPECT_TRUE(reader->Read(buf, 10)) << "p + n == size";
        EXPECT_EQ(reader->Tell(), 1'000u);
        EXPECT_TRUE(reader->Seek(990, 0));
        std::memset(buf, 0x77, sizeof buf);
        EXPECT_FALSE(reader->Read(buf, 11)) << "p + n > size";
        EXPECT_EQ(reader->Tell(), 990u) << "a failed read keeps the position";
        EXPECT_EQ(buf[0], 0x77) << "a failed read copies nothing";
        EXPECT_FALSE(reader->ReadAt(995, buf, 0xFFFFFFFFu)) << "huge counts never wrap";
    }
}

// A reader that is none of the kinds serves no file: every step fails rather than pretending.
TEST(Reader, TheBaseServesNothing)
{
    // Checks at compile time that neither Reader nor Reader_Buffer can be copied.
    static_assert(!std::is_copy_constructible_v<Reader> && !std::is_copy_assignable_v<Reader_Buffer>);
    TempDir dir;
    const std::string path = WriteBytes(dir, "base.bin", RandomBytes(64));
    Reader base;
    char buf[4] = {1, 2, 3, 4};
    // The base class opens nothing, and its failed Read leaves buf untouched.
    EXPECT_FALSE(base.Open(path, 0));
    EXPECT_FALSE(base.Seek(0, 0));
    EXPECT_FALSE(base.Read(buf, sizeof buf));
    EXPECT_EQ(buf[0], 1);
    EXPECT_EQ(base.FileSize(), 0u);
    for (const Kind& kind : AllKinds())
    {
        auto reader = kind.make();
        ASSERT_TRUE(reader->Open(path, 0)) << kind.name;
        EXPECT_EQ(reader->Path(), path) << kind.name;
    }
}

TEST(Reader, EmptyFileIsServedOnlyByTheDiskReader)
{
    TempDir dir;
    const std::string path = WriteBytes(dir, "empty.bin", "");
    // Both memory readers refuse an empty file, so CreateSourceReader falls back to the disk
    // reader, which opens it but cannot seek even to 0.
    EXPECT_FALSE(Reader_Buffer().Open(path, 0));
    EXPECT_FALSE(Reader_MemoryMapped().Open(path, 0));
    auto reader = CreateSourceReader(path);
    ASSERT_NE(reader, nullptr);
    EXPECT_NE(dynamic_cast<Reader_Disk*>(reader.get()), nullptr);
    EXPECT_EQ(reader->FileSize(), 0u);
    char c = 0;
    EXPECT_FALSE(reader->Seek(0, 0));
    EXPECT_FALSE(reader->Read(&c, 1));
}

TEST(Reader, MissingFileAndFolderGiveNoReader)
{
    TempDir dir;
    EXPECT_EQ(CreateSourceReader(dir.File("missing.db")), nullptr);
    EXPECT_EQ(CreateSourceReader(dir.Path()), nullptr);
}

// A file of exactly the buffer limit is mapped, not loaded (sparse: no disk space used).
TEST(Reader, FileOfTheBufferLimitIsMapped)
{
    TempDir dir;
    const std::string path = dir.File("big.bin");
    // ftruncate makes a sparse file of exactly kBufferReaderLimit bytes. "END" in its last three
    // bytes shows the mapping reaches the end.
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kBufferReaderLimit)), 0);
    ASSERT_EQ(::pwrite(fd, "END", 3, static_cast<off_t>(kBufferReaderLimit - 3)), 3);
    ::close(fd);

    EXPECT_FALSE(Reader_Buffer().Open(path, 0));
    auto reader = CreateSourceReader(path);
    ASSERT_NE(reader, nullptr);
    EXPECT_NE(dynamic_cast<Reader_MemoryMapped*>(reader.get()), nullptr);
    EXPECT_EQ(reader->FileSize(), kBufferReaderLimit);
    char tail[3] = {};
    ASSERT_TRUE(reader->ReadAt(kBufferReaderLimit - 3, tail, 3));
    EXPECT_EQ(std::string(tail, 3), "END");

    // One byte less still goes into memory.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(kBufferReaderLimit - 1)), 0);
    auto smaller = CreateSourceReader(path);
    ASSERT_NE(smaller, nullptr);
    EXPECT_NE(dynamic_cast<Reader_Buffer*>(smaller.get()), nullptr);
}

TEST(Reader, DiskReaderRefusesPathsAtThePlatformLimit)
{
    TempDir dir;
    const std::string path = WriteBytes(dir, "p.bin", "abc");
    // Repeated slashes name the same file with a path of any length.
    const auto padded = [&](std::size_t length) {
        const std::string name = "/p.bin";
        return dir.Path() + std::string(length - dir.Path().size() - name.size(), '/') + name;
    };
    // A path one character shorter than kDiskReaderPathLimit opens, while the limit itself and
    // anything longer are refused.
    EXPECT_TRUE(Reader_Disk().Open(padded(kDiskReaderPathLimit - 1), 0));
    EXPECT_FALSE(Reader_Disk().Open(padded(kDiskReaderPathLimit), 0));
    EXPECT_FALSE(Reader_Disk().Open(padded(kDiskReaderPathLimit + 100), 0));
}

TEST(Reader, FifoNeverHangsTheOpen)
{
    TempDir dir;
    const std::string path = dir.File("pipe");
    // No writer ever opens this FIFO, so a blocking open for reading would hang. The factory is
    // expected to return null instead.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_EQ(CreateSourceReader(path), nullptr);
}
