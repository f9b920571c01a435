// Loading and saving quorix.bbs: creation, short and long files, owner and
// mode, the merge with what other nodes saved meanwhile, many nodes at once,
// a save killed at any point, and a full disk.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "booth/booth.h"
#include "kit/core/door_state.h"
#include "kit/platform/files.h"
#include "tests/booth/booth_fixture.h"

using namespace booth_testing;

namespace {

BoothFile sample() {
    BoothFile rec;
    std::memset(static_cast<void*>(&rec), 0, sizeof rec);
    add_question(rec, "Colour", "Ann", "Best colour?", {"Red", "Blue"});
    add_question(rec, "Pets", "Bob", "Cats or dogs?", {"Cats", "Dogs"});
    add_caller(rec, "Ann");
    add_caller(rec, "Bob");
    booth_record_count_vote(rec, 0, 1, 0);
    return rec;
}

// What the booth does for a vote, without the screens.
void vote(int q, int j) {
    booth_record_count_vote(booth_file, booth_user_index, q, j);
    booth_journal.vote(q, j);
}

// Loads as the named caller and finds or adds the caller's row.
void load_as(const char* name) {
    booth_reset();
    std::strcpy(door_state.user_name, name);
    booth_load();
    int u = booth_record_find_caller(booth_file, name);
    if (u < 0) u = booth_record_add_caller(booth_file, name);
    booth_user_index = static_cast<int16_t>(u);
}

class BoothSave : public ::testing::Test {
protected:
    void SetUp() override {
        door_state_clear();
        booth_reset();
        booth_data_path = "quorix.bbs";
        booth_lock_timeout_ms = 10000;
    }
    ScratchDir dir;
};

}  // namespace

TEST_F(BoothSave, AMissingFileIsCreatedAsZeros) {
    load_as("Ann");
    EXPECT_EQ(read_file("quorix.bbs"), std::string(kBoothFileSize, '\0'));
    EXPECT_EQ(booth_file.question_count, 0);
}

TEST_F(BoothSave, ASingleCallWritesItsRecordExactly) {
    BoothFile rec = sample();
    std::strcpy(rec.title[5], "old bytes of an unused slot");
    write_file("quorix.bbs", record_bytes(rec));
    load_as("Cyd");
    vote(0, 1);
    std::strcpy(booth_file.title[2], "typed, then not saved");  // an abandoned add
    booth_save();
    const BoothFile memory = booth_file;
    EXPECT_EQ(read_file("quorix.bbs"), record_bytes(memory));
    EXPECT_EQ(memory.votes[0][1], 1);
}

