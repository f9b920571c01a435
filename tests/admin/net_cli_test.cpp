// quorix-admin net run as a sysop's cron runs it, without a mailer: the
// address set once, a question shared, the packet post writes (its name, its
// MSGID, its form, never the password in what it prints), and read on an area
// of hand-made stored messages, where damaged, forged and foreign messages are
// counted, named and passed over whole, and what was read is not read again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "booth/record.h"
#include "net/packet.h"
#include "net/poll_form.h"
#include "net/stored_message.h"
#include "tests/support/admin_run.h"

namespace fs = std::filesystem;
using namespace admin_run;

namespace {

BoothFile record_at(const std::string& path) {
    const std::string b = slurp(path);
    BoothFile rec;
    booth_record_from_bytes(rec, {reinterpret_cast<const uint8_t*>(b.data()), b.size()});
    return rec;
}

// A stored message (FTS-0001 header, then the text and its NUL).
std::string stored(const std::string& text) {
    std::string m(kFtnStoredHeader, '\0');
    std::snprintf(m.data(), 36, "Quorix");
    std::snprintf(m.data() + 36, 36, "All");
    return m + text + '\0';
}

class AdminNet : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        dir = (fs::temp_directory_path() / ("quorix-net-" + std::to_string(::getpid()))).string();
        fs::remove_all(dir);
        fs::create_directories(dir + "/spool");
        fs::create_directories(dir + "/area");
        fs::copy_file(std::string(ADMIN_DATA_DIR) + "/sample.bbs", dir + "/quorix.bbs");
    }
    void TearDown() override { fs::remove_all(dir); }
    Outcome run(const std::vector<std::string>& args) { return admin(dir, args); }

    // Spoke 1:1/3's state of the hub's first question.
    PollForm from_spoke(uint64_t sequence, uint32_t emacs) {
        PollForm f;
        f.key_origin = {1, 1, 1, 0};
        f.key_serial = 1;
        f.from = {1, 1, 3, 0};
        f.sequence = sequence;
        f.title = "Best editor";
        f.question = "Which editor do you use most?";
        f.creator = "Jane Doe";
        f.voters = emacs;
        f.votes = {{"vi", 0}, {"EMACS", emacs}, {"\"Edit\", the DOS one", 0}};
        return f;
    }
    std::string message(const PollForm& f, const std::string& msgid_from) {
        return "AREA:QUORIX\r\x01MSGID: " + msgid_from +
               " 0badcafe\r\x01"
               "CHRS: CP437 2\r" +
               *poll_form_encode(f) + "--- Quorix\r * Origin: Spoke (" + msgid_from + ")\r";
    }
};

}  // namespace

