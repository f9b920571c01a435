// Code page 437 glyphs and PC colours.
#include "kit/platform/cp437.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cwchar>
#include <set>

#include "kit/platform/frame.h"

namespace porticora {
namespace {

TEST(Cp437, SpotChecks) {
    const std::pair<uint8_t, char32_t> table[] = {
        {0x00, U' '},      {0x01, U'\u263A'}, {0x07, U'\u2022'}, {0x0D, U'\u266A'}, {0x1B, U'\u2190'},
        {0x20, U' '},      {0x41, U'A'},      {0x7E, U'~'},      {0x7F, U'\u2302'}, {0x80, U'\u00C7'},
        {0x9E, U'\u20A7'}, {0xB0, U'\u2591'}, {0xB3, U'\u2502'}, {0xC4, U'\u2500'}, {0xC9, U'\u2554'},
        {0xCD, U'\u2550'}, {0xDB, U'\u2588'}, {0xDF, U'\u2580'}, {0xE1, U'\u00DF'}, {0xE3, U'\u03C0'},
        {0xF9, U'\u2219'}, {0xFA, U'\u00B7'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
    };
    for (auto [byte, glyph] : table) EXPECT_EQ(cp437_to_unicode(byte), glyph) << std::hex << int(byte);
}

TEST(Cp437, EveryByteHasItsOwnGlyphExceptTheTwoBlanks) {
    std::set<char32_t> glyphs;
    for (int b = 0; b < 256; ++b) glyphs.insert(cp437_to_unicode(static_cast<uint8_t>(b)));
    EXPECT_EQ(glyphs.size(), 255u);  // 0x00 and 0x20 are both a space
}

TEST(Cp437, TypedCharactersMapBackToPrintableBytes) {
    for (int b = 0x20; b < 256; ++b) {
        if (b == 0x7F) continue;
        EXPECT_EQ(cp437_from_unicode(cp437_to_unicode(static_cast<uint8_t>(b))), b) << b;
    }
    EXPECT_FALSE(cp437_from_unicode(U'\u263A'));  // glyph of 0x01: a control key, not text
    EXPECT_FALSE(cp437_from_unicode(U'\u2302'));
    EXPECT_FALSE(cp437_from_unicode(U'\u20AC'));  // euro: not in the code page
    EXPECT_FALSE(cp437_from_unicode(0x1F600));
    EXPECT_FALSE(cp437_from_unicode(0x0A));
}

// The view places one glyph per column; a double-width glyph would shift the row.
TEST(Cp437, EveryGlyphIsOneColumnWide) {
    ASSERT_TRUE(std::setlocale(LC_CTYPE, "C.UTF-8"));
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(wcwidth(static_cast<wchar_t>(cp437_to_unicode(static_cast<uint8_t>(b)))), 1) << b;
    std::setlocale(LC_CTYPE, "C");
}

TEST(Cp437, Utf8) {
    const std::pair<char32_t, std::string> table[] = {
        {U'A', "A"}, {U'\u00E9', "\xC3\xA9"}, {U'\u2554', "\xE2\x95\x94"}, {0x1F600, "\xF0\x9F\x98\x80"}};
    for (auto& [ch, bytes] : table) {
        std::string out;
        utf8_append(out, ch);
        EXPECT_EQ(out, bytes);
    }
}

TEST(PcColours, AttributesToAnsiColours) {
    struct Case {
        uint8_t attr;
        TermColours want;
    };
    const Case table[] = {
        {0x07, {7, 0, false}},   // light grey on black
        {0x0F, {15, 0, false}},  // white
        {0x01, {4, 0, false}},   // blue
        {0x04, {1, 0, false}},   // red
        {0x06, {3, 0, false}},   // brown is dark yellow
        {0x03, {6, 0, false}},   // cyan
        {0x1E, {11, 4, false}},  // yellow on blue
        {0x4C, {9, 1, false}},   // bright red on red
        {0x70, {0, 7, false}},   // the status line
        {0xF0, {0, 7, true}},    // its blinking markers
        {0x8D, {13, 0, true}},   // blinking bright magenta
    };
    for (const Case& c : table) EXPECT_EQ(pc_attr_colours(c.attr), c.want) << std::hex << int(c.attr);
}

}  // namespace
}  // namespace porticora