TEST_F(BoothSave, AShortFileGrowsALongOneKeepsItsTailModeAndOwner) {
    const std::string tail = "tail bytes";
    write_file("quorix.bbs", record_bytes(sample()) + tail);
    ASSERT_EQ(::chmod("quorix.bbs", 0640), 0);
    load_as("Cyd");
    vote(1, 1);
    booth_save();
    std::string after = read_file("quorix.bbs");
    EXPECT_EQ(after.size(), kBoothFileSize + tail.size());
    EXPECT_EQ(after.substr(kBoothFileSize), tail);
    EXPECT_EQ(record_of(after).votes[1][1], 1);
    struct stat st {};
    ASSERT_EQ(::stat("quorix.bbs", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_uid, ::getuid());

    write_file("quorix.bbs", record_bytes(sample()).substr(0, 100));
    load_as("Cyd");
    booth_save();
    after = read_file("quorix.bbs");
    ASSERT_EQ(after.size(), kBoothFileSize);
    EXPECT_EQ(record_of(after).question_count, 2);
    EXPECT_EQ(record_of(after).caller_count, 1);  // the rest of a short file is zero
}

TEST_F(BoothSave, AFileGoneAtTheEndIsNotMadeAgain) {
    load_as("Ann");
    vote(0, 0);
    std::filesystem::remove("quorix.bbs");
    booth_save();
    EXPECT_FALSE(std::filesystem::exists("quorix.bbs"));
}

TEST_F(BoothSave, ADamagedFileIsNotMadeWorse) {
    BoothFile rec = sample();
    rec.total_votes[1] = 9;  // disagrees with its votes: kept as it is
    rec.question_count = 77;
    write_file("quorix.bbs", record_bytes(rec));
    load_as("Cyd");
    vote(1, 1);
    booth_save();
    BoothFile after = record_of(read_file("quorix.bbs"));
    EXPECT_EQ(after.question_count, 20);
    EXPECT_EQ(after.total_votes[1], 10);
    EXPECT_EQ(after.votes[1][1], 1);
}

TEST_F(BoothSave, ChangesSavedByAnotherNodeMeanwhileAreKept) {
    write_file("quorix.bbs", record_bytes(sample()));
    load_as("Cyd");
    vote(0, 1);
    // Another node: Bob votes on Colour, Dee adds a question.
    BoothFile other = sample();
    booth_record_count_vote(other, 1, 0, 0);
    add_question(other, "Food", "Dee", "Pizza?", {"Yes", "No"});
    write_file("quorix.bbs", record_bytes(other));
    booth_save();
    BoothFile after = record_of(read_file("quorix.bbs"));
    EXPECT_EQ(invariant_faults(after), "");
    EXPECT_EQ(after.question_count, 3);
    EXPECT_EQ(after.votes[0][0], 1);
    EXPECT_EQ(after.votes[0][1], 1);
    EXPECT_EQ(after.caller_count, 3);
    EXPECT_EQ(after.voted[2][0], 1);
    EXPECT_EQ(after.voted[2][2], 0);
}

// A lock that another node never lets go of (a hung share) does not cost
// the call its changes: after the wait the save goes ahead, still atomic.
TEST_F(BoothSave, ALockHeldForeverDoesNotLoseTheCall) {
    write_file("quorix.bbs", record_bytes(sample()));
    int held[2];
    ASSERT_EQ(::pipe(held), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        porticora::files::Lock lock("quorix.bbs", 1000);
        if (!lock.held() || ::write(held[1], "h", 1) != 1) ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    char c;
    ASSERT_EQ(::read(held[0], &c, 1), 1);
    load_as("Cyd");
    vote(1, 0);
    booth_lock_timeout_ms = 0;
    booth_save();
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(held[0]);
    ::close(held[1]);
    EXPECT_EQ(record_of(read_file("quorix.bbs")).votes[1][0], 2);
}

// Eight nodes at once, each many times loading, voting or adding, and saving:
// without the lock and the merge, the last save wins and votes vanish.
TEST_F(BoothSave, ManyNodesAtOnceLoseNoVote) {
    BoothFile start;
    std::memset(static_cast<void*>(&start), 0, sizeof start);
    for (int q = 0; q < 6; ++q) add_question(start, ("Q" + std::to_string(q)).c_str(), "Ann", "?", {"a", "b", "c"});
    write_file("quorix.bbs", record_bytes(start));
    constexpr int kNodes = 8;
    std::vector<pid_t> kids;
    for (int n = 0; n < kNodes; ++n) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::mt19937 rng(static_cast<unsigned>(n));
            const std::string name = "Node " + std::to_string(n);
            for (int round = 0; round < 8; ++round) {
                load_as(name.c_str());
                // A question of this node's own now and then, then votes.
                if (round % 3 == 0 && booth_file.question_count < kMaxQuestions) {
                    const int q = booth_file.question_count;
                    add_question(booth_file, (name + " " + std::to_string(round)).c_str(), name.c_str(), "?", {"x"});
                    booth_journal.add_question(booth_file, q);
                }
                for (int q = 0; q < booth_file.question_count; ++q)
                    if (!booth_file.voted[booth_user_index][q] && rng() % 2)
                        vote(q, int(rng() % booth_file.answer_count[q]));
                booth_save();
            }
            ::_exit(0);
        }
        kids.push_back(pid);
    }
    for (pid_t pid : kids) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    BoothFile after = record_of(read_file("quorix.bbs"));
    EXPECT_EQ(read_file("quorix.bbs").size(), kBoothFileSize);
    EXPECT_EQ(invariant_faults(after), "");
    EXPECT_EQ(after.caller_count, kNodes);
    // Every node added a question in rounds 0, 3 and 6 while there was room.
    EXPECT_EQ(after.question_count, std::min(6 + 3 * kNodes, kMaxQuestions));
    // A node votes only on what it has not voted on, so a vote that was lost
    // would leave a question the node saw unvoted: count that it never happened.
    for (int u = 0; u < after.caller_count; ++u) {
        int flags = 0;
        for (int q = 0; q < after.question_count; ++q) flags += after.voted[u][q];
        EXPECT_GT(flags, 0) << after.caller_name[u];
    }
}

