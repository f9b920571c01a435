// The FTN transport: addresses, packets (exact bytes, round trips, damaged
// input), stored messages, and the shared question's text form.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kit/platform/files.h"
#include "net/address.h"
#include "net/packet.h"
#include "net/poll_form.h"
#include "net/stored_message.h"

namespace {

// Reads two hex digits per byte. The loop needs i + 1 < size, so a trailing odd digit is dropped,
// e.g. "0a1" gives {0x0a}.
std::vector<uint8_t> from_hex(std::string_view hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

// Copies the characters as bytes, for file contents that need not be a valid packet.
std::vector<uint8_t> bytes_of(std::string_view s) {
    return {s.begin(), s.end()};
}

// A scratch directory, removed at the end.
struct ScratchDir {
    // Holds the path mkdtemp filled in; the destructor removes it.
    std::string path;
    // mkdtemp replaces the six X's of the template with a unique suffix and creates the directory.
    ScratchDir() {
        char tmpl[] = "/tmp/net_test.XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    // Removes the directory and anything the test left in it.
    ~ScratchDir() { std::filesystem::remove_all(path); }
    // Returns the names sorted so tests can compare them with an exact vector whatever order the
    // directory yields; a leftover temporary file would show up here.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(path)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

// --- addresses ---------------------------------------------------------------

TEST(FtnAddress, ParsesAndFormatsBack) {
    // Each case pairs a text with the four fields it must give, in the order the cases show:
    // "2:5020/1042.7" gives {2, 5020, 1042, 7}.
    struct Case {
        const char* text;
        FtnAddress want;
    };
    for (const Case& c : {Case{"1:1/2", {1, 1, 2, 0}}, Case{"2:5020/1042.7", {2, 5020, 1042, 7}},
                          Case{"65535:65535/65535.65535", {65535, 65535, 65535, 65535}}, Case{"1:1/0", {1, 1, 0, 0}}}) {
        auto a = ftn_address_parse(c.text);
        ASSERT_TRUE(a) << c.text;
        EXPECT_EQ(*a, c.want) << c.text;
        // Formatting must give back the exact text, so a point of 0 is left out: {1, 1, 2, 0}
        // formats as "1:1/2".
        EXPECT_EQ(ftn_address_format(*a), c.text);
    }
    EXPECT_EQ(ftn_address_format({1, 1, 2, 0}), "1:1/2");
}

// Each text must fail: missing parts, zone or net 0, a value over 65535, a leading zero, a domain,
// surrounding spaces, signs, trailing characters or an overlong number.
TEST(FtnAddress, RefusesAnythingElse) {
    for (const char* bad : {"",       "1",         "1:",         "1:1",           "1:1/",
                            "1/2",    ":1/2",      "1:1/2.",     "1:1/2.3.4",     "0:1/2",
                            "1:0/2",  "1:1/65536", "1:1/000001", "1:1/2@fidonet", " 1:1/2",
                            "1:1/2 ", "1:-1/2",    "1:1/+2",     "1:1/2x",        "99999999999:1/2"})
        EXPECT_FALSE(ftn_address_parse(bad)) << bad;
}

// --- packets -----------------------------------------------------------------

FtnPacketOut small_packet() {
    // The base packet for the packet tests: one echo message from 1:1/2 to 1:1/1. Each case
    // changes a copy.
    FtnPacketOut p;
    p.orig = {1, 1, 2, 0};
    p.dest = {1, 1, 1, 0};
    p.time = {2026, 12, 13, 15, 4, 5};
    p.password = "pw";
    p.area = "QUORIX";
    FtnEchoOut m;
    m.from_name = "Quorix";
    m.to_name = "All";
    m.subject = "Poll";
    m.msgid_serial = 0x12345678;
    m.body = "Hello";
    m.origin_text = "Test";
    p.messages.push_back(m);
    return p;
}

// The bytes as the layout gives them, made by an independent script: a 58-byte
// type-2+ header, one packed message, the closing word.
TEST(FtnPacket, SmallPacketExactBytes) {
    // The whole expected packet as hex, compared byte for byte, so any change in the builder's
    // layout fails here.
    const std::vector<uint8_t> want = from_hex(
        "02000100ea070b000d000f00040005000000020001000100fe0170770000000000000100010000000001000001000100"
        "010000000000000000000200020001000100010000000000313320446563203236202031353a30343a303500416c6c00"
        "51756f72697800506f6c6c00415245413a51554f5249580d014d534749443a20313a312f322031323334353637380d01"
        "434852533a20435034333720320d48656c6c6f0d2d2d2d2051756f7269780d202a204f726967696e3a20546573742028"
        "313a312f32290d5345454e2d42593a20312f3120320d01504154483a20312f320d000000");
    std::string why;
    auto got = ftn_packet_build(small_packet(), &why);
    ASSERT_TRUE(got) << why;
    EXPECT_EQ(*got, want);
}

TEST(FtnPacket, RoundTripsThroughTheReader) {
    // The variant uses a point origin, two extra SEEN-BY links, and a second message whose fields
    // the builder must trim or clean.
    FtnPacketOut p = small_packet();
    p.orig = {2, 5020, 1042, 7};
    p.seen_by_extra = {{2, 5020, 9, 0}, {2, 463, 1, 0}};
    p.messages.push_back(p.messages[0]);
    // CR LF, LF and a lone CR all come back as line breaks, and the final CR adds no empty line,
    // as the expected body below shows.
    p.messages[1].body = "line one\r\nline two\n\nafter an empty line\r";
    p.messages[1].from_name = std::string(50, 'N');           // cut to 35
    p.messages[1].subject = std::string("Poll\0hidden", 11);  // cut at the NUL, the fields stay in place
    // A CR or 0x01 here could start a new line or kludge. The expected origin below shows each one
    // turned into a space, giving two spaces before the address.
    p.messages[1].origin_text = "Board\rSEEN-BY: 9/9\x01";
    auto bytes = ftn_packet_build(p);
    ASSERT_TRUE(bytes);
    const FtnPacketRead r = ftn_packet_read(*bytes);
    ASSERT_TRUE(r.ok) << r.why;
    EXPECT_EQ(r.header.orig, p.orig);
    EXPECT_EQ(r.header.dest, p.dest);
    EXPECT_EQ(r.header.password, "pw");
    EXPECT_TRUE(r.header.type2plus);
    ASSERT_EQ(r.messages.size(), 2u);
    EXPECT_EQ(r.messages[0].date, "13 Dec 26  15:04:05");
    EXPECT_EQ(r.messages[1].from_name, std::string(35, 'N'));
    EXPECT_EQ(r.messages[1].subject, "Poll");
    const FtnEchoText t = ftn_echo_text_split(r.messages[1].text);
    EXPECT_EQ(t.area, "QUORIX");
    EXPECT_EQ(t.kludge("MSGID"), "2:5020/1042.7 12345678");
    EXPECT_EQ(t.kludge("CHRS"), "CP437 2");
    // PATH holds net/node only, "5020/1042"; the point is not in it.
    EXPECT_EQ(t.kludge("PATH"), "5020/1042");
    EXPECT_EQ(t.body, (std::vector<std::string>{"line one", "line two", "", "after an empty line"}));
    EXPECT_EQ(t.tear, "--- Quorix");
    EXPECT_EQ(t.origin, " * Origin: Board SEEN-BY: 9/9  (2:5020/1042.7)");
    // Origin, destination and the extra links: sorted, each net once, no points.
    EXPECT_EQ(t.seen_by, std::vector<std::string>{"SEEN-BY: 1/1 463/1 5020/9 1042"});
}

// Each case breaks one field of the base packet. The builder must refuse it and fill in a reason.
TEST(FtnPacket, BuildRefusesWhatCannotTravel) {
    struct Case {
        const char* name;
        void (*change)(FtnPacketOut&);
    };
    const Case cases[] = {
        {"password over 8", [](FtnPacketOut& p) { p.password = "123456789"; }},
        {"empty area", [](FtnPacketOut& p) { p.area = ""; }},
        {"area with a space", [](FtnPacketOut& p) { p.area = "A B"; }},
        {"area with a CR", [](FtnPacketOut& p) { p.area = "A\rB"; }},
        {"body with a NUL", [](FtnPacketOut& p) { p.messages[0].body = std::string("a\0b", 3); }},
        {"body too long", [](FtnPacketOut& p) { p.messages[0].body = std::string(kFtnMaxText + 1, 'x'); }},
    };
    for (const Case& c : cases) {
        FtnPacketOut p = small_packet();
        c.change(p);
        std::string why;
        EXPECT_FALSE(ftn_packet_build(p, &why)) << c.name;
        EXPECT_FALSE(why.empty()) << c.name;
    }
}

TEST(FtnPacket, ReaderRejectsDamageWithAReason) {
    // Every damaged input is cut from or poked into the one good packet, so the offsets below are
    // those of small_packet().
    const std::vector<uint8_t> good = *ftn_packet_build(small_packet());
    // cut(n) keeps the first n bytes.
    auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(n)); };
    // poke(at, v) returns a copy with one byte replaced.
    auto poke = [&](size_t at, uint8_t v) {
        auto b = good;
        b[at] = v;
        return b;
    };
    // The packed message starts at 58; its date at 72, to-name at 92.
    std::vector<uint8_t> long_name = cut(92);
    // The packet is cut right at the to-name, then 40 'x' and a NUL give a to-name over the 35 the
    // reader allows.
    long_name.insert(long_name.end(), 40, 'x');
    long_name.push_back(0);
    std::vector<uint8_t> endless_text = cut(good.size() - 3);  // its NUL and the closing word gone
    // The header is followed by 5000 copies of the packed message (the bytes between the header
    // and the closing word), then a closing word. This passes the reader's limit of 4096 messages
    // while every message stays well formed.
    std::vector<uint8_t> huge = cut(58);
    for (int i = 0; i < 5000; ++i) {
        const auto m = std::vector<uint8_t>(good.begin() + 58, good.end() - 2);
        huge.insert(huge.end(), m.begin(), m.end());
    }
    // These two zero bytes are the closing word.
    huge.push_back(0);
    huge.push_back(0);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* why;
    };
    // Each case names the damage, the bytes, and a piece of text the reader's reason must contain.
    const Case cases[] = {
        {"empty", {}, "shorter than a packet header"},
        {"header cut", cut(57), "shorter than a packet header"},
        {"not type 2", poke(18, 3), "not a type-2 packet"},
        {"no closing word", cut(good.size() - 2), "without its closing word"},
        {"half a closing word", cut(good.size() - 1), "without its closing word"},
        {"message type 1", poke(58, 1), "not a packed message"},
        {"message header cut", cut(64), "header cut short"},
        {"date without its NUL", poke(91, 'x'), "date, name or subject"},
        {"to-name over 35", long_name, "date, name or subject"},
        {"text without its NUL", endless_text, "text too long or cut short"},
        {"too many messages", huge, "more than 4096 messages"},
    };
    // Each damaged input must fail with the expected reason. The untouched packet must still read,
    // so each case fails only because of its damage.
    for (const Case& c : cases) {
        const FtnPacketRead r = ftn_packet_read(c.bytes);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_NE(r.why.find(c.why), std::string::npos) << c.name << ": " << r.why;
    }
    EXPECT_TRUE(ftn_packet_read(good).ok);
}

TEST(FtnPacket, OldType2HeaderTakesZonesFromTheQFields) {
    // The builder writes type 2+. Clearing byte 44 removes the capability word, so the reader must
    // fall back to plain type 2 and take the origin zone from byte 34.
    std::vector<uint8_t> b = *ftn_packet_build(small_packet());
    b[44] = 0;  // no capability word: a plain type-2 packet
    b[34] = 3;  // qOrigZone
    const FtnPacketRead r = ftn_packet_read(b);
    ASSERT_TRUE(r.ok);
    EXPECT_FALSE(r.header.type2plus);
    // The zone is the poked 3, and the point is 0 because a plain type-2 header gives none.
    EXPECT_EQ(r.header.orig.zone, 3);
    EXPECT_EQ(r.header.orig.point, 0);
}

TEST(FtnPacket, WrittenWholeUnderAFreeHexNameNeverOverAWaitingOne) {
    ScratchDir dir;
    const auto bytes = *ftn_packet_build(small_packet());
    // The name is the given number as eight lowercase hex digits plus ".pkt".
    auto first = ftn_packet_write(dir.path, bytes, 0xabcdef01);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, dir.path + "/abcdef01.pkt");
    // A second packet in the same second takes the next name; the first stays.
    auto second = ftn_packet_write(dir.path, bytes_of("other"), 0xabcdef01);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, dir.path + "/abcdef02.pkt");
    EXPECT_EQ(porticora::files::read_all(*first), bytes);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"abcdef01.pkt", "abcdef02.pkt"}));  // no temporary left
    // The counter wraps within eight digits.
    auto wrapped = ftn_packet_write(dir.path, bytes, 0xffffffff);
    ASSERT_TRUE(wrapped);
    EXPECT_EQ(*wrapped, dir.path + "/ffffffff.pkt");
    // With ffffffff already taken, the next name wraps around to 00000000.
    EXPECT_EQ(*ftn_packet_write(dir.path, bytes, 0xffffffff), dir.path + "/00000000.pkt");
    // A missing directory gives no path; the writer does not create it.
    EXPECT_FALSE(ftn_packet_write(dir.path + "/missing", bytes, 1));
}

