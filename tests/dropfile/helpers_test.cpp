// The helpers every drop file shares: paths, name capitalisation, numbers,
// length-prefixed strings and the DOS-style line reader.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kit/dropfile/formats.h"

namespace {

using porticora::dropfile::TextReader;

// Each directory is joined to the same file name; the cases show that an empty directory gives the
// bare name, and a trailing slash or backslash becomes exactly one forward slash rather than a
// doubled one.
TEST(JoinDropPath, UsesThisSystemsSeparatorOnce) {
    struct Case {
        const char* dir;
        const char* expected;
    } cases[] = {
        {"", "DORINFO1.DEF"},
        {"node1", "node1/DORINFO1.DEF"},
        {"node1/", "node1/DORINFO1.DEF"},
        {"node1\\", "node1/DORINFO1.DEF"},
        {"/bbs/node1", "/bbs/node1/DORINFO1.DEF"},
        {"./", "./DORINFO1.DEF"},
    };
    // The directory is streamed after a failure so the failing case can be told apart.
    for (const Case& c : cases) EXPECT_STREQ(join_drop_path(c.dir, "DORINFO1.DEF"), c.expected) << c.dir;
}

// A 2000-character directory is far longer than the result can hold; the test only requires the
// returned string to stay under 512 characters, not any particular content.
TEST(JoinDropPath, NeverOverrunsItsBuffer) {
    std::string longest(2000, 'd');
    const char* path = join_drop_path(longest.c_str(), "DOOR.SYS");
    EXPECT_LT(std::strlen(path), 512u);
}

// The table shows the rule: a letter at the start or after a space becomes upper case and every
// other A-Z letter lower case, so letters after a hyphen or apostrophe stay lower, and only a
// single trailing newline is removed.
TEST(CapitaliseName, TableOfNames) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"JOHN SMITH", "John Smith"},
        {"john smith", "John Smith"},
        {"JEAN-PAUL", "Jean-paul"},
        {"McDONALD", "Mcdonald"},
        {" x", " X"},
        {"john\n", "John"},
        {"john\n\n", "John\n"},  // one line end only
        {"123 main st", "123 Main St"},
        {"o'BRIEN", "O'brien"},
        {"\x8E\x84LAN", "\x8E\x84lan"},  // only A-Z and a-z change case
        {"", ""},
        {"\n", ""},
        {"SECRET", "Secret"},
        {"06/10/26", "06/10/26"},
    };
    for (const Case& c : cases) {
        // The input is copied into a writable buffer because capitalise_name edits it in place;
        // the first check confirms it returns the pointer it was given.
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s", c.in);
        EXPECT_EQ(capitalise_name(buf), buf);
        EXPECT_STREQ(buf, c.out) << '"' << c.in << '"';
    }
}

// scan_number skips leading blanks and tabs, allows a sign only directly before digits, and stops
// at the first non-digit, so "3630.00" gives 3630; its bits wrap (70000 - 65536 = 4464, -5 gives
// 0xFFFB) while value keeps the whole number.
TEST(ScanNumber, LowBitsAndSaturatedValue) {
    using porticora::dropfile::scan_number;
    struct Case {
        const char* line;
        bool ok;
        uint16_t low16;
        int64_t value;
    } cases[] = {
        {"42\n", true, 42, 42},
        {"   -5\n", true, 0xFFFB, -5},
        {"+7", true, 7, 7},
        {"\t38400 BAUD,N,8,1\n", true, 38400, 38400},
        {"70000\n", true, 4464, 70000},
        {"3630.00\n", true, 3630, 3630},
        {"abc\n", false, 0, 0},
        {"\n", false, 0, 0},
        {"", false, 0, 0},
        {"- 5", false, 0, 0},
        {"-", false, 0, 0},
    };
    for (const Case& c : cases) {
        auto n = scan_number(c.line);
        ASSERT_EQ(n.has_value(), c.ok) << c.line;
        // A failed parse has nothing to compare, so the loop moves on once has_value matched.
        if (!n) continue;
        EXPECT_EQ(static_cast<uint16_t>(n->bits), c.low16) << c.line;
        EXPECT_EQ(n->value, c.value) << c.line;
    }
    // Forty digits: low bits still exact (10^40 mod 2^16 = 0), value saturated, no overflow.
    auto huge = scan_number("1" + std::string(40, '0'));
    ASSERT_TRUE(huge);
    EXPECT_EQ(static_cast<uint16_t>(huge->bits), 0);
    // Only a lower bound is checked, so the exact saturation ceiling is left to scan_number.
    EXPECT_GT(huge->value, 1'000'000'000'000LL);
}

// Length 4 copies four characters and ignores the trailing 'X'; length 40 exceeds the maximum 35,
// giving an empty string that replaces "previous" instead of keeping it.
TEST(PrefixedText, LengthByteAboveMaximumReadsEmpty) {
    const uint8_t good[] = {4, 'J', 'o', 'h', 'n', 'X'};
    const uint8_t bad[] = {40, 'J', 'o', 'h', 'n'};
    char dest[36] = "previous";
    EXPECT_STREQ(prefixed_to_text(dest, good, 35), "John");
    EXPECT_STREQ(prefixed_to_text(dest, bad, 35), "");
    // A length equal to the maximum is accepted, and the destination needs maximum + 1 bytes, here
    // 6 for 5 characters, to hold the terminator.
    const uint8_t exact[] = {5, 'a', 'b', 'c', 'd', 'e'};
    char small[6];
    EXPECT_STREQ(prefixed_to_text(small, exact, 5), "abcde");
}

