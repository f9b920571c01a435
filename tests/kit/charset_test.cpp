// The caller's character set: what a UTF-8, ASCII and CP437 caller receive for
// the same text and display bytes; keys from escape sequences and UTF-8; the
// start-up choice and the terminal probe; nothing typed lost when the ring is full.
#include "kit/term/charset.h"

#include <string>

#include "kit/term/emulator.h"
#include "tests/support/doubles.h"

namespace porticora::testing {
namespace {

using CharsetTest = KitTest;

void send(const std::string& s) {
    door_send_bytes(s.data(), static_cast<int16_t>(s.size()), 1);
}

TEST_F(CharsetTest, DoorTextPerCharacterSet) {
    // ┌─■┐ é, ESC sequence, DEL
    const std::string text = "\xDA\xC4\xFE\xBF \x82 \x1b[1m~\x7f";
    struct Case {
        uint8_t charset;
        std::string want;
    } cases[] = {
        {kCharsetCp437, text},
        {kCharsetUtf8, "\xE2\x94\x8C\xE2\x94\x80\xE2\x96\xA0\xE2\x94\x90 \xC3\xA9 \x1b[1m~\x7f"},
        {kCharsetAscii, "???? ? \x1b[1m~?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.charset});
        TearDown();
        SetUp();
        start_remote();
        door_state.caller_charset = c.charset;
        send(text);
        EXPECT_EQ(line.take(), c.want);
        EXPECT_EQ(screen.cell(1, 1).ch, 0xDA);  // the local screen is CP437 whatever the caller takes
    }
}

TEST_F(CharsetTest, AvatarParametersAndRepeatsForAUtf8Caller) {
    start_remote(2400, false, true);
    door_state.caller_charset = kCharsetUtf8;
    door_set_colour(0x9E);       // a parameter above 0x7F stays a byte
    door_goto(3, 4);             // ^V^H row col
    door_repeat_char(0xC4, 3);   // a changed character goes out as its run
    door_repeat_char('-', 200);  // an unchanged one keeps the repeat code
    EXPECT_EQ(line.take(),
              std::string("\x16\x01\x9E\x16\x08\x03\x04", 7) + "\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80" + "\x19-\xC8");
}

// A display file's bytes: text translated, sequences and AVATAR parameters
// not, and an AVATAR repeat of a box character expanded. Fed whole and one
// byte at a time, the caller gets the same bytes.
TEST_F(CharsetTest, EmulatorForwardsTranslatedText) {
    using namespace std::string_literals;
    const std::string file =
        "\x1b[1;31m\xDA\xC4\x16\x01\x9E\x19\xCD\x03x\x19-\x02\x1b[123Z\xB3\x1b[1\xC4\xB3\x0c\x16\x08\x05\xC9\0y\r\n"s;
    const std::string want =
        "\x1b[1;31m\xE2\x94\x8C\xE2\x94\x80\x16\x01\x9E\xE2\x95\x90\xE2\x95\x90\xE2\x95\x90x\x19-\x02\x1b[123Z"
        "\xE2\x94\x82\x1b[1\xC4\xE2\x94\x82\x0c\x16\x08\x05\xC9\0y\r\n"s;
    for (bool whole : {true, false}) {
        SCOPED_TRACE(whole ? "whole" : "byte by byte");
        TearDown();
        SetUp();
        start_remote(2400, true, true);
        emu_state_clear();
        door_state.caller_charset = kCharsetUtf8;
        if (whole) {
            emu_feed(reinterpret_cast<const uint8_t*>(file.data()), file.size());
        } else {
            for (char b : file) door_emulate_char(static_cast<uint8_t>(b));
        }
        EXPECT_EQ(line.take(), want);
    }
}

// What the caller types, as the keys the door reads.
struct KeyCase {
    const char* name;
    uint8_t charset;
    std::string typed;
    std::string keys;
};

void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.name;
}

const KeyCase kKeyCases[] = {
    {"plain", kCharsetUtf8, "ab\r", "ab\r"},
    {"DEL is a key", kCharsetCp437, "a\x7f", "a\x7f"},
    {"cursor keys are dropped whole", kCharsetUtf8, "a\x1b[Db\x1b[1;5Cc\x1bOAd\x1b[3~", "abcd"},
    {"cursor keys of a CP437 caller too", kCharsetCp437, "\x1b[A\x1b[B!", "!"},
    {"ESC then a letter", kCharsetCp437, "\x1bx", "\x1bx"},
    {"ESC ESC [ A", kCharsetCp437, "\x1b\x1b[A", "\x1b"},
    {"a control byte ends a sequence and counts", kCharsetCp437, "\x1b[12\r", "\r"},
    {"endless sequence is given up", kCharsetCp437, "\x1b[" + std::string(40, '1') + "z", std::string(7, '1') + "z"},
    {"UTF-8 to CP437", kCharsetUtf8, "\xC3\xA9\xE2\x94\x80\xC2\xA3", "\x82\xC4\x9C"},
    {"UTF-8 without a glyph is one dropped key", kCharsetUtf8,
     "a\xE2\x98\x83"
     "b\xF0\x9F\x98\x80"
     "c",
     "abc"},
    {"malformed UTF-8 is dropped, the next byte kept", kCharsetUtf8,
     "\xC3"
     "A\x80\xFF\xE2\x94"
     "B\xC0\xAF"
     "C",
     "ABC"},
    {"overlong and surrogate forms", kCharsetUtf8,
     "\xE0\x80\xA9\xED\xA0\x80"
     "d",
     "d"},
    {"high bytes of a CP437 caller are keys", kCharsetCp437, "\x82\xE9", "\x82\xE9"},
};

class KeyTable : public KitTest, public ::testing::WithParamInterface<KeyCase> {};

std::string drain() {
    std::string s;
    while (uint8_t k = door_take_key()) s.push_back(static_cast<char>(k));
    return s;
}

TEST_P(KeyTable, Whole) {
    const KeyCase& c = GetParam();
    start_remote();
    door_state.caller_charset = c.charset;
    line.receive(c.typed);
    door_kernel();
    door_kernel();
    EXPECT_EQ(drain(), c.keys);
}

TEST_P(KeyTable, OneByteAtATime) {
    const KeyCase& c = GetParam();
    start_remote();
    door_state.caller_charset = c.charset;
    // Each byte comes on its own, the next one while the kit pauses for the
    // rest of a sequence.
    size_t next = 0;
    auto arrive = [&] {
        if (next < c.typed.size()) line.receive(std::string(1, c.typed[next++]));
    };
    host.on_brief_wait = arrive;
    std::string got;
    while (next < c.typed.size()) {
        arrive();
        door_kernel();
        got += drain();
    }
    door_kernel();
    EXPECT_EQ(got + drain(), c.keys);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyTable, ::testing::ValuesIn(kKeyCases), [](const auto& param_info) {
    std::string n;
    for (const char* p = param_info.param.name; *p; ++p)
        n.push_back(std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
    return n;
});

TEST_F(CharsetTest, LoneEscIsDecidedAfterAPauseAndASplitSequenceStaysWhole) {
    start_remote();
    line.receive("\x1b");
    door_kernel();
    EXPECT_EQ(host.brief_waits, 1);
    EXPECT_EQ(drain(), "\x1b");  // nothing followed: the Esc key

    // The rest of the sequence comes in the pause.
    host.on_brief_wait = [&] { line.receive("[D"); };
    line.receive("x\x1b");
    door_kernel();
    EXPECT_EQ(drain(), "x");
    host.on_brief_wait = nullptr;
    // A cut UTF-8 character does not hold anything up.
    door_state.caller_charset = kCharsetUtf8;
    line.receive("\xE2");
    const int waits = host.brief_waits;
    door_kernel();
    EXPECT_EQ(host.brief_waits, waits);
}

TEST_F(CharsetTest, TitleInputWithDelAndArrows) {
    start_remote();
    door_state.caller_charset = kCharsetUtf8;
    line.receive("Tabx\x7fs\x1b[D\x1b[C!\r");
    char title[31];
    door_input_line(title, 30, 32, 255);
    EXPECT_STREQ(title, "Tabs!");
    EXPECT_EQ(line.take(), "Tabx\b \bs!\n\r");
}

// Five answers of 30 characters pasted in one write: none is lost while the
// door is busy echoing the first ones.
TEST_F(CharsetTest, PastedAnswersAreAllTaken) {
    start_remote();
    std::string paste;
    for (char a = 'a'; a < 'f'; ++a) paste += std::string(30, a) + "\r";
    line.receive(paste);
    for (char a = 'a'; a < 'f'; ++a) {
        char answer[31];
        door_input_line(answer, 30, 32, 126);
        EXPECT_EQ(std::string(answer), std::string(30, a));
    }
    EXPECT_TRUE(line.input.empty());
}

TEST_F(CharsetTest, LocalKeysWaitWhileTheRingIsFullYetHotKeysStillAct) {
    start_remote();
    keys.type(std::string(100, 'k'));
    for (int i = 0; i < 100; ++i) door_kernel();
    EXPECT_EQ(door_state.local_held_count, 37);
    keys.keys.push_back(door_state.key_sn);  // a hot key behind the held ones
    door_kernel();
    EXPECT_EQ(door_state.sn_flag, 1);
    std::string got = drain();
    for (int i = 0; i < 100; ++i) {
        door_kernel();
        got += drain();
    }
    EXPECT_EQ(got, std::string(100, 'k'));
}

// ---------------------------------------------------------------------------
// The start-up choice.

TEST_F(CharsetTest, ChoiceFromSettingDropFileAndLine) {
    struct Case {
        const char* setting;
        const char* line_env;
        int from_drop;  // -1: the drop file names none
        uint8_t want;
    } cases[] = {
        {nullptr, nullptr, -1, kCharsetCp437},
        {nullptr, "fd:5", -1, kCharsetCp437},
        {nullptr, "stdio", -1, kCharsetCp437},
        {nullptr, nullptr, kCharsetUtf8, kCharsetUtf8},
        {nullptr, "listen:2323", kCharsetAscii, kCharsetAscii},
        {"UTF8", nullptr, -1, kCharsetUtf8},
        {"utf-8", nullptr, kCharsetCp437, kCharsetUtf8},
        {"cp437", "listen:2323", kCharsetUtf8, kCharsetCp437},
        {"latin1", nullptr, kCharsetUtf8, kCharsetUtf8},  // not understood: as if unset
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setting ? c.setting : "-") + " " + (c.line_env ? c.line_env : "-"));
        TearDown();
        SetUp();
        start_remote();
        if (c.setting) host.environment["PORTICORA_CHARSET"] = c.setting;
        if (c.line_env) host.environment["PORTICORA_LINE"] = c.line_env;
        if (c.from_drop >= 0) {
            door_state.caller_charset = static_cast<uint8_t>(c.from_drop);
            door_state.charset_from_drop = 1;
        }
        charset_start();
        EXPECT_EQ(door_state.caller_charset, c.want);
        EXPECT_EQ(line.take(), "");  // no probe
    }
}

// "auto": a scripted terminal answers the two position requests (or not).
TEST_F(CharsetTest, ProbeDecidesBothWaysAndNeverLeaksAnswers) {
    struct Case {
        const char* what;
        std::string answer;
        uint8_t want;
        std::string erase;
        uint32_t most_ticks;
    } cases[] = {
        {"cursor stayed: UTF-8", "\x1b[5;1R\x1b[5;1R", kCharsetUtf8, "\x1b[5;1H\x1b[K", 0},
        {"cursor moved: CP437", "\x1b[5;1R\x1b[5;4R", kCharsetCp437, "\x1b[5;1H\x1b[K", 0},
        {"no answer: CP437", "", kCharsetCp437, "\b\b\b\x1b[K", 27},
        {"a key typed meanwhile is kept", "y\x1b[2;7R\x1b[2;7R", kCharsetUtf8, "\x1b[2;7H\x1b[K", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        start_remote();
        host.environment["PORTICORA_LINE"] = "listen:2323";
        const uint32_t start = clock.now;
        bool answered = false;
        host.on_wait = [&] {
            if (!answered) line.receive(c.answer);
            answered = true;
            clock.now += host.wait_ticks.back();
        };
        charset_start();
        EXPECT_EQ(door_state.caller_charset, c.want);
        EXPECT_EQ(line.take(), "\x1b[6n\xEF\xBB\xBF\x1b[6n" + c.erase);
        EXPECT_LE(clock.now - start, 27u);  // at most 1.5 s
        EXPECT_GE(clock.now - start, c.most_ticks);
        door_kernel();
        EXPECT_EQ(drain(), c.answer.rfind("y", 0) == 0 ? "y" : "");
    }
}

TEST_F(CharsetTest, NoProbeForAPlainTerminalOrALocalCall) {
    start_remote(2400, false, false);
    host.environment["PORTICORA_CHARSET"] = "auto";
    charset_start();
    EXPECT_EQ(door_state.caller_charset, kCharsetCp437);
    EXPECT_EQ(line.take(), "");
}

TEST_F(CharsetTest, StatusLineNamesTheCharacterSet) {
    start_remote(2400, true, true);
    door_state.caller_charset = kCharsetUtf8;
    door_draw_status();
    EXPECT_EQ(screen.row_text(25).substr(39, 18), "[ANSI UTF-8][AVT] ");
    door_state.avatar = 0;
    door_refresh_status();
    EXPECT_EQ(screen.row_text(25).substr(39, 18), "[ANSI UTF-8]      ");
}

}  // namespace
}  // namespace porticora::testing
