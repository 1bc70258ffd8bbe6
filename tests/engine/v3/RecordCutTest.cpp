// A text value whose payload breaks off (an overflow chain ending early) keeps what was read, but never
// the first bytes of a character the break split: the repaired text stays valid UTF-8.
#include "engine/v3/Record.h"

#include <gtest/gtest.h>

#include <string>

using namespace varnel;
using namespace varnel::v3;

namespace {

TEST(RecordCut, ACutTextKeepsWholeCharactersOnly)
{
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"; // a, e acute, euro sign, an emoji
    const struct
    {
        std::size_t present; // text bytes present before the break
        std::string kept;
    } cases[] = {
        {1, "a"},
        {2, "a"},                         // e acute split
        {3, "a\xC3\xA9"},
        {5, "a\xC3\xA9"},                 // euro sign split after two of its three bytes
        {6, "a\xC3\xA9\xE2\x82\xAC"},
        {9, "a\xC3\xA9\xE2\x82\xAC"},     // emoji split after three of four
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.present);
        // Header: size 2, one text of text.size() bytes; then the bytes present.
        std::string record = {2, static_cast<char>(13 + 2 * text.size())};
        record += text.substr(0, c.present);
        RecordLayout layout;
        layout.columnCount = 1;
        RecoveredRow row(1);
        const RecordResult result =
            RecordDecoder().Decode(reinterpret_cast<const std::uint8_t*>(record.data()), record.size(),
                                   2 + text.size(), 1, layout, row);
        EXPECT_EQ(result.fault, RecordFault::ValueCut);
        EXPECT_EQ(row[0].kind, RecoveredValue::Kind::Text);
        EXPECT_EQ(row[0].bytes, c.kept);
    }
}

} // namespace