TEST(PrefixedText, WritesLengthAndTextLeavingTheRest) {
    uint8_t field[9];
    // Filling with 0xEE exposes any byte the function writes past the length and text.
    std::memset(field, 0xEE, sizeof field);
    text_to_prefixed(field, 8, "06/10/26");
    EXPECT_EQ(field[0], 8);
    EXPECT_EQ(std::memcmp(field + 1, "06/10/26", 8), 0);

    std::memset(field, 0xEE, sizeof field);
    // With "ab" only the length byte and two characters change; the six remaining bytes keep 0xEE,
    // so no padding or terminator is written.
    text_to_prefixed(field, 8, "ab");
    const uint8_t expected[] = {2, 'a', 'b', 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(std::memcmp(field, expected, sizeof field), 0);

    std::memset(field, 0xEE, sizeof field);
    // Ten characters with maximum 5 store length 5 and "01234"; field[6], just past the 1 + 5
    // written bytes, stays 0xEE.
    text_to_prefixed(field, 5, "0123456789");  // cut to the maximum
    EXPECT_EQ(field[0], 5);
    EXPECT_EQ(std::memcmp(field + 1, "01234", 5), 0);
    EXPECT_EQ(field[6], 0xEE);
}

// Drains a TextReader over the bytes with one line limit and collects every line; the optional
// flag reports the line-end style the reader settled on.
std::vector<std::string> read_all_lines(const std::string& bytes, int limit, bool* crlf = nullptr) {
    TextReader reader({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    std::vector<std::string> out;
    std::string line;
    while (reader.read_line(limit, line)) out.push_back(line);
    if (crlf) *crlf = reader.crlf();
    return out;
}

// Every CR LF or LF end comes back as a single "\n"; crlf follows the majority, so two CR LF
// against one LF gives true and the reverse gives false.
TEST(TextReader, LineEndsOfEveryKind) {
    using V = std::vector<std::string>;
    bool crlf = false;
    EXPECT_EQ(read_all_lines("a\r\nb\r\n", 255, &crlf), (V{"a\n", "b\n"}));
    EXPECT_TRUE(crlf);
    EXPECT_EQ(read_all_lines("a\nb\n", 255, &crlf), (V{"a\n", "b\n"}));
    EXPECT_FALSE(crlf);
    EXPECT_EQ(read_all_lines("a\nb\r\nc\n", 255, &crlf), (V{"a\n", "b\n", "c\n"}));
    EXPECT_FALSE(crlf);  // most line ends are LF
    EXPECT_EQ(read_all_lines("a\r\nb\r\nc\n", 255, &crlf), (V{"a\n", "b\n", "c\n"}));
    EXPECT_TRUE(crlf);
    EXPECT_EQ(read_all_lines("a\rb\r\n", 255), (V{"a\rb\n"}));  // a lone CR is a character
    // A last line without an end is returned as is, with no "\n" added.
    EXPECT_EQ(read_all_lines("last", 255), (V{"last"}));
    EXPECT_EQ(read_all_lines("\r\n\r\n", 255), (V{"\n", "\n"}));
    EXPECT_EQ(read_all_lines("", 255), V{});
}

// Byte 0x1A stops reading: nothing after it is returned, not even a line end right behind it, and
// a line cut by it comes back without "\n".
TEST(TextReader, CtrlZEndsTheData) {
    using V = std::vector<std::string>;
    EXPECT_EQ(read_all_lines("a\r\nb\r\n\x1A"
                             "c\r\n",
                             255),
              (V{"a\n", "b\n"}));
    EXPECT_EQ(read_all_lines("a\x1A\r\n", 255), (V{"a"}));
    EXPECT_EQ(read_all_lines("\x1A", 255), V{});
}

TEST(TextReader, LongLineComesInPieces) {
    // A 300-character line read with the limit 255: 254 characters, then the
    // last 46 and the line end as the next line.
    std::string line(300, 'x');
    auto pieces = read_all_lines(line + "\r\nnext\r\n", 255);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0], std::string(254, 'x'));
    EXPECT_EQ(pieces[1], std::string(46, 'x') + "\n");
    EXPECT_EQ(pieces[2], "next\n");
    // The line end counts as one character, also when it is CR LF.
    auto exact = read_all_lines(std::string(79, 'y') + "\r\n", 80);
    // A piece holds at most limit - 1 characters, so 79 plus the end is 80 and splits, while 78
    // plus the end is 79 and stays one piece.
    ASSERT_EQ(exact.size(), 2u);
    EXPECT_EQ(exact[1], "\n");
    auto fits = read_all_lines(std::string(78, 'y') + "\r\n", 80);
    ASSERT_EQ(fits.size(), 1u);
}

// pieces() records raw byte ranges: "one\r\n" spans 0 to 5 with a 2-byte end, "two\n" ends at 9
// with a 1-byte end, and "three" ends at 14 with none because 0x1A follows; consumed() stops
// there, so "tail" is never counted.
TEST(TextReader, PiecesCoverTheRawBytesExactly) {
    const std::string bytes = "one\r\ntwo\nthree\x1Atail";
    TextReader reader({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    std::string line;
    // The loop body is empty because only the reader's recorded state is checked afterwards.
    while (reader.read_line(255, line)) {
    }
    const auto& p = reader.pieces();
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].begin, 0u);
    EXPECT_EQ(p[0].end, 5u);
    EXPECT_EQ(p[0].eol, 2);
    EXPECT_EQ(p[1].end, 9u);
    EXPECT_EQ(p[1].eol, 1);
    EXPECT_EQ(p[2].end, 14u);
    EXPECT_EQ(p[2].eol, 0);
    EXPECT_EQ(reader.consumed(), 14u);
}

}  // namespace
