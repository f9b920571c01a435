// The telnet filter: commands out, CR folding, option answers; the same
// result whether the bytes come at once or one at a time.
#include "kit/platform/telnet.h"

#include <gtest/gtest.h>

#include <string>

namespace porticora {
namespace {

using namespace std::string_literals;

// One table row: the bytes received, the data the filter should pass on, and the reply it should
// send back to the client.
struct TelnetCase {
    const char* name;
    std::string in, data, reply;
    bool offered = false;  // the door sent its own WILL ECHO / WILL SGA first
};

// Lets gtest name a failing case by its name instead of dumping its bytes.
std::ostream& operator<<(std::ostream& os, const TelnetCase& c) {
    return os << c.name;
}

const std::string kIac = "\xFF";
// IAC SB with no IAC SE and 2000 bytes after it; its case expects the filter to swallow
// kMaxSubnegotiation of the x's and pass the rest, then q, as data.
const std::string kLongSub = "\xFF\xFA\x18"s + std::string(2000, 'x');

// Literals are split after hex escapes ("\xFF\xF1" "b") because "\xF1b" would read as one escape;
// the s suffix keeps strings with an embedded NUL from being cut at it.
const TelnetCase kCases[] = {
    {"plain text", "Hello, world", "Hello, world", ""},
    {"IAC IAC is one 0xFF",
     "a\xFF\xFF"
     "b",
     "a\xFF"
     "b",
     ""},
    {"CR LF is CR", "yes\r\nno", "yes\rno", ""},
    {"CR NUL is CR", "yes\r\0no"s, "yes\rno", ""},
    {"CR alone stays", "a\rb", "a\rb", ""},
    {"CR CR LF", "\r\r\n", "\r\r", ""},
    {"LF alone stays", "a\nb", "a\nb", ""},
    {"NUL without CR stays", "a\0b"s, "a\0b"s, ""},
    {"CR then IAC IAC", "\r\xFF\xFF", "\r\xFF", ""},
    {"two-byte commands vanish",
     "a\xFF\xF1"
     "b\xFF\xF9"
     "c\xFF\xF6",
     "abc", ""},
    {"subnegotiation vanishes",
     "a\xFF\xFA\x1F\x00\x50\x00\x18\xFF\xF0"
     "b"s,
     "ab", ""},
    {"escaped IAC inside subnegotiation",
     "\xFF\xFA\x18\xFF\xFF\x01\xFF\xF0"
     "z",
     "z", ""},
    {"command ends an unterminated subnegotiation",
     "\xFF\xFA\x18\x00\xFF\xF1"
     "k"s,
     "k", ""},
    {"endless subnegotiation is dropped, then data flows again", kLongSub + "q",
     std::string(2000 - TelnetFilter::kMaxSubnegotiation, 'x') + "q", ""},
    {"DO ECHO unoffered: door agrees", "\xFF\xFD\x01", "", "\xFF\xFB\x01"},
    {"DO ECHO offered: no answer", "\xFF\xFD\x01", "", "", true},
    {"DO SGA offered: no answer", "\xFF\xFD\x03", "", "", true},
    {"DONT ECHO after the offer: door withdraws", "\xFF\xFE\x01", "", "\xFF\xFC\x01", true},
    {"DONT ECHO twice: one answer", "\xFF\xFE\x01\xFF\xFE\x01", "", "\xFF\xFC\x01", true},
    {"DONT an option never on: no answer", "\xFF\xFE\x18", "", ""},
    {"DO TERMINAL-TYPE refused", "\xFF\xFD\x18", "", "\xFF\xFC\x18"},
    {"WILL NAWS refused", "\xFF\xFB\x1F", "", "\xFF\xFE\x1F"},
    {"WILL SGA accepted once", "\xFF\xFB\x03\xFF\xFB\x03", "", "\xFF\xFD\x03"},
    {"WONT SGA after WILL", "\xFF\xFB\x03\xFF\xFC\x03", "", "\xFF\xFD\x03\xFF\xFE\x03"},
    {"WONT an option never on: no answer", "\xFF\xFC\x01", "", ""},
    {"a client's opening burst",
     "\xFF\xFD\x03\xFF\xFB\x18\xFF\xFB\x1F\xFF\xFD\x01"
     "hi\r\n",
     "hi\r", "\xFF\xFE\x18\xFF\xFE\x1F", true},
    {"IAC at the very end waits", "ab\xFF", "ab", ""},
};

class TelnetTable : public ::testing::TestWithParam<TelnetCase> {};

TEST_P(TelnetTable, Whole) {
    const TelnetCase& c = GetParam();
    TelnetFilter f;
    // offer() makes the filter act as if the door had already sent WILL ECHO and WILL SGA, which
    // changes how DO and DONT are answered.
    if (c.offered) f.offer();
    std::string data, reply;
    f.receive(c.in, data, reply);
    EXPECT_EQ(data, c.data);
    EXPECT_EQ(reply, c.reply);
}

TEST_P(TelnetTable, OneByteAtATime) {
    const TelnetCase& c = GetParam();
    TelnetFilter f;
    if (c.offered) f.offer();
    std::string data, reply;
    // Feeding one byte per call must give the same data and reply as the whole input at once, so
    // any IAC, CR or subnegotiation split across calls has to be carried in the filter; data and
    // reply accumulate across the calls.
    for (char b : c.in) f.receive(std::string_view(&b, 1), data, reply);
    EXPECT_EQ(data, c.data);
    EXPECT_EQ(reply, c.reply);
}

INSTANTIATE_TEST_SUITE_P(Telnet, TelnetTable, ::testing::ValuesIn(kCases));

TEST(Telnet, OfferAndEncoding) {
    TelnetFilter f;
    // IAC WILL ECHO then IAC WILL SGA.
    EXPECT_EQ(f.offer(), "\xFF\xFB\x01\xFF\xFB\x03");
    std::string out;
    // encode doubles 0xFF into IAC IAC and passes 0x0D as a bare CR with nothing after it; 0xFE
    // goes out unchanged.
    for (uint8_t b : std::initializer_list<uint8_t>{0x41, 0xFF, 0x0D, 0xFE}) TelnetFilter::encode(b, out);
    EXPECT_EQ(out, "A\xFF\xFF\r\xFE");
}

// The LF that folds into the CR arrives in the next call, and the IAC IAC pair is split across the
// last two calls; they must still give one CR and one 0xFF.
TEST(Telnet, IacSplitAcrossCallsAfterCr) {
    TelnetFilter f;
    std::string data, reply;
    f.receive("x\r", data, reply);
    f.receive("\n\xFF", data, reply);
    f.receive("\xFF", data, reply);
    EXPECT_EQ(data, "x\r\xFF");
}

}  // namespace
}  // namespace porticora