TEST(FtnPacket, MsgidSerialIsStableAndTellsSequencesApart) {
    // The expected value is pinned so a form's serial stays the same from build to build.
    EXPECT_EQ(ftn_msgid_serial("1:1/2", "1:1/2#7", 3), 0x04c3776cu);  // FNV-1a, by an independent script
    EXPECT_EQ(ftn_msgid_serial("1:1/2", "1:1/2#7", 3), ftn_msgid_serial("1:1/2", "1:1/2#7", 3));
    // Changing the sequence or the sender alone must change the serial.
    EXPECT_NE(ftn_msgid_serial("1:1/2", "1:1/2#7", 3), ftn_msgid_serial("1:1/2", "1:1/2#7", 4));
    EXPECT_NE(ftn_msgid_serial("1:1/2", "1:1/2#7", 3), ftn_msgid_serial("1:1/3", "1:1/2#7", 3));
    // The parts cannot run into each other.
    EXPECT_NE(ftn_msgid_serial("1:1/2", "1:1/2#71", 3), ftn_msgid_serial("1:1/2", "1:1/2#7", 13));
}

// --- stored messages ---------------------------------------------------------

std::vector<uint8_t> stored(std::string_view text) {
    // Builds a stored message: a 190-byte header of fixed fields, then the text with no closing
    // NUL. From-name is at 0, to-name at 36, subject at 72 and date at 144.
    std::vector<uint8_t> b(190, 0);
    auto put = [&](size_t at, std::string_view s) { std::copy(s.begin(), s.end(), b.begin() + static_cast<long>(at)); };
    // Writes a 16-bit value low byte first.
    auto word = [&](size_t at, uint16_t v) {
        b[at] = static_cast<uint8_t>(v);
        b[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    put(0, "Quorix");
    put(36, "All");
    put(72, "Poll: Shared");
    put(144, "13 Dec 26  15:04:05");
    // As the reader test checks: 164 is the times-read count, 168 the origin node, 172 the origin
    // net and 186 the attribute word.
    word(164, 1);
    word(166, 1);
    word(168, 2);
    word(172, 1);
    word(174, 1);
    word(186, 0x0100);
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

TEST(FtnStored, ReadsTheHeaderAndTheText) {
    auto b = stored("AREA:QUORIX\rHello\r");
    // The NUL ends the text, so the 'j' after it must not appear in m->text.
    b.push_back(0);
    b.push_back('j');  // after the NUL: not text
    std::string why;
    auto m = ftn_stored_read(b, &why);
    ASSERT_TRUE(m) << why;
    EXPECT_EQ(m->from_name, "Quorix");
    EXPECT_EQ(m->to_name, "All");
    EXPECT_EQ(m->subject, "Poll: Shared");
    EXPECT_EQ(m->date, "13 Dec 26  15:04:05");
    EXPECT_EQ(m->times_read, 1);
    EXPECT_EQ(m->orig_node, 2);
    EXPECT_EQ(m->orig_net, 1);
    EXPECT_EQ(m->attribute, 0x0100);
    EXPECT_EQ(m->text, "AREA:QUORIX\rHello\r");
}

TEST(FtnStored, HostileFilesAreBoundedOrRefused) {
    std::string why;
    // Short of the header.
    EXPECT_FALSE(ftn_stored_read(std::vector<uint8_t>(189, 'x'), &why));
    EXPECT_NE(why.find("shorter"), std::string::npos);
    // Fields with no NUL are cut at their width; text with none runs to the end.
    auto m = ftn_stored_read(std::vector<uint8_t>(200, 'x'), &why);
    ASSERT_TRUE(m);
    // The widths show up here: 36 for names, 72 for the subject, 20 for the date. The text is the
    // 200 - 190 = 10 bytes left.
    EXPECT_EQ(m->from_name, std::string(36, 'x'));
    EXPECT_EQ(m->subject, std::string(72, 'x'));
    EXPECT_EQ(m->date, std::string(20, 'x'));
    EXPECT_EQ(m->text, std::string(10, 'x'));
    // Text over the bound.
    EXPECT_FALSE(ftn_stored_read(stored(std::string(kFtnStoredMaxText + 1, 'y')), &why));
    EXPECT_NE(why.find("longer"), std::string::npos);
    EXPECT_TRUE(ftn_stored_read(stored(std::string(kFtnStoredMaxText, 'y'))));
}

TEST(FtnStored, ListsAnAreasMessagesInNumberOrder) {
    ScratchDir dir;
    // Only 1.msg, 2.MSG, 9.msg and 10.msg count: the extension may be either case, and every other
    // name here is left out. Numbers come back sorted as numbers, not as text.
    for (const char* name : {"1.msg", "2.MSG", "10.msg", "9.msg", "010.msg", "abc.msg", "3.msgx", "4.txt", ".msg",
                             "1234567890.msg", "5.msg.tmp"})
        std::ofstream(dir.path + "/" + name) << "x";
    EXPECT_EQ(ftn_stored_numbers(dir.path), (std::vector<uint32_t>{1, 2, 9, 10}));
    // The second argument keeps only numbers greater than it: 2 leaves {9, 10}.
    EXPECT_EQ(ftn_stored_numbers(dir.path, 2), (std::vector<uint32_t>{9, 10}));
    // A missing directory gives an empty list, not a failure.
    EXPECT_TRUE(ftn_stored_numbers(dir.path + "/missing").empty());
}

// --- the question's form -----------------------------------------------------

PollForm sample_form() {
    // The base form: every field is set, including a closing time, a mark and three answers, so
    // the text below uses every line kind.
    PollForm f;
    f.key_origin = {1, 1, 2, 0};
    f.key_serial = 17;
    f.from = {1, 1, 3, 0};
    f.sequence = 5;
    f.title = "Best pizza";
    f.question = "What goes on top?";
    f.creator = "John Doe";
    f.picks = 2;
    f.closes = PollUtcMinute{2027, 1, 5, 12, 0};
    f.results = PollResults::kAfterClose;
    f.mark = PollMark::kClosed;
    f.voters = 9;
    f.votes = {{"Pepperoni", 12},
               {"Mushrooms", 0},
               {"Pi\xa4"
                "a",
                3}};
    return f;
}

// The sample of docs/inter-bbs.md, line for line.
const char* const kSampleForm =
    "Quorix shared poll, form 1\r"
    "Key: 1:1/2#17\r"
    "From: 1:1/3\r"
    "Sequence: 5\r"
    "Title: Best pizza\r"
    "Question: What goes on top?\r"
    "Creator: John Doe\r"
    "Picks: 2\r"
    "Closes: 2027-01-05 12:00\r"
    "Results: after-close\r"
    "Mark: closed\r"
    "Voters: 9\r"
    "Vote: 12 Pepperoni\r"
    "Vote: 0 Mushrooms\r"
    "Vote: 3 Pi\xa4"
    "a\r";

// CRC-32 of the lines above the End line, written apart from the encoder.
std::string with_end(std::string lines) {
    // Bitwise CRC-32 with the reflected polynomial: start at all ones, and complement at the end.
    // It is computed apart from the encoder so the End value is checked rather than copied.
    uint32_t c = 0xFFFFFFFF;
    for (unsigned char b : lines) {
        c ^= b;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    char end[20];
    // The End line is "End: ", eight lowercase hex digits and a CR, 14 characters, which fits in
    // 20 with the NUL.
    std::snprintf(end, sizeof end, "End: %08x\r", ~c);
    return lines + end;
}

TEST(PollFormText, EncodesExactlyAndParsesBack) {
    std::string why;
    auto text = poll_form_encode(sample_form(), &why);
    ASSERT_TRUE(text) << why;
    EXPECT_EQ(*text, with_end(kSampleForm));
    // The last 14 bytes are exactly the End line.
    EXPECT_EQ(text->substr(text->size() - 14), "End: f6121766\r");  // as docs/inter-bbs.md shows it
    auto back = poll_form_parse(*text, &why);
    ASSERT_TRUE(back) << why;
    EXPECT_EQ(*back, sample_form());

    // No closing time, an open mark, no votes and an empty question and creator: the optional
    // parts must round-trip under every results mode.
    PollForm plain = sample_form();
    plain.closes.reset();
    plain.mark = PollMark::kOpen;
    plain.votes.clear();
    plain.question.clear();
    plain.creator.clear();
    for (auto results :
         {PollResults::kAfterVote, PollResults::kAlways, PollResults::kAfterClose, PollResults::kSysop}) {
        plain.results = results;
        auto t = poll_form_encode(plain);
        ASSERT_TRUE(t);
        EXPECT_EQ(poll_form_parse(*t, &why), plain) << why;
    }
}

TEST(PollFormText, ParsesInsideAStoredEchomailAndWithOtherLineEnds) {
    const std::string form = *poll_form_encode(sample_form());
    // The form sits between the area and kludge lines and the tear, origin, SEEN-BY and PATH
    // lines, as a tosser stores it, and the parser must find it there.
    const std::string message =
        "AREA:QUORIX\r\x01MSGID: 1:1/3 0badf00d\r\x01"
        "CHRS: CP437 2\r" +
        form + "--- Quorix\r * Origin: A board (1:1/3)\rSEEN-BY: 1/1 2 3\r\x01PATH: 1/3 1\r";
    std::string why;
    EXPECT_EQ(poll_form_parse(message, &why), sample_form()) << why;
    // Through the packet writer and reader, the form comes back the same.
    FtnPacketOut p = small_packet();
    // The packet path adds its own area, kludges, tear and origin around the form body.
    p.messages[0].body = form;
    const FtnPacketRead r = ftn_packet_read(*ftn_packet_build(p));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(poll_form_parse(r.messages[0].text, &why), sample_form()) << why;
    // A person may save it from a mail reader with LF or CR LF.
    std::string lf = message, crlf;
    // The LF variant replaces every CR, and the CR LF variant puts an LF after each CR.
    std::replace(lf.begin(), lf.end(), '\r', '\n');
    for (char c : message) crlf += c == '\r' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(poll_form_parse(lf, &why), sample_form()) << why;
    EXPECT_EQ(poll_form_parse(crlf, &why), sample_form()) << why;
}

// A change to one line of the sample, with the End line made right for it
// (so that the parser's own checks are what refuses it), or left as it was.
struct Hostile {
    const char* name;
    // The `from` text is searched for in the sample and replaced by `to`. An empty `from` leaves
    // the sample unchanged.
    std::string from, to;
    // The parser's reason must contain this text.
    const char* why;
    // If true, the End line is recomputed so the parser's field checks do the refusing. If false,
    // the sample's End is kept, so the check value fails.
    bool fix_end = true;
};

TEST(PollFormText, HostileOrDamagedFormsAreRefusedWhole) {
    const std::string good = with_end(kSampleForm);
    // The 65 distinct Vote lines replace one of the sample's three answers, which puts the form
    // past the 64-answer limit.
    const std::string sixty_five = [] {
        std::string s;
        for (int i = 0; i < 65; ++i) s += "Vote: 1 A" + std::to_string(i) + "\r";
        return s;
    }();
    const Hostile cases[] = {
        {"count changed, End kept", "Vote: 12 Pepperoni", "Vote: 99 Pepperoni", "check value", false},
        {"answer renamed, End kept", "Vote: 0 Mushrooms", "Vote: 0 Olives", "check value", false},
        {"cut before End", "", "", "cut short"},  // handled below
        {"other version", "form 1\r", "form 2\r", "version 2 not understood"},
        {"version not a number", "form 1\r", "form one\r", "version not a number"},
        {"no form at all", "Quorix shared poll, form 1\r", "Some other text\r", "text before the form"},
        {"key without serial", "Key: 1:1/2#17", "Key: 1:1/2", "ORIGIN#SERIAL"},
        {"key serial 0", "Key: 1:1/2#17", "Key: 1:1/2#0", "ORIGIN#SERIAL"},
        {"key serial over 32 bits", "Key: 1:1/2#17", "Key: 1:1/2#4294967296", "ORIGIN#SERIAL"},
        {"sender not an address", "From: 1:1/3", "From: 1:1/3@fidonet", "sender"},
        {"sequence 0", "Sequence: 5", "Sequence: 0", "sequence"},
        {"sequence with a sign", "Sequence: 5", "Sequence: +5", "sequence"},
        {"sequence with a leading zero", "Sequence: 5", "Sequence: 05", "sequence"},
        {"sequence of 19 digits", "Sequence: 5", "Sequence: 9999999999999999999", "sequence"},
        {"labels out of order", "Title: Best pizza\rQuestion: What goes on top?",
         "Question: What goes on top?\rTitle: Best pizza", "\"Title: \" expected"},
        {"label in another case", "Title: Best", "title: Best", "\"Title: \" expected"},
        {"empty title", "Title: Best pizza", "Title: ", "title"},
        {"title of 60", "Title: Best pizza", "Title: " + std::string(60, 't'), "title"},
        {"creator of 36", "Creator: John Doe", "Creator: " + std::string(36, 'c'), "creator"},
        {"a control character", "Creator: John Doe", "Creator: John\x1b[2JDoe", "creator"},
        {"a kludge smuggled in", "Title: Best pizza", "Title: Best\x01pizza", "title"},
        {"picks 0", "Picks: 2", "Picks: 0", "picks"},
        {"picks 21", "Picks: 2", "Picks: 21", "picks"},
        {"30 February", "2027-01-05 12:00", "2027-02-30 12:00", "closing time"},
        {"29 February of a common year", "2027-01-05 12:00", "2027-02-29 12:00", "closing time"},
        {"hour 24", "2027-01-05 12:00", "2027-01-05 24:00", "closing time"},
        {"date without time", "2027-01-05 12:00", "2027-01-05", "closing time"},
        {"unknown results", "Results: after-close", "Results: never", "results mode"},
        {"unknown mark", "Mark: closed", "Mark: reopened", "mark"},
        {"voters too many", "Voters: 9", "Voters: 1000001", "voters"},
        {"vote without answer", "Vote: 0 Mushrooms", "Vote: 0", "COUNT ANSWER"},
        {"vote with empty answer", "Vote: 0 Mushrooms", "Vote: 0 ", "answer empty"},
        {"vote count negative", "Vote: 0 Mushrooms", "Vote: -1 Mushrooms", "COUNT ANSWER"},
        {"vote count too high", "Vote: 0 Mushrooms", "Vote: 1000001 Mushrooms", "COUNT ANSWER"},
        {"answer twice, other case", "Vote: 0 Mushrooms", "Vote: 0 PEPPERONI", "answer given twice"},
        {"65 answers", "Vote: 0 Mushrooms\r", sixty_five, "more than 64 answers"},
        {"unknown line among votes", "Vote: 0 Mushrooms", "Comment: hi", "\"End: \" expected"},
    };
    std::string why;
    for (const Hostile& c : cases) {
        std::string body = kSampleForm;
        if (!c.from.empty()) {
            const size_t at = body.find(c.from);
            ASSERT_NE(at, std::string::npos) << c.name;
            body.replace(at, c.from.size(), c.to);
        }
        std::string text;
        // This case has an empty `from`, so the body is the whole sample, sent with no End line at
        // all.
        if (std::string(c.name) == "cut before End") {
            text = body;
        } else if (c.fix_end) {
            text = with_end(body);
        } else {
            // The change is made to the text that already holds the sample's End, so the check
            // value no longer matches.
            text = good;
            text.replace(text.find(c.from), c.from.size(), c.to);
        }
        // Clearing the reason stops text left from the previous case from satisfying the check.
        why.clear();
        EXPECT_FALSE(poll_form_parse(text, &why)) << c.name;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
    }
    // Around the form: only what tossers and the writer put there.
    for (const std::string& text :
         {"Hi all\r" + good, good + "P.S. vote now\r", good + good, good + "Vote: 1 More\r"}) {
        EXPECT_FALSE(poll_form_parse(text, &why)) << text;
    }
    // A text longer than kPollFormMaxBytes is refused even though it holds only line ends.
    EXPECT_FALSE(poll_form_parse(std::string(kPollFormMaxBytes + 5000, '\r'), &why));
    EXPECT_FALSE(poll_form_parse("", &why));
    EXPECT_NE(why.find("no Quorix form"), std::string::npos);
}

TEST(PollFormText, EncoderRefusesWhatCouldNotBeReadBack) {
    struct Case {
        const char* name;
        void (*change)(PollForm&);
    };
    const Case cases[] = {
        {"serial 0", [](PollForm& f) { f.key_serial = 0; }},
        {"sequence 0", [](PollForm& f) { f.sequence = 0; }},
        {"empty title", [](PollForm& f) { f.title.clear(); }},
        {"title with a CR", [](PollForm& f) { f.title = "a\rKey: 9:9/9#9"; }},
        {"question too long", [](PollForm& f) { f.question = std::string(60, 'q'); }},
        {"picks 21", [](PollForm& f) { f.picks = 21; }},
        {"bad closing date",
         [](PollForm& f) {
             f.closes = PollUtcMinute{2027, 13, 1, 0, 0};
         }},
        {"answer twice",
         [](PollForm& f) {
             // "pepperoni" differs from the sample's answer only in case, so it counts as the same
             // answer given twice.
             f.votes.push_back({"pepperoni", 1});
         }},
        {"empty answer",
         [](PollForm& f) {
             f.votes.push_back({"", 1});
         }},
        {"count too high", [](PollForm& f) { f.votes[0].count = kPollFormMaxCount + 1; }},
        {"65 answers",
         [](PollForm& f) {
             // The sample's 3 answers plus 62 make 65, one over the limit of 64.
             for (int i = 0; i < 62; ++i) f.votes.push_back({"A" + std::to_string(i), 0});
         }},
    };
    for (const Case& c : cases) {
        PollForm f = sample_form();
        c.change(f);
        std::string why;
        // The encoder must refuse anything its own parser would reject, and it must give a reason.
        EXPECT_FALSE(poll_form_encode(f, &why)) << c.name;
        EXPECT_FALSE(why.empty()) << c.name;
    }
}

}  // namespace
