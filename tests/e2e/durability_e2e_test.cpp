// Every change on disk when the caller sees it: the door killed outright
// after a vote, a question or a delete; two doors that see each other's votes
// during their calls; damaged files kept aside; a lock that cannot be had;
// and nodes killed at random moments.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>

#include "booth/check.h"
#include "booth/record.h"
#include "kit/platform/files.h"
#include "tests/support/booth_calls.h"
#include "tests/support/booth_records.h"
#include "tests/support/e2e.h"
#include "tests/support/e2e_nodes.h"

using namespace porticora::e2e;
using namespace booth_records;
using booth_calls::type_question;
using booth_calls::vote;

namespace {

BoothFile topics(int n) {
    BoothFile rec = empty_record();
    for (int q = 0; q < n; ++q) {
        const int k = rec.question_count++;
        const std::string title = "Topic " + std::to_string(q + 1);
        booth_copy_text(rec.title[k], title.c_str());
        booth_copy_text(rec.creator[k], "Bob");
        booth_copy_text(rec.question[k], (title + "?").c_str());
        for (const char* a : {"A0", "A1", "A2"}) booth_copy_text(rec.answer[k][rec.answer_count[k]++], a);
    }
    return rec;
}

}  // namespace

// The caller saw the change's result; then the door is killed outright (a
// crash, a power cut, a BBS that kills its doors hard): the change is in the file.
struct KilledAfter {
    const char* name;
    void (*act)(Door&);
    bool (*kept)(const BoothFile&);
};

void PrintTo(const KilledAfter& c, std::ostream* os) {
    *os << c.name;
}

class BoothKilled : public ::testing::TestWithParam<KilledAfter> {};

TEST_P(BoothKilled, TheChangeTheCallerSawIsInTheFile) {
    const KilledAfter& k = GetParam();
    Door door;
    door.write_file("quorix.bbs", bytes_of(topics(2)));
    door.write_file("DORINFO1.DEF", dorinfo1(named("JANE", "DOE")));  // the sysop
    door.start();
    door.read_until("mins)\n\r");
    k.act(door);
    door.signal(SIGKILL);
    EXPECT_EQ(door.wait_exit(), -SIGKILL);
    const BoothFile after = record_of(door.read_file("quorix.bbs"));
    EXPECT_TRUE(k.kept(after));
    EXPECT_FALSE(booth_damaged(booth_check_bytes(std::span(reinterpret_cast<const uint8_t*>(&after), sizeof after))));
}

