// Page geometry, reserved bytes and the choice or guess of the text encoding, on plain values.
#include "engine/v3/DatabaseHeader.h"
#include "engine/v3/Sqlite3Format.h"

#include <gtest/gtest.h>

#include <string>

using namespace varnel;
using namespace varnel::sqlite3fmt;
using varnel::v3::PageGeometry;

namespace {

// Pages are counted from the base, and any bytes after the last whole page are reported as the
// tail. For base 100, page size 1024 and a file of 2155 bytes, that gives 2 pages and a tail of 7.
// A base of 10 with 1024-byte pages in a 1024-byte file leaves no whole page, so that case is
// refused.
TEST(PageGeometry, PageSizeBaseAndPartialLastPage)
{
    const struct
    {
        const char* why;
        std::uint64_t base, pageSize, fileSize;
        GeometryResult result;
        std::uint64_t pageCount, tail;
    } cases[] = {
        {"whole pages", 0, 4096, 3 * 4096, GeometryResult::Ok, 3, 0},
        {"behind foreign bytes, a cut last page", 100, 1024, 100 + 2 * 1024 + 7, GeometryResult::Ok, 2, 7},
        {"largest page size", 0, 65536, 65536, GeometryResult::Ok, 1, 0},
        {"not a multiple of 512", 0, 1000, 10'000, GeometryResult::PageSizeInvalid, 0, 0},
        {"below the smallest", 0, 256, 10'000, GeometryResult::PageSizeInvalid, 0, 0},
        {"above the largest", 0, 131072, 1 << 20, GeometryResult::PageSizeInvalid, 0, 0},
        {"no whole page after the base", 10, 1024, 1024, GeometryResult::PageSizeInvalid, 0, 0},
        {"base at the end of the file", 4096, 1024, 4096, GeometryResult::PageSizeInvalid, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.why);
        PageGeometry geometry;
        // The tail starts at a value no case expects, so an Ok result that never wrote it would
        // fail the check.
        std::uint64_t tail = 99;
        ASSERT_EQ(MakePageGeometry(c.base, c.pageSize, c.fileSize, geometry, tail), c.result);
        if (c.result != GeometryResult::Ok)
            continue;
        EXPECT_EQ(geometry.baseOffset, c.base);
        EXPECT_EQ(geometry.pageSize, c.pageSize);
        // Until reserved bytes are applied, every byte of a page is usable.
        EXPECT_EQ(geometry.usableSize, c.pageSize);
        EXPECT_EQ(geometry.pageCount, c.pageCount);
        EXPECT_EQ(tail, c.tail);
        // Pages are numbered from 1 through pageCount. Page 2 starting one page size after the
        // base means page 1 starts at the base itself.
        EXPECT_FALSE(geometry.IsValidPage(0));
        EXPECT_TRUE(geometry.IsValidPage(c.pageCount));
        EXPECT_FALSE(geometry.IsValidPage(c.pageCount + 1));
        EXPECT_EQ(geometry.PageStart(2), c.base + c.pageSize);
    }
}

// A 512-byte page can reserve 32 bytes, leaving 480. Reserving 33 would leave 479, so it is
// refused. A refusal puts the usable size back to the whole page, not to the 480 of the earlier
// call.
TEST(PageGeometry, ReservedBytesLeaveTheFormatsMinimum)
{
    PageGeometry geometry;
    geometry.pageSize = 512;
    EXPECT_TRUE(ApplyReservedBytes(geometry, 32));
    EXPECT_EQ(geometry.usableSize, 480u);
    EXPECT_FALSE(ApplyReservedBytes(geometry, 33)) << "a usable size below 480 is damage";
    EXPECT_EQ(geometry.usableSize, 512u);
    geometry.pageSize = 4096;
    EXPECT_TRUE(ApplyReservedBytes(geometry, 255));
    EXPECT_EQ(geometry.usableSize, 4096u - 255);
}

// The header's value is used when it names a known encoding and neither flag is set. An unknown
// value with no flag gives 0. The first flag alone gives UTF-8. The second flag forces UTF-16:
// little-endian over a UTF-8 header, while a big-endian header keeps its byte order.
TEST(TextEncoding, SettingsOverTheHeader)
{
    EXPECT_EQ(ChooseTextEncoding(kTextUtf16be, false, false), kTextUtf16be);
    EXPECT_EQ(ChooseTextEncoding(7, false, false), 0) << "an unknown value and no setting";
    EXPECT_EQ(ChooseTextEncoding(7, true, false), kTextUtf8);
    EXPECT_EQ(ChooseTextEncoding(kTextUtf16be, true, true), kTextUtf16be) << "UTF-16 wins, the header's order kept";
    EXPECT_EQ(ChooseTextEncoding(kTextUtf8, false, true), kTextUtf16le);
}

// A page holding one schema row's body as the library stores it: the record header's last byte,
// then the type, name, table name and SQL texts.
std::string SchemaBody(bool utf16, bool bigEndian, const std::string& type, const std::string& sql)
{
    // Each ASCII character is kept as one byte for UTF-8. For UTF-16 it becomes two bytes, with
    // the zero byte first for big-endian and second for little-endian.
    auto encode = [&](const std::string& ascii) {
        std::string out;
        for (char c : ascii)
            out += !utf16 ? std::string(1, c) : bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
        return out;
    };
    // Filler bytes come before the serial-type byte and zeros after the texts, so the record sits
    // inside a larger buffer as it would on a page.
    std::string page(64, '\x11');
    page += '\x5d'; // the SQL text's serial type, the header's last byte
    page += encode(type) + encode("t") + encode("t") + encode(sql);
    page += std::string(64, '\0');
    return page;
}

// The guess must work for both table and view rows. A buffer with nothing readable falls back to
// UTF-8.
TEST(TextEncoding, GuessFromTheSchemaPages)
{
    const struct
    {
        const char* why;
        std::string page;
        int encoding;
    } cases[] = {
        {"UTF-8 text", SchemaBody(false, false, "table", "CREATE TABLE t(a)"), kTextUtf8},
        {"little-endian", SchemaBody(true, false, "table", "CREATE TABLE t(a)"), kTextUtf16le},
        {"big-endian", SchemaBody(true, true, "table", "CREATE TABLE t(a)"), kTextUtf16be},
        {"little-endian view", SchemaBody(true, false, "view", "CREATE VIEW v AS SELECT 1"), kTextUtf16le},
        {"nothing readable", std::string(512, '\0'), kTextUtf8},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GuessTextEncoding(reinterpret_cast<const std::uint8_t*>(c.page.data()), c.page.size()), c.encoding)
            << c.why;
}

} // namespace