// A save killed at any point leaves the old record or the new one.
TEST_F(BoothSave, ASaveKilledAtAnyPointLeavesAWholeRecord) {
    BoothFile start;
    std::memset(static_cast<void*>(&start), 0, sizeof start);
    add_question(start, "Q", "Ann", "?", {"a"});
    for (int round = 0; round < 40; ++round) {
        write_file("quorix.bbs", record_bytes(start));
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(ready[0]);
            // Each pass is a new caller voting once, so each record is new.
            for (int n = 0;; ++n) {
                load_as(("Caller " + std::to_string(n)).c_str());
                vote(0, 0);
                booth_save();
                if (::write(ready[1], "s", 1) != 1) ::_exit(1);
            }
        }
        ::close(ready[1]);
        // Kill after a varying number of finished saves, wherever the next one is.
        const int saves = round % 7;
        char c;
        for (int i = 0; i < saves; ++i) ASSERT_EQ(::read(ready[0], &c, 1), 1);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ::close(ready[0]);
        const std::string bytes = read_file("quorix.bbs");
        ASSERT_EQ(bytes.size(), kBoothFileSize) << "round " << round;
        BoothFile after = record_of(bytes);
        ASSERT_EQ(invariant_faults(after), "") << "round " << round;
        ASSERT_GE(after.total_votes[0], saves);
        ASSERT_EQ(after.caller_count, after.total_votes[0]);
    }
}

// With the disk full the save fails whole and the old record stays.
TEST_F(BoothSave, AFullDiskKeepsTheOldRecord) {
    std::filesystem::create_directory("small");
    // 48 KiB holds one record (10 pages) but not a second copy beside it.
    if (::mount("tmpfs", "small", "tmpfs", 0, "size=48k") != 0) {
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root and mount rights): " << std::strerror(errno);
    }
    struct Unmount {
        ~Unmount() { ::umount2("small", MNT_DETACH); }
    } unmount;
    const std::string path = "small/quorix.bbs";
    booth_data_path = "small/quorix.bbs";
    write_file(path, record_bytes(sample()));
    ASSERT_EQ(read_file(path).size(), kBoothFileSize);
    load_as("Cyd");
    vote(0, 1);
    booth_save();
    EXPECT_EQ(read_file(path), record_bytes(sample()));
    // Nothing half-written is left beside it either.
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator("small")) entries += e.path().filename() != "quorix.bbs.lck";
    EXPECT_EQ(entries, 1);
}

// Nodes that reach one file through links share its lock and its contents.
TEST_F(BoothSave, ALinkStaysALink) {
    std::filesystem::create_directory("shared");
    write_file("shared/quorix.bbs", record_bytes(sample()));
    std::filesystem::create_symlink("shared/quorix.bbs", "quorix.bbs");
    load_as("Cyd");
    vote(0, 1);
    booth_save();
    EXPECT_TRUE(std::filesystem::is_symlink("quorix.bbs"));
    EXPECT_EQ(record_of(read_file("shared/quorix.bbs")).votes[0][1], 1);
    EXPECT_TRUE(std::filesystem::exists("shared/quorix.bbs.lck"));
}

TEST_F(BoothSave, AReadOnlyFileStaysUnchanged) {
    write_file("quorix.bbs", record_bytes(sample()));
    ASSERT_EQ(::chmod("quorix.bbs", 0444), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);  // the directory stays writable
    // Root may write any file: the call runs as an ordinary user then.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
        load_as("Dee");
        vote(0, 0);
        booth_save();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(read_file("quorix.bbs"), record_bytes(sample()));
}
