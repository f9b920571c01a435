// Question options with the real door: doors killed at every moment of
// updates that write both quorix.bbs and quorix.ext (votes that keep the
// caller's picks, deletes that drop a question's options) leave a pair whose
// options name the right questions and every change a caller saw; a question
// that closes by its date while the call runs (the clock sped up by
// PORTICORA_CLOCK_RATE); callers of two nodes at once on a question of
// several picks; and quorix-admin's options reaching a door in its call.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <random>
#include <span>
#include <thread>

#include "booth/check.h"
#include "booth/ext.h"
#include "booth/record.h"
#include "tests/support/booth_calls.h"
#include "tests/support/booth_records.h"
#include "tests/support/e2e.h"
#include "tests/support/e2e_nodes.h"

using namespace porticora::e2e;
using namespace booth_records;

namespace {

// Each topic's closing time tells its options apart: topic k closes k days
// after this (long after any test runs).
constexpr int64_t kMarkerBase = 4102444800;  // 2100-01-01

BoothFile topics(int n) {
    BoothFile rec = empty_record();
    for (int q = 0; q < n; ++q) {
        const std::string title = "Topic " + std::to_string(q + 1);
        add_question(rec, title.c_str(), "Bob", (title + "?").c_str(), {"A0", "A1", "A2"});
    }
    return rec;
}

std::string ext_bytes(const BoothExt& ext) {
    const auto bytes = booth_ext_encode(ext);
    return std::string(bytes.begin(), bytes.end());
}

// Every topic of rec marked, with 3 picks and results for everyone.
BoothExt marked(const BoothFile& rec) {
    BoothExt ext;
    for (int q = 0; q < rec.question_count; ++q) {
        QuestionOptions o;
        o.picks = 3;
        o.results = ResultsRule::kAlways;
        o.closes = kMarkerBase + 86400 * (q + 1);
        EXPECT_TRUE(booth_ext_set_options(ext, rec, q, o));
    }
    return ext;
}

struct Pair {
    BoothFile rec;
    std::optional<BoothExt> ext;  // nothing when the file is not there
    bool ext_sound = true;
};

Pair read_pair(const std::string& dir) {
    Pair p;
    Door reader(dir);
    const auto bbs = reader.read_file("quorix.bbs");
    p.rec = record_of(bbs);
    EXPECT_FALSE(
        booth_damaged(booth_check_bytes(std::span(reinterpret_cast<const uint8_t*>(bbs->data()), bbs->size()))));
    if (const auto bytes = reader.read_file("quorix.ext")) {
        const ExtDecoded d =
            booth_ext_decode(std::span(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()));
        p.ext_sound = d.ext.has_value();
        if (d.ext) p.ext = *d.ext;
    }
    return p;
}

// What a kill must never leave: a torn quorix.ext, options on another
// question than their own, or picks (trusted) that were never counted.
std::string pair_faults(const Pair& p) {
    std::string out;
    if (!p.ext_sound) return "quorix.ext is not sound; ";
    if (!p.ext) return out;
    for (const ExtEntry& e : p.ext->entries) {
        const int q = booth_ext_slot(p.rec, e.key);
        if (q < 0) continue;  // names no question: dropped by the next update
        const int k = std::atoi(p.rec.title[q] + std::strlen("Topic "));
        if (e.options.closes != kMarkerBase + 86400 * k)
            out += std::string("the options of another question on ") + p.rec.title[q] + "; ";
        if (e.callers.empty() || !e.counts_stamp || *e.counts_stamp != booth_ext_counts_stamp(p.rec, q)) continue;
        int picked[kMaxAnswers] = {};
        for (const CallerPicks& c : e.callers)
            for (const uint8_t a : c.answers) ++picked[a];
        for (int a = 0; a < p.rec.answer_count[q]; ++a)
            if (picked[a] > p.rec.votes[q][a]) out += std::string("picks never counted on ") + p.rec.title[q] + "; ";
    }
    return out;
}

const CallerPicks* picks_of(const Pair& p, int q, const char* name) {
    if (!p.ext) return nullptr;
    const ExtEntry* e = booth_ext_find(*p.ext, p.rec, q);
    if (!e) return nullptr;
    for (const CallerPicks& c : e->callers)
        if (c.name == name) return &c;
    return nullptr;
}

}  // namespace

