// The attach program's keyboard: terminal bytes to PC key codes, whole and
// split one byte at a time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/sysop_keys.h"

using namespace porticora;
using namespace porticora::attach;

namespace {

// One row of the table: what a terminal sends, and the PC key codes expected from it.
struct KeyCase {
    const char* name;
    std::string bytes;
    std::vector<uint16_t> codes;  // after the escape delay has run out
};

// Makes gtest show only the case name for a failing parameter, not its raw bytes.
void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.name;
}

// Some literals are split after "\x1b" because a hex escape takes every following hex digit. For
// example, "\x1bc" would be one escape, not ESC then 'c'.
const KeyCase kCases[] = {
    {"Letters", "aZ", {0x1E61, 0x2C5A}},
    {"EnterAndBackspace", "\r\x7f\b", {0x1C0D, 0x0E08, 0x0E08}},
    {"LoneEsc", "\x1b", {0x011B}},
    {"EscThenLetterIsAlt",
     "\x1b"
     "c",
     {0x2E00}},
    {"SysopAltKeys",
     "\x1bh\x1bj\x1bn\x1bk\x1b"
     "d\x1bl",
     {0x2300, 0x2400, 0x3100, 0x2500, 0x2000, 0x2600}},
    {"ShiftedAltLetter", "\x1bH", {0x2300}},
    {"CursorKeysCsiAndSs3", "\x1b[A\x1b[B\x1bOA\x1bOB\x1b[C\x1b[D", {0x4800, 0x5000, 0x4800, 0x5000, 0x4D00, 0x4B00}},
    {"FunctionKeysEveryWay", "\x1bOP\x1b[11~\x1b[[A\x1b[20~\x1b[21~", {0x3B00, 0x3B00, 0x3B00, 0x4300, 0x4400}},
    {"EditingKeys",
     "\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~\x1b[H\x1b[F",
     {0x4700, 0x5200, 0x5300, 0x4F00, 0x4900, 0x5100, 0x4700, 0x4F00}},
    {"ModifiedKeys", "\x1b[1;3A\x1b\x1b[A\x1b[1;5P\x1b[20;2~", {0x9800, 0x9800, 0x5E00, 0x5C00}},
    {"ControlLetters", "\x14\x03", {0x1414, 0x2E03}},
    {"Utf8InCodePage", "\xc3\xa9\xe2\x96\x91", {0x0082, 0x00B0}},
    {"Utf8OutsideCodePageIsDropped", "\xe2\x82\xacx", {0x2D78}},
    {"BrokenUtf8IsDropped", "\xc3x\x80y", {0x2D78, 0x1579}},
    {"UnknownSequencesAreDropped",
     "\x1b[?1;2c\x1b[99~\x1bOz"
     "a",
     {0x1E61}},
    {"OverlongParametersAreDropped", "\x1b[" + std::string(40, '1') + "A" + "b", {0x3062}},
    {"EscEscAloneIsAltEsc", "\x1b\x1b", {0x0100}},
};

// With split set, each byte goes in its own feed call. The final timeout then turns a trailing
// lone ESC into a key; LoneEsc gives 0x011B only at that point. pending must be false afterwards,
// so no bytes may stay buffered.
std::vector<uint16_t> decode(const std::string& bytes, bool split) {
    TermKeyDecoder d;
    std::vector<TermKey> keys;
    if (split) {
        for (char c : bytes) d.feed(&c, 1, keys);
    } else {
        d.feed(bytes.data(), bytes.size(), keys);
    }
    d.timeout(keys);
    EXPECT_FALSE(d.pending());
    return keys_to_pc(keys);
}

class AttachKeys : public ::testing::TestWithParam<KeyCase> {};

// Both ways must give the same codes, so decoding cannot depend on how reads split the input.
TEST_P(AttachKeys, DecodeWholeAndSplit) {
    EXPECT_EQ(decode(GetParam().bytes, false), GetParam().codes);
    EXPECT_EQ(decode(GetParam().bytes, true), GetParam().codes);
}

// The lambda names each generated test after its case.
INSTANTIATE_TEST_SUITE_P(Terminal, AttachKeys, ::testing::ValuesIn(kCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Without a timeout, a lone ESC gives no key and stays pending until the rest of the sequence
// arrives.
TEST(AttachKeysTiming, EscWaitsForTheRestOfASequence) {
    TermKeyDecoder d;
    std::vector<TermKey> keys;
    d.feed("\x1b", 1, keys);
    EXPECT_TRUE(keys.empty());
    EXPECT_TRUE(d.pending());
    d.feed("[A", 2, keys);  // the rest came within the delay: one key, Up
    EXPECT_EQ(keys_to_pc(keys), std::vector<uint16_t>{0x4800});
    EXPECT_FALSE(d.pending());
}

}  // namespace