TEST_F(AdminNet, AddressIsSetOnceAndAQuestionIsSharedUnderIt) {
    EXPECT_EQ(run({"set", "1", "--share"}).status, 2);  // no address yet
    Outcome r = run({"net", "init", "1:1/1@fidonet"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("no FTN address"), std::string::npos);
    EXPECT_EQ(run({"net", "init", "1:1/1"}).out, "This board's address is now 1:1/1.\n");
    EXPECT_EQ(run({"net", "init", "1:1/1"}).status, 0);
    r = run({"net", "init", "1:1/9"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("set once"), std::string::npos);
    EXPECT_EQ(run({"set", "1", "--share"}).out, "Question 1 is shared as 1:1/1#1.\n");
    EXPECT_EQ(run({"set", "1", "--share"}).status, 2);  // shared already
    EXPECT_EQ(run({"set", "2", "--share"}).out, "Question 2 is shared as 1:1/1#2.\n");
    EXPECT_EQ(run({"set", "9", "--share"}).status, 2);
    r = run({"net", "status"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("1:1/1#1  Best editor  (ours)\n  question 1\n"), std::string::npos) << r.out;
}

TEST_F(AdminNet, PostWritesOnePacketByItsNameAndNeverShowsThePassword) {
    ASSERT_EQ(run({"net", "init", "1:1/1"}).status, 0);
    ASSERT_EQ(run({"set", "1", "--share"}).status, 0);
    EXPECT_EQ(run({"net", "post", "--to", "1:1/2"}).status, 2);  // no spool
    Outcome r = run({"net", "post", "--spool", "spool", "--to", "1:1/2", "--password", "Sekr3t"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("Sekr3t"), std::string::npos);
    EXPECT_EQ(r.err.find("Sekr3t"), std::string::npos);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir + "/spool")) names.push_back(e.path().filename().string());
    ASSERT_EQ(names.size(), 1u);  // no temporary file left beside it
    EXPECT_TRUE(std::regex_match(names[0], std::regex("[0-9a-f]{8}\\.pkt")));
    const std::string bytes = slurp(dir + "/spool/" + names[0]);
    const FtnPacketRead p = ftn_packet_read({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    ASSERT_TRUE(p.ok) << p.why;
    EXPECT_EQ(p.header.password, "Sekr3t");
    EXPECT_EQ(p.header.dest, (FtnAddress{1, 1, 2, 0}));
    ASSERT_EQ(p.messages.size(), 1u);
    const FtnEchoText text = ftn_echo_text_split(p.messages[0].text);
    EXPECT_EQ(text.area, "QUORIX");
    char id[32];
    std::snprintf(id, sizeof id, "1:1/1 %08x", ftn_msgid_serial("1:1/1", "1:1/1#1", 1));
    EXPECT_EQ(text.kludge("MSGID"), std::string(id));
    EXPECT_EQ(text.kludge("CHRS"), std::string("CP437 2"));
    std::string why;
    const auto f = poll_form_parse(p.messages[0].text, &why);
    ASSERT_TRUE(f) << why;
    EXPECT_EQ(f->sequence, 1u);
    EXPECT_EQ(f->votes, (std::vector<PollVote>{{"vi", 3}, {"Emacs", 2}, {"\"Edit\", the DOS one", 2}}));

    // Nothing changed: nothing posted. --all: every state, under a new sequence.
    EXPECT_EQ(run({"net", "post", "--spool", "spool", "--to", "1:1/2"}).out.rfind("Nothing to post", 0), 0u);
    // The password from a file (out of sight of ps), its first line only.
    spit(dir + "/pw", "Pw9\nrest\n");
    r = run({"net", "post", "--spool", "spool", "--to", "1:1/2", "--all", "--password-file", "pw"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("Pw9"), std::string::npos);
    std::string second;
    for (const auto& e : fs::directory_iterator(dir + "/spool"))
        if (e.path().filename() != names[0]) second = slurp(e.path().string());
    const FtnPacketRead p2 = ftn_packet_read({reinterpret_cast<const uint8_t*>(second.data()), second.size()});
    ASSERT_TRUE(p2.ok) << p2.why;
    EXPECT_EQ(p2.header.password, "Pw9");
    ASSERT_EQ(p2.messages.size(), 1u);
    EXPECT_EQ(poll_form_parse(p2.messages[0].text, &why)->sequence, 2u);
}

TEST_F(AdminNet, ReadMergesWholeMessagesOnlyAndReadsEachOnce) {
    ASSERT_EQ(run({"net", "init", "1:1/1"}).status, 0);
    ASSERT_EQ(run({"set", "1", "--share"}).status, 0);
    const std::string good = message(from_spoke(1, 4), "1:1/3");
    std::string damaged = good;
    damaged[damaged.find("Vote: 4") + 6] = '5';  // a count changed on the way: the End line no longer fits
    spit(dir + "/area/2.msg", stored(good));
    spit(dir + "/area/3.msg", stored(damaged));
    spit(dir + "/area/4.msg", stored(message(from_spoke(2, 9), "1:1/2")));  // MSGID of another board
    spit(dir + "/area/5.msg", stored("AREA:QUORIX\rHello all, who else runs a booth?\r--- \r"));
    spit(dir + "/area/6.msg", std::string("\x01\x02garbage", 9));
    Outcome r = run({"net", "read", "--msgbase", "area"});
    EXPECT_EQ(r.status, 1);  // something was refused
    EXPECT_NE(r.out.find("1 applied, 0 already had, 0 of this board, 3 refused, 1 not polls"), std::string::npos)
        << r.out;
    for (const char* name : {"3.msg: refused", "4.msg: refused", "6.msg: refused"})
        EXPECT_NE(r.err.find(name), std::string::npos) << r.err;
    BoothFile rec = record_at(dir + "/quorix.bbs");
    EXPECT_EQ(rec.votes[0][0], 3);
    EXPECT_EQ(rec.votes[0][1], 6);  // 2 here + 4 on the spoke
    EXPECT_EQ(rec.total_votes[0], 11);
    EXPECT_NE(run({"net", "status"}).out.find("Messages refused: 3\n"), std::string::npos);

    // Read again: nothing new. The same message under a new number: already had.
    r = run({"net", "read", "--msgbase", "area"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("up to message 6: 0 applied, 0 already had"), std::string::npos) << r.out;
    spit(dir + "/area/7.msg", stored(good));
    r = run({"net", "read", "--msgbase", "area"});
    EXPECT_NE(r.out.find("0 applied, 1 already had"), std::string::npos) << r.out;
    EXPECT_EQ(record_at(dir + "/quorix.bbs").total_votes[0], 11);
    // A later state replaces the spoke's: its 4 become 1, never 5.
    spit(dir + "/area/8.msg", stored(message(from_spoke(2, 1), "1:1/3")));
    ASSERT_EQ(run({"net", "read", "--msgbase", "area"}).status, 0);
    rec = record_at(dir + "/quorix.bbs");
    EXPECT_EQ(rec.votes[0][1], 3);
    EXPECT_EQ(rec.total_votes[0], 8);
}