INSTANTIATE_TEST_SUITE_P(
    Booth, BoothKilled,
    ::testing::Values(KilledAfter{"Vote",
                                  [](Door& d) {
                                      d.send("V");
                                      d.read_until("main menu: ");
                                      d.send("2\r");
                                      d.read_until("to pass: ");
                                      d.send("3\r");
                                      d.read_until("Press any key to continue...");
                                  },
                                  [](const BoothFile& r) {
                                      return r.votes[1][2] == 1 && r.total_votes[1] == 1 && r.voted[0][1] == 1;
                                  }},
                      KilledAfter{"Question", [](Door& d) { type_question(d, "Lunch", "Soup?", "Yes"); },
                                  [](const BoothFile& r) {
                                      return r.question_count == 3 && std::strcmp(r.title[2], "Lunch") == 0 &&
                                             std::strcmp(r.answer[2][0], "Yes") == 0;
                                  }},
                      KilledAfter{"Delete",
                                  [](Door& d) {
                                      d.send("D");
                                      d.read_until("delete: ");
                                      d.send("1\r");
                                      d.read_until("(Y/N)\n\r");
                                      d.send("Y");
                                      d.read_until("mins)\n\r");
                                  },
                                  [](const BoothFile& r) {
                                      return r.question_count == 1 && std::strcmp(r.title[0], "Topic 2") == 0;
                                  }}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(BoothOnline, TwoDoorsSeeEachOthersVotesDuringTheirCalls) {
    SharedDir shared;
    Door(shared.path).write_file("quorix.bbs", bytes_of(topics(1)));
    auto one = node_door(shared.path, 1, named("ANN", "ONE"));
    auto two = node_door(shared.path, 2, named("BOB", "TWO"));
    EXPECT_NE(vote(*one, 1, 1).find("  1    100%   A0\n\r"), std::string::npos);
    // Node 2 votes too: its results hold node 1's vote beside its own.
    EXPECT_NE(vote(*two, 1, 2).find("  1     50%   A0\n\r  1     50%   A1\n\r"), std::string::npos);
    // And node 1, still in its call, sees node 2's vote.
    one->send("R");
    one->read_until("main menu: ");
    one->send("1\r");
    EXPECT_NE(one->read_until("continue...").find("  1     50%   A0\n\r  1     50%   A1\n\r"), std::string::npos);
    one->send(" ");
    one->read_until("main menu: ");
    one->send("\r");
    one->read_until("mins)\n\r");
    one->send("Q");
    two->send("Q");
    EXPECT_EQ(one->wait_exit(), 10);
    EXPECT_EQ(two->wait_exit(), 10);
}

// A damaged quorix.bbs: a copy byte for byte, a log line that names it, and
// a booth that runs on the repaired record.
TEST(BoothDamagedE2E, AKeptCopyTheLogNamesAndABoothThatRuns) {
    BoothFile bad = topics(2);
    bad.total_votes[1] = 77;
    const std::string original = bytes_of(bad).substr(0, kBoothFileSize);
    for (const std::string& bytes : {original, original.substr(0, 10)}) {
        Door door;
        door.write_file("quorix.bbs", bytes);
        door.write_file("DORINFO1.DEF", dorinfo1({}));
        door.start({"."}, {{"PORTICORA_LOG", door.dir() + "/door.log"}});
        door.read_until("mins)\n\r");
        door.send("Q");
        EXPECT_EQ(door.wait_exit(), 10);
        std::string copy;
        for (auto& e : std::filesystem::directory_iterator(door.dir()))
            if (e.path().filename().string().rfind("quorix.bbs.damaged-", 0) == 0) copy = e.path().string();
        ASSERT_FALSE(copy.empty());
        EXPECT_TRUE(door.read_file(std::filesystem::path(copy).filename()) == bytes);
        const std::string log = door.read_file("door.log").value_or("");
        EXPECT_NE(log.find("kept as " + std::filesystem::canonical(copy).string()), std::string::npos) << log;
        EXPECT_EQ(door.read_file("quorix.bbs")->size(), kBoothFileSize);
        EXPECT_EQ(door.received().find("damaged"), std::string::npos);
    }
}

// Eight nodes vote and leave together while the lock cannot be had: no door
// replaces the file without it, none waits longer than the limit, and the
// next call that holds the lock merges all eight.
struct NoLock {
    const char* name;
    bool directory;  // quorix.bbs.lck made a directory; else held by a process that never lets go
};

void PrintTo(const NoLock& c, std::ostream* os) {
    *os << c.name;
}

class BoothNoLock : public ::testing::TestWithParam<NoLock> {};

TEST_P(BoothNoLock, EightNodesLeavingTogetherKeepEveryVote) {
    SharedDir shared;
    const BoothFile start = topics(2);
    Door(shared.path).write_file("quorix.bbs", bytes_of(start));
    constexpr int kNodes = 8;
    std::vector<std::unique_ptr<Door>> nodes;
    for (int i = 0; i < kNodes; ++i)
        nodes.push_back(node_door(shared.path, i + 1, named("CALLER", std::string(1, char('A' + i)))));
    ASSERT_TRUE(booth_calls::callers_saved(shared.path, kNodes));
    const std::string lock = shared.path + "/quorix.bbs.lck";
    pid_t holder = -1;
    if (GetParam().directory) {
        std::filesystem::remove(lock);
        std::filesystem::create_directory(lock);
    } else {
        holder = hold_lock(shared.path + "/quorix.bbs");
        ASSERT_GT(holder, 0);
    }
    const std::string before = *Door(shared.path).read_file("quorix.bbs");
    // All vote at once, then all leave at once.
    for (int i = 0; i < kNodes; ++i) {
        nodes[i]->send("V");
        nodes[i]->read_until("main menu: ");
        nodes[i]->send("2\r");
        nodes[i]->read_until("to pass: ");
        nodes[i]->send(std::to_string(1 + i % 3) + "\r");
    }
    for (auto& n : nodes) {
        n->read_until("Press any key to continue...", 20000);
        n->send(" ");
        n->read_until("main menu: ");
        n->send("\r");
        n->read_until("mins)\n\r");
    }
    const auto t0 = std::chrono::steady_clock::now();
    for (auto& n : nodes) n->send("Q");
    for (auto& n : nodes) EXPECT_EQ(n->wait_exit(), 10);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    EXPECT_EQ(*Door(shared.path).read_file("quorix.bbs"), before) << "replaced without the lock";
    int parked = 0;
    for (auto& e : std::filesystem::directory_iterator(shared.path))
        parked += e.path().filename().string().rfind("quorix.bbs.parked-", 0) == 0;
    EXPECT_EQ(parked, kNodes);

    if (holder > 0) {
        ::kill(holder, SIGKILL);
        ::waitpid(holder, nullptr, 0);
    } else {
        std::filesystem::remove(lock);
    }
    auto next = node_door(shared.path, 9, named("NEXT", "CALLER"));
    next->send("Q");
    EXPECT_EQ(next->wait_exit(), 10);
    const BoothFile after = record_of(Door(shared.path).read_file("quorix.bbs"));
    EXPECT_EQ(after.total_votes[1], kNodes);
    EXPECT_EQ(after.caller_count, kNodes + 1);
    for (int i = 0; i < kNodes; ++i) {
        const int u = booth_record_find_caller(after, ("Caller " + std::string(1, char('A' + i))).c_str());
        ASSERT_GE(u, 0);
        EXPECT_EQ(after.voted[u][1], 1);
    }
    parked = 0;
    for (auto& e : std::filesystem::directory_iterator(shared.path))
        parked += e.path().filename().string().rfind("quorix.bbs.parked-", 0) == 0;
    EXPECT_EQ(parked, 0);
}

INSTANTIATE_TEST_SUITE_P(Booth, BoothNoLock,
                         ::testing::Values(NoLock{"StaleLock", false}, NoLock{"LockIsADirectory", true}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Eight nodes voting, each killed outright at a random moment of its call:
// every vote whose results a caller saw is in the file, and the file is sound.
TEST(BoothNodes, EightDoorsKilledAtRandomMomentsLoseNoVoteTheirCallersSaw) {
    SharedDir shared;
    constexpr int kTopics = 6;
    Door(shared.path).write_file("quorix.bbs", bytes_of(topics(kTopics)));
    constexpr int kNodes = 8;
    std::mt19937 rng(20261213);
    std::vector<std::unique_ptr<Door>> nodes;
    std::vector<std::vector<int>> seen(kNodes);  // topics whose results the caller saw
    std::vector<int> kill_at(kNodes), stage(kNodes);
    for (int i = 0; i < kNodes; ++i) {
        nodes.push_back(node_door(shared.path, i + 1, named("NODE", std::string(1, char('A' + i)))));
        kill_at[i] = int(rng() % kTopics);  // the vote during which the node dies
        stage[i] = int(rng() % 3);          // before the answer, after it, after its results
    }
    for (int t = 0; t < kTopics; ++t) {
        for (int i = 0; i < kNodes; ++i) {
            Door& d = *nodes[i];
            if (!d.running() || t > kill_at[i]) continue;
            if (t < kill_at[i]) {
                vote(d, t + 1, 1 + int(rng() % 3));
                seen[i].push_back(t);
                continue;
            }
            d.send("V");
            d.read_until("main menu: ");
            d.send(std::to_string(t + 1) + "\r");
            d.read_until("to pass: ");
            if (stage[i] >= 1) d.send("1\r");
            if (stage[i] == 2) {
                d.read_until("Press any key to continue...");
                seen[i].push_back(t);
            }
            d.signal(SIGKILL);
            d.wait_exit();
        }
    }
    const BoothFile after = record_of(Door(shared.path).read_file("quorix.bbs"));
    EXPECT_FALSE(booth_damaged(booth_check_bytes(std::span(reinterpret_cast<const uint8_t*>(&after), sizeof after))));
    EXPECT_EQ(after.caller_count, kNodes);
    for (int i = 0; i < kNodes; ++i) {
        const int u = booth_record_find_caller(after, ("Node " + std::string(1, char('A' + i))).c_str());
        ASSERT_GE(u, 0);
        for (int t : seen[i]) EXPECT_EQ(after.voted[u][t], 1) << "node " << i << " topic " << t;
    }
    for (int q = 0; q < kTopics; ++q) {
        int flags = 0;
        for (int u = 0; u < after.caller_count; ++u) flags += after.voted[u][q];
        EXPECT_EQ(flags, after.total_votes[q]);
    }
}