// Votes and deletes, each door killed outright at a random moment after the
// caller's last key (inside the update, between the two files, or after),
// or once the caller saw the outcome. After each kill the pair is consistent;
// every outcome a caller saw is in both files; the next door's update goes on
// from what the kill left.
TEST(BoothPollKilled, KillsDuringUpdatesOfBothFilesLeaveOptionsOnTheirQuestionsAndKeepWhatCallersSaw) {
    SharedDir shared("quorix-poll");
    const BoothFile start = topics(8);
    Door(shared.path).write_file("quorix.bbs", bytes_of(start));
    Door(shared.path).write_file("quorix.ext", ext_bytes(marked(start)));
    std::mt19937 rng(20261213);
    constexpr int kRounds = 24;
    int seen_votes = 0, seen_deletes = 0;
    for (int round = 0; round < kRounds; ++round) {
        const Pair before = read_pair(shared.path);
        const bool remove = round % 4 == 3 && before.rec.question_count > 2;
        const bool wait_to_see = round % 3 == 0;
        const std::string last = std::string(1, char('A' + round % 26)) + std::to_string(round);
        const std::string name = remove ? "Jane Doe" : "Caller " + last;
        auto door = node_door(shared.path, 1 + round % 2, remove ? named("JANE", "DOE") : named("CALLER", last));
        const int topic = int(rng() % unsigned(before.rec.question_count));  // 0-based
        const std::string title = before.rec.title[topic];
        const int answer = int(rng() % 3);
        if (remove) {
            door->send("D");
            door->read_until("delete: ");
            door->send(std::to_string(topic + 1) + "\r");
            door->read_until("(Y/N)\n\r");
            door->send("Y");
        } else {
            door->send("V");
            door->read_until("main menu: ");
            door->send(std::to_string(topic + 1) + "\r");
            door->read_until("to pass: ");
            door->send(std::to_string(answer + 1) + "\r");
        }
        if (wait_to_see)
            door->read_until(remove ? "mins)\n\r" : "Press any key to continue...");
        else
            std::this_thread::sleep_for(std::chrono::microseconds(rng() % 30000));
        door->signal(SIGKILL);
        EXPECT_EQ(door->wait_exit(), -SIGKILL);

        const Pair after = read_pair(shared.path);
        EXPECT_EQ(pair_faults(after), "") << "round " << round;
        if (!wait_to_see) continue;
        if (remove) {
            ++seen_deletes;
            EXPECT_EQ(find_title(after.rec, title), -1) << "round " << round;
            ASSERT_TRUE(after.ext);
            for (const ExtEntry& e : after.ext->entries) EXPECT_NE(e.key.title, title) << "round " << round;
        } else {
            ++seen_votes;
            const int q = find_title(after.rec, title);
            ASSERT_GE(q, 0);
            const int u = booth_record_find_caller(after.rec, name.c_str());
            ASSERT_GE(u, 0);
            EXPECT_EQ(after.rec.voted[u][q], 1) << "round " << round;
            EXPECT_GE(after.rec.votes[q][answer], 1);
            const CallerPicks* mine = picks_of(after, q, name.c_str());
            ASSERT_NE(mine, nullptr) << "round " << round;
            EXPECT_EQ(mine->answers, std::vector<uint8_t>{uint8_t(answer)});
        }
    }
    EXPECT_GT(seen_votes, 0);
    EXPECT_GT(seen_deletes, 0);

    // The next update starts from whatever the last kill left, and leaves the pair tidy.
    auto next = node_door(shared.path, 3, named("NEXT", "CALLER"));
    next->send("Q");
    EXPECT_EQ(next->wait_exit(), 10);
    const Pair tidy = read_pair(shared.path);
    EXPECT_EQ(pair_faults(tidy), "");
    ASSERT_TRUE(tidy.ext);
    for (const ExtEntry& e : tidy.ext->entries) EXPECT_GE(booth_ext_slot(tidy.rec, e.key), 0);
    for (int q = 0; q < tidy.rec.question_count; ++q) {
        int sum = 0, flags = 0;
        for (int a = 0; a < tidy.rec.answer_count[q]; ++a) sum += tidy.rec.votes[q][a];
        for (int u = 0; u < tidy.rec.caller_count; ++u) flags += tidy.rec.voted[u][q];
        EXPECT_EQ(sum, tidy.rec.total_votes[q]);
        EXPECT_EQ(flags, tidy.rec.total_votes[q]);  // one pick each in the classic face
        EXPECT_EQ(booth_ext_options(*tidy.ext, tidy.rec, q).closes,
                  kMarkerBase + 86400 * std::atoi(tidy.rec.title[q] + std::strlen("Topic ")));
    }
}

