// Today's callers end to end: the real program over a socket pair or a TCP
// connection, a UTF-8 caller named by BBSDEV.DRP or by PORTICORA_CHARSET, the
// "auto" probe answered both ways, and keys as a modern terminal sends them.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "booth/export.h"
#include "booth/record.h"
#include "kit/platform/cp437.h"
#include "tests/booth/screens.h"
#include "tests/support/e2e.h"

using namespace porticora::e2e;
using namespace booth_screens;
using namespace std::string_literals;

namespace {

const std::string kStartColour = "\x1b[0;0;37;40m";
const std::string kMenuEnd = "mins)\n\r";

// The same bytes with every one above 0x7F as the UTF-8 form of its glyph;
// right for text that holds no AVATAR parameter.
std::string as_utf8(const std::string& cp437) {
    std::string out;
    for (char c : cp437) {
        const auto b = static_cast<uint8_t>(c);
        if (b < 0x80)
            out.push_back(c);
        else
            porticora::utf8_append(out, porticora::cp437_to_unicode(b));
    }
    return out;
}

std::string bbsdev(const std::string& charset, const std::string& deadline = "") {
    return "1.0\r\nsocket\r\n3\r\nJohn Smith\r\n7\r\n80\r\n24\r\nY\r\nN\r\n\r\n" + deadline + "\r\n" + charset +
           "\r\nen\r\nSome BBS\r\nExample BBS\r\nJane Doe\r\n50\r\n4\r\nY\r\n";
}

// After a question answered Y to save: back at the menu, the caller quits;
// the booth as the door left it on disk.
std::optional<BoothFile> saved_question_then_quit(Door& door) {
    door.read_until("Do you wish to save this question? (Y/N) ");
    door.read_until(kMenuEnd);
    door.send("Q");
    EXPECT_EQ(door.wait_exit(), 10);
    const auto bytes = door.read_file("quorix.bbs");
    if (!bytes) return std::nullopt;
    BoothFile rec;
    std::memcpy(static_cast<void*>(&rec), bytes->data(), std::min(bytes->size(), sizeof rec));
    return rec;
}

TEST(CharsetE2E, Utf8CallerGetsTheBoxAsUtf8FromBbsdevOrTheSetting) {
    const std::string utf8_menu = kStartColour + as_utf8(kSignOn + menu(kFirstRed, false, true, 1440));
    ASSERT_NE(utf8_menu.find("\xE2\x94\x8C\xE2\x94\x80"), std::string::npos);  // ┌─
    ASSERT_NE(utf8_menu.find("\xE2\x96\xA0"), std::string::npos);              // ■
    {
        SCOPED_TRACE("BBSDEV.DRP says UTF-8");
        Door door;
        door.write_file("BBSDEV.DRP", bbsdev("UTF-8"));
        door.start({}, {{"BBSDEV_DRP", door.dir() + "/BBSDEV.DRP"}});
        EXPECT_EQ(door.read_until(kMenuEnd + C), utf8_menu);
        door.send("q");
        door.read_rest();
        EXPECT_EQ(door.wait_exit(), 10);
    }
    {
        SCOPED_TRACE("the same file for a CP437 caller");
        Door door;
        door.write_file("BBSDEV.DRP", bbsdev("IBM437"));
        door.start({}, {{"BBSDEV_DRP", door.dir() + "/BBSDEV.DRP"}});
        EXPECT_EQ(door.read_until(kMenuEnd + C), kStartColour + kSignOn + menu(kFirstRed, false, true, 1440));
        door.send("q");
        door.read_rest();
        EXPECT_EQ(door.wait_exit(), 10);
    }
    {
        SCOPED_TRACE("PORTICORA_CHARSET=utf8 over BBSDEV.DRP's CP437");
        Door door;
        door.write_file("BBSDEV.DRP", bbsdev("CP437"));
        door.start({}, {{"BBSDEV_DRP", door.dir() + "/BBSDEV.DRP"}, {"PORTICORA_CHARSET", "utf8"}});
        EXPECT_EQ(door.read_until(kMenuEnd + C), utf8_menu);
        door.send("q");
        door.read_rest();
        EXPECT_EQ(door.wait_exit(), 10);
    }
}

TEST(CharsetE2E, BbsdevDeadlineAlreadyPassedEndsTheCallAtOnce) {
    Door door;
    door.write_file("BBSDEV.DRP", bbsdev("UTF-8", "2000-01-01T00:00:00Z"));
    door.start({}, {{"BBSDEV_DRP", door.dir() + "/BBSDEV.DRP"}});
    EXPECT_NE(door.read_rest().find("Sorry, you have used up your time for today..."), std::string::npos);
    EXPECT_EQ(door.wait_exit(), 3);
}

TEST(CharsetE2E, BrokenBbsdevIsReported) {
    Door door;
    door.write_file("BBSDEV.DRP", "\xEF\xBB\xBF" + bbsdev("UTF-8"));
    door.write_file("DORINFO1.DEF", dorinfo1({}));  // not a fallback
    door.start({}, {{"BBSDEV_DRP", door.dir() + "/BBSDEV.DRP"}});
    EXPECT_EQ(door.read_rest(), "");
    EXPECT_EQ(door.wait_exit(), 0);
}

// listen: with no setting is "auto": a scripted terminal answers the two
// cursor-position requests; the answers never become keys.
TEST(CharsetE2E, AutoProbeOverListen) {
    struct Case {
        const char* what;
        const char* answer;
        bool utf8;
    } cases[] = {
        {"cursor stayed: UTF-8", "\x1b[3;1R\x1b[3;1R", true},
        {"cursor moved: CP437", "\x1b[3;1R\x1b[3;4R", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Door door;
        door.write_file("DORINFO1.DEF", dorinfo1({}));
        const int port = free_port();
        door.start({"."}, {{"PORTICORA_LINE", "listen:127.0.0.1:" + std::to_string(port)}});
        ASSERT_TRUE(door.connect_tcp(port));
        door.read_until("\x1b[6n\xEF\xBB\xBF\x1b[6n");
        door.send(c.answer);
        door.send("\xFF\xFB\x1F\xFF\xFA\x1F\x00\x50\x00\x2B\xFF\xF0"s);  // NAWS: 80 x 43
        const std::string opening = door.read_until(kMenuEnd + C);
        EXPECT_NE(opening.find("\x1b[3;1H\x1b[K"), std::string::npos) << "the probe's marks are erased";
        const std::string want = kSignOn + menu(kFirstRed, false);
        EXPECT_NE(opening.find(c.utf8 ? as_utf8(want) : want), std::string::npos);
        door.send("V");  // the first key after the probe is the caller's own
        EXPECT_NE(door.read_until("main menu: ").find("Choose A Topic"), std::string::npos);
        door.send("\r");
        door.read_until(kMenuEnd);
        door.send("Q");
        EXPECT_EQ(door.wait_exit(), 10);
    }
}

// Keys as a modern terminal sends them, typed ahead in one write: DEL erases,
// a cursor key is dropped whole, CR NUL is one Enter, and nothing is lost.
TEST(CharsetE2E, TypedAheadKeysOfAModernTerminal) {
    Door door;
    door.write_file("DORINFO1.DEF", dorinfo1(DorinfoCaller{}));
    door.start();
    door.read_until(kMenuEnd + C);
    std::string paste = "ATabx\x7fs\x1b[D\r"s + std::string("Which?\r\0", 8);
    for (char a = 'a'; a < 'f'; ++a) paste += std::string(30, a) + "\r";
    paste += "\rY";
    door.send(paste);
    const auto saved = saved_question_then_quit(door);
    ASSERT_TRUE(saved);
    const BoothFile& rec = *saved;
    ASSERT_EQ(rec.question_count, 1);
    EXPECT_STREQ(rec.title[0], "Tabs");
    EXPECT_STREQ(rec.question[0], "Which?");
    ASSERT_EQ(rec.answer_count[0], 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(std::string(rec.answer[0][i]), std::string(30, static_cast<char>('a' + i)));
}

// A caller's own letters reach the booth's file as their code page 437 bytes,
// typed as UTF-8 or as code page 437, and come back as UTF-8 in the export.
TEST(CharsetE2E, ACallersOwnLettersAreKeptFromEitherCharacterSet) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        std::string typed;  // "Café crème" as the caller's terminal sends it
        std::string echoed;
    };
    const Case cases[] = {
        {"UTF-8", {{"PORTICORA_CHARSET", "utf8"}}, "Caf\xC3\xA9 cr\xC3\xA8me", "Caf\xC3\xA9 cr\xC3\xA8me"},
        {"code page 437", {}, "Caf\x82 cr\x8Ame", "Caf\x82 cr\x8Ame"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Door door;
        door.write_file("DORINFO1.DEF", dorinfo1(DorinfoCaller{}));
        door.start({"."}, c.env);
        door.read_until(kMenuEnd + C);
        door.send("A" + c.typed + "\r");
        EXPECT_NE(door.read_until("What is your question?"s).find(c.echoed), std::string::npos);
        door.send(c.typed + "?\r" + c.typed + "\r\rY");
        const auto saved = saved_question_then_quit(door);
        ASSERT_TRUE(saved);
        const BoothFile& rec = *saved;
        ASSERT_EQ(rec.question_count, 1);
        EXPECT_STREQ(rec.title[0], "Caf\x82 cr\x8Ame");
        EXPECT_STREQ(rec.question[0], "Caf\x82 cr\x8Ame?");
        ASSERT_EQ(rec.answer_count[0], 1);
        EXPECT_STREQ(rec.answer[0][0], "Caf\x82 cr\x8Ame");
        EXPECT_NE(booth_export_json(rec, false).find("\"title\": \"Caf\xC3\xA9 cr\xC3\xA8me\""), std::string::npos)
            << booth_export_json(rec, false);
    }
}

}  // namespace
