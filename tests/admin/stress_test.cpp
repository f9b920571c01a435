// quorix-admin's delete while doors are voting on other questions of the same
// booth: the deletes land between and during the doors' saves, and no vote is
// lost or moved to another question.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "booth/record.h"
#include "tests/support/admin_run.h"
#include "tests/support/booth_calls.h"
#include "tests/support/booth_records.h"
#include "tests/support/e2e.h"

using namespace porticora::e2e;
using admin_run::exec_admin;
using booth_calls::vote;
using booth_records::bytes_of;
using booth_records::find_title;

namespace {

// quorix-admin started in the background; its pid.
pid_t start_admin(const std::string& dir, const std::vector<std::string>& args) {
    const pid_t pid = ::fork();
    if (pid == 0) exec_admin(dir, args);
    return pid;
}

int wait_admin(pid_t pid) {
    int st = 0;
    ::waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// One booth, four doors, two deletes; failures name the round.
void one_round() {
    std::string dir = (std::filesystem::temp_directory_path() / "quorix-admin-nodes-XXXXXX").string();
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    struct Cleanup {
        std::string d;
        ~Cleanup() { std::filesystem::remove_all(d); }
    } cleanup{dir};

    BoothFile start;
    std::memset(static_cast<void*>(&start), 0, sizeof start);
    for (int q = 0; q < 6; ++q) {
        const int n = start.question_count++;
        booth_copy_text(start.title[n], ("Topic " + std::to_string(q + 1)).c_str());
        booth_copy_text(start.creator[n], "Bob");
        booth_copy_text(start.question[n], "Which?");
        start.answer_count[n] = 3;
        for (int j = 0; j < 3; ++j) booth_copy_text(start.answer[n][j], ("A" + std::to_string(j + 1)).c_str());
    }
    std::ofstream(dir + "/quorix.bbs", std::ios::binary) << bytes_of(start);

    constexpr int kNodes = 4;
    std::vector<std::unique_ptr<Door>> doors;
    for (int i = 0; i < kNodes; ++i) {
        doors.push_back(std::make_unique<Door>(dir));
        const std::string node = "node" + std::to_string(i + 1);
        std::filesystem::create_directory(dir + "/" + node);
        DorinfoCaller c;
        c.first = "CALLER";
        c.last = std::string(1, char('A' + i));
        doors[i]->write_file(node + "/DORINFO1.DEF", dorinfo1(c));
        doors[i]->start({node});
        doors[i]->read_until("mins)\n\r");
    }
    // Each caller votes on topics 4 to 6, answer (i + t) % 3 + 1. Topic 1 goes
    // while they vote, topic 2 while they all save at once.
    // Doors list what is on disk: after the first delete every later topic's
    // number is one less.
    for (int t = 4; t <= 6; ++t) {
        for (int i = 0; i < kNodes; ++i) vote(*doors[i], t > 5 ? t - 1 : t, (i + t) % 3 + 1);
        if (t == 5) {
            EXPECT_EQ(wait_admin(start_admin(dir, {"delete", "1", "--yes"})), 0);
        }
    }
    for (auto& d : doors) d->send("Q");
    const pid_t admin = start_admin(dir, {"delete", "1", "--yes"});
    for (auto& d : doors) EXPECT_EQ(d->wait_exit(), 10);
    EXPECT_EQ(wait_admin(admin), 0);

    const std::string bytes = *Door(dir).read_file("quorix.bbs");
    ASSERT_EQ(bytes.size(), kBoothFileSize);
    BoothFile after;
    booth_record_from_bytes(after, {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    EXPECT_EQ(after.question_count, 4);
    EXPECT_EQ(find_title(after, "Topic 1"), -1);
    EXPECT_EQ(find_title(after, "Topic 2"), -1);
    EXPECT_EQ(after.caller_count, kNodes);
    for (int t = 3; t <= 6; ++t) {
        const int q = find_title(after, "Topic " + std::to_string(t));
        ASSERT_GE(q, 0) << t;
        int expected[3] = {0, 0, 0};
        if (t >= 4)
            for (int i = 0; i < kNodes; ++i) ++expected[(i + t) % 3];
        for (int j = 0; j < 3; ++j) EXPECT_EQ(after.votes[q][j], expected[j]) << "topic " << t << " answer " << j + 1;
        EXPECT_EQ(after.total_votes[q], t >= 4 ? kNodes : 0) << t;
        for (int i = 0; i < kNodes; ++i) {
            const std::string name = "Caller " + std::string(1, char('A' + i));
            const int u = booth_record_find_caller(after, name.c_str());
            ASSERT_GE(u, 0) << name;
            EXPECT_EQ(after.voted[u][q], t >= 4 ? 1 : 0) << name << " topic " << t;
        }
    }
}

}  // namespace

TEST(AdminWhileDoorsVote, DeletingOtherQuestionsLosesNoVote) {
    // Rounds, since which save the second delete lands between varies.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        one_round();
        if (HasFatalFailure()) return;
    }
}