// The question closes a minute and a half after the call starts; the clock
// runs 20 times as fast (the inactivity limit, 200 s, is then 10 s away).
// Before: listed for a vote, results hidden (after-close). After: no vote,
// and the results are everyone's.
TEST(BoothPollE2E, AQuestionClosedByItsDateRefusesVotesAndOpensItsResults) {
    Door door;
    const BoothFile rec = topics(1);
    door.write_file("quorix.bbs", bytes_of(rec));
    BoothExt ext;
    QuestionOptions o;
    o.closes = static_cast<int64_t>(std::time(nullptr)) + 90;
    o.results = ResultsRule::kAfterClose;
    ASSERT_TRUE(booth_ext_set_options(ext, rec, 0, o));
    door.write_file("quorix.ext", ext_bytes(ext));
    door.write_file("DORINFO1.DEF", dorinfo1({}));
    door.start({"."}, {{"PORTICORA_CLOCK_RATE", "20"}});
    door.read_until("mins)\n\r");
    door.send("V");
    EXPECT_NE(door.read_until("main menu: ").find("1.) Topic 1"), std::string::npos);
    door.send("\r");
    door.read_until("mins)\n\r");
    door.send("R");
    EXPECT_NE(door.read_until("main menu: ").find("No Topics to choose from."), std::string::npos);
    door.send("\r");
    door.read_until("mins)\n\r");
    std::this_thread::sleep_for(std::chrono::milliseconds(5500));  // 110 s of the door's clock
    door.send("V");
    const std::string votes = door.read_until("main menu: ");
    EXPECT_EQ(votes.find("1.) Topic 1"), std::string::npos);
    EXPECT_NE(votes.find("No Topics to choose from."), std::string::npos);
    door.send("1\r");  // typed anyway: not opened
    door.read_until("main menu: ");
    door.send("\r");
    door.read_until("mins)\n\r");
    door.send("R");
    EXPECT_NE(door.read_until("main menu: ").find("1.) Topic 1"), std::string::npos);
    door.send("1\r");
    EXPECT_NE(door.read_until("continue...").find("  0      0%   A0\n\r"), std::string::npos);
    door.send(" ");
    door.read_until("main menu: ");
    door.send("\r");
    door.read_until("mins)\n\r");
    door.send("Q");
    EXPECT_EQ(door.wait_exit(), 10);
    EXPECT_EQ(record_of(door.read_file("quorix.bbs")).total_votes[0], 0);
}

// Several callers on two nodes at once on a question of 3 picks (one pick
// each in the classic face): every pick counted, the voters counted, each
// caller's picks kept, and each node's results hold the other's votes.
TEST(BoothPollE2E, CallersOfTwoNodesAtOnceOnAMultiPickQuestion) {
    SharedDir shared("quorix-poll");
    const BoothFile start = topics(1);
    Door(shared.path).write_file("quorix.bbs", bytes_of(start));
    Door(shared.path).write_file("quorix.ext", ext_bytes(marked(start)));
    const char* names[][2] = {{"ANN", "ONE"}, {"BOB", "TWO"}, {"CY", "THREE"}, {"DI", "FOUR"}};
    for (int pair = 0; pair < 2; ++pair) {
        auto a = node_door(shared.path, 1, named(names[2 * pair][0], names[2 * pair][1]));
        auto b = node_door(shared.path, 2, named(names[2 * pair + 1][0], names[2 * pair + 1][1]));
        for (Door* d : {a.get(), b.get()}) {
            d->send("V");
            d->read_until("main menu: ");
            d->send("1\r");
            d->read_until("to pass: ");
        }
        a->send("1\r");
        b->send("3\r");
        for (Door* d : {a.get(), b.get()}) {
            d->read_until("continue...");
            d->send(" ");
            d->read_until("main menu: ");
            d->send("\r");
            d->read_until("mins)\n\r");
        }
        // Each node's results hold the other's vote, whichever saved first.
        for (Door* d : {a.get(), b.get()}) {
            d->send("R");
            d->read_until("main menu: ");
            d->send("1\r");
            const std::string results = d->read_until("continue...");
            const std::string want = pair == 0 ? "  1     50%   A0\n\r  0      0%   A1\n\r  1     50%   A2\n\r"
                                               : "  2     50%   A0\n\r  0      0%   A1\n\r  2     50%   A2\n\r";
            EXPECT_NE(results.find(want), std::string::npos) << results;
            d->send(" ");
            d->read_until("main menu: ");
            d->send("\r");
            d->read_until("mins)\n\r");
            d->send("Q");
            EXPECT_EQ(d->wait_exit(), 10);
        }
    }
    const Pair p = read_pair(shared.path);
    EXPECT_EQ(p.rec.votes[0][0], 2);
    EXPECT_EQ(p.rec.votes[0][2], 2);
    EXPECT_EQ(p.rec.total_votes[0], 4);
    ASSERT_TRUE(p.ext);
    EXPECT_EQ(booth_ext_find(*p.ext, p.rec, 0)->voters, 4);
    EXPECT_EQ(picks_of(p, 0, "Ann One")->answers, std::vector<uint8_t>{0});
    EXPECT_EQ(picks_of(p, 0, "Di Four")->answers, std::vector<uint8_t>{2});
    EXPECT_EQ(pair_faults(p), "");
}
