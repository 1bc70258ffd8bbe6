// libFuzzer target on the record decoder alone: the input is a record payload (its first byte picks the
// table shape and text encoding), decoded as a table walk would. Faster than the whole process, so it
// reaches deeper into header and value shapes.
#include "engine/v3/Record.h"

#include <cstddef>
#include <cstdint>

using namespace varnel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t shape = data[0];
    v3::RecordLayout layout;
    layout.columnCount = 1 + (shape & 0x0F);
    layout.rowidColumn = (shape & 0x10) ? 0 : -1;
    const int encoding = (shape >> 5) % 3;
    layout.encoding = encoding == 0 ? v3::TextEncoding::Utf8
                      : encoding == 1 ? v3::TextEncoding::Utf16le
                                      : v3::TextEncoding::Utf16be;
    RecoveredRow row(static_cast<std::size_t>(layout.columnCount));
    v3::RecordDecoder decoder;
    // The declared length is the bytes present, or more: a payload cut by a broken overflow chain.
    const bool cut = (shape & 0x80) != 0;
    decoder.Decode(data + 1, size - 1, cut ? (size - 1) * 2 + 7 : size - 1, 42, layout, row);
    return 0;
}
