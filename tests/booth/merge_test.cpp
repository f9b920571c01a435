// Parked changes merged once and only once: a merge cut short before the
// parked file was removed, a parked file the merger may not remove, a live
// door's file whatever process id its name carries, a booth in a directory
// whose path holds ".tmp"; and the litter a booth must not keep: temporary
// parked files of killed writes, damaged copies without end, parked files of
// doors with nothing to save.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "booth/booth.h"
#include "booth/parked.h"
#include "booth/store.h"
#include "kit/platform/file_keeping.h"
#include "tests/booth/booth_fixture.h"
#include "tests/support/booth_records.h"

using namespace booth_testing;
namespace files = porticora::files;

namespace {

BoothFile sample() {
    BoothFile rec = empty_record();
    add_question(rec, "Colour", "Ann", "Best colour?", {"Red", "Blue"});
    add_question(rec, "Pets", "Bob", "Cats or dogs?", {"Cats", "Dogs"});
    add_caller(rec, "Ann");
    return rec;
}

// What a call of Cyd's left parked: a question added, and a vote on it.
files::Bytes lunch_parked() {
    BoothFile mem = sample();
    BoothJournal j;
    j.start(mem);
    const int n = mem.question_count;
    j.add_question(mem, "Lunch", "Cyd", "Soup?", {"Yes", "No"});
    j.vote(mem, add_caller(mem, "Cyd"), n, 0);
    return booth_parked_encode(j, "Cyd");
}

int count_titled(const BoothFile& rec, const char* title) {
    int n = 0;
    for (int q = 0; q < rec.question_count; ++q) n += std::strcmp(rec.title[q], title) == 0;
    return n;
}

void write_bytes(const std::string& path, const files::Bytes& bytes) {
    write_file(path, std::string(bytes.begin(), bytes.end()));
}

class BoothMerge : public porticora::testing::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        door_state_clear();
    }
    // One save of another call, with no change of its own.
    StoreResult save(const std::string& path = "quorix.bbs") { return booth_store_update(path, 2000); }
    bool noted(const StoreResult& r, const std::string& part) {
        for (const auto& n : r.notes)
            if (n.find(part) != std::string::npos) return true;
        return false;
    }
    ScratchDir dir;
};

// Runs f in a child as an ordinary user; its result.
bool as_user(uid_t uid, const std::function<bool()>& f) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(2);
        ::_exit(f() ? 0 : 1);
    }
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// Killed after the merged booth was renamed into place and before the parked
// file was removed: the booth remembers the merge, and the next save only
// removes the file.
TEST_F(BoothMerge, AMergeCutShortBeforeTheRemovalIsNotDoneAgain) {
    write_file("quorix.bbs", record_bytes(sample()));
    const std::string rest = "4-12345-0badf00d";
    const std::string parked = "quorix.bbs.parked-" + rest;
    write_bytes(parked, lunch_parked());
    // The state such a kill leaves: the merged record and its memory of the
    // merge on disk, the parked file still there.
    StoreResult merged = save();
    ASSERT_EQ(merged.status, StoreStatus::kSaved);
    ASSERT_EQ(count_titled(merged.record, "Lunch"), 1);
    const auto block = booth_merged_encode({booth_parked_id(rest)});
    write_file("quorix.bbs", record_bytes(merged.record) + std::string(block.begin(), block.end()));
    write_bytes(parked, lunch_parked());

    const StoreResult again = save();
    const BoothFile after = record_of(read_file("quorix.bbs").substr(0, kBoothFileSize));
    EXPECT_EQ(count_titled(after, "Lunch"), 1);
    EXPECT_EQ(after.total_votes[2], 1);
    EXPECT_FALSE(std::filesystem::exists(parked));
    // Nothing left to remember: the file is a plain record again.
    EXPECT_EQ(read_file("quorix.bbs"), record_bytes(merged.record));
    EXPECT_FALSE(noted(again, "merged"));
}

// The merger may not remove another user's parked file (a sticky directory):
// each of its saves leaves the file, and none merges it twice. Once somebody
// who may remove it saves, the file goes and the memory of it too.
TEST_F(BoothMerge, AParkedFileTheMergerCannotRemoveIsMergedOnce) {
    std::filesystem::create_directory("d");
    ASSERT_EQ(::chmod("d", 01777), 0);
    write_file("d/quorix.bbs", record_bytes(sample()));
    ASSERT_EQ(::chown("d/quorix.bbs", 65534, 65534), 0);
    const std::string parked = "d/quorix.bbs.parked-2-777-0badf00d";
    write_bytes(parked, lunch_parked());
    ASSERT_EQ(::chmod(parked.c_str(), 0644), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    EXPECT_TRUE(as_user(65534, [&] {
        bool ok = true;
        for (int i = 0; i < 3; ++i) {
            const StoreResult r = save("d/quorix.bbs");
            ok = ok && (r.status == StoreStatus::kSaved || r.status == StoreStatus::kUnchanged) &&
                 count_titled(r.record, "Lunch") == 1 && r.record.total_votes[2] == 1;
        }
        return ok;
    }));
    EXPECT_TRUE(std::filesystem::exists(parked));
    EXPECT_GT(read_file("d/quorix.bbs").size(), kBoothFileSize);
    const StoreResult r = save("d/quorix.bbs");
    EXPECT_EQ(count_titled(r.record, "Lunch"), 1);
    EXPECT_FALSE(std::filesystem::exists(parked));
    EXPECT_EQ(read_file("d/quorix.bbs").size(), kBoothFileSize);
}

// Whether a door is alive is asked of the parked file itself (its lock), not
// of a process id, which means nothing in another process-id namespace: a
// held file is left whatever number its name carries, a file nobody holds is
// merged even when its number belongs to a running process.
TEST_F(BoothMerge, ALiveDoorIsToldByItsLockNotByItsProcessId) {
    write_file("quorix.bbs", record_bytes(sample()));
    const std::string live = "quorix.bbs.parked-5-999999-0000aaaa";  // no such process here
    const std::string left = "quorix.bbs.parked-6-1-0000bbbb";       // pid 1 runs
    auto hold = std::make_unique<files::HeldFile>();
    ASSERT_TRUE(hold->write(live, lunch_parked()));
    BoothFile other = sample();
    BoothJournal j;
    j.start(other);
    j.vote(other, add_caller(other, "Dee"), 0, 1);
    write_bytes(left, booth_parked_encode(j, "Dee"));

    StoreResult r = save();
    EXPECT_EQ(count_titled(r.record, "Lunch"), 0);
    EXPECT_TRUE(std::filesystem::exists(live));
    EXPECT_EQ(r.record.votes[0][1], 1);
    EXPECT_FALSE(std::filesystem::exists(left));
    hold.reset();  // the door ends
    r = save();
    EXPECT_EQ(count_titled(r.record, "Lunch"), 1);
    EXPECT_FALSE(std::filesystem::exists(live));
}

// Only the file name says what a file beside the booth is: a booth kept in
// ~/.tmp/booth merges its parked changes like any other.
TEST_F(BoothMerge, OnlyTheFileNameCounts) {
    std::filesystem::create_directories("home/.tmp/booth");
    write_file("home/.tmp/booth/quorix.bbs", record_bytes(sample()));
    const std::string parked = "home/.tmp/booth/quorix.bbs.parked-1-4242-12345678";
    write_bytes(parked, lunch_parked());
    const StoreResult r = save("home/.tmp/booth/quorix.bbs");
    EXPECT_EQ(count_titled(r.record, "Lunch"), 1);
    EXPECT_FALSE(std::filesystem::exists(parked));
}

// A parked write killed half-way leaves its temporary file; the next save
// removes it once nobody holds it and it is a minute old. One being written
// (held) or just made stays.
TEST_F(BoothMerge, TemporaryFilesOfKilledParkedWritesAreRemoved) {
    write_file("quorix.bbs", record_bytes(sample()));
    const std::string stale = "quorix.bbs.parked-1-100-0badf00d.tmp.0000cafe";
    const std::string fresh = "quorix.bbs.parked-1-101-0badf00d.tmp.0000beef";
    const std::string held = "quorix.bbs.parked-1-102-0badf00d.tmp.0000f00d";
    for (const auto& name : {stale, fresh, held}) write_file(name, "QXPARK");
    const struct timespec old[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, stale.c_str(), old, 0), 0);
    ASSERT_EQ(::utimensat(AT_FDCWD, held.c_str(), old, 0), 0);
    const int fd = ::open(held.c_str(), O_RDWR);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &fl), 0);

    const StoreResult r = save();
    ::close(fd);
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(fresh));
    EXPECT_TRUE(std::filesystem::exists(held));
    EXPECT_TRUE(noted(r, "removed " + dir.path() + "/" + stale + ", left by a parked write that was cut short"))
        << ::testing::PrintToString(r.notes);
}

// Damaged copies are kept, but not without end: the 20 newest, the oldest
// removed first and each removal logged. Copies made in one second are
// ordered by their number, 10 after 9.
TEST_F(BoothMerge, AtMostTwentyDamagedCopiesAreKept) {
    std::vector<std::string> copies;
    for (int i = 0; i < 12; ++i) copies.push_back("quorix.bbs.damaged-20260101-0000" + std::to_string(10 + i));
    for (int n = 2; n <= 12; ++n) copies.push_back("quorix.bbs.damaged-20260101-000022-" + std::to_string(n));
    for (const auto& c : copies) write_file(c, "old");
    BoothFile bad = sample();
    bad.total_votes[0] = 9;
    write_file("quorix.bbs", record_bytes(bad));

    const StoreResult r = save();
    ASSERT_TRUE(r.damaged);
    int left = 0;
    for (auto& e : std::filesystem::directory_iterator("."))
        left += e.path().filename().string().rfind("quorix.bbs.damaged-", 0) == 0;
    EXPECT_EQ(left, 20);
    // 23 old and 1 new: the four oldest went.
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(std::filesystem::exists(copies[i])) << copies[i];
    EXPECT_TRUE(std::filesystem::exists(copies[4]));
    EXPECT_TRUE(std::filesystem::exists("quorix.bbs.damaged-20260101-000022-12"));
    EXPECT_TRUE(std::filesystem::exists("quorix.bbs.damaged-20260101-000022-2"));
    EXPECT_TRUE(noted(r, "removed the oldest damaged copy " + dir.path() + "/" + copies[0] + " (20 are kept)"))
        << ::testing::PrintToString(r.notes);
}

// A call that changed nothing leaves no parked file when it cannot lock the
// booth; one that voted does, and holds it while it runs.
TEST_F(BoothMerge, ADoorWithNothingToSaveParksNothing) {
    write_file("quorix.bbs", record_bytes(sample()));
    const pid_t holder = booth_records::hold_lock("quorix.bbs");
    ASSERT_GT(holder, 0);
    Booth b;
    b.lock_timeout_ms = 100;
    std::strcpy(door_state.user_name, "Cyd");
    booth_load(b);
    booth_save(b);
    const auto parked_count = [] {
        int n = 0;
        for (auto& e : std::filesystem::directory_iterator("."))
            n += e.path().filename().string().rfind("quorix.bbs.parked-", 0) == 0;
        return n;
    };
    EXPECT_EQ(parked_count(), 0);
    b.caller_row = static_cast<int16_t>(booth_record_add_caller(b.record, "Cyd"));
    b.journal.vote(b.record, b.caller_row, 0, 0);
    booth_save(b);
    EXPECT_EQ(parked_count(), 1);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    // Another node's save leaves it: this call still runs.
    EXPECT_EQ(count_titled(save().record, "Colour"), 1);
    EXPECT_EQ(parked_count(), 1);
    EXPECT_EQ(record_of(read_file("quorix.bbs")).votes[0][0], 0);
}

// A merging save killed anywhere, from before its read to after its removal
// of the parked file: the next save leaves the parked change in the booth
// exactly once, and the booth one record long.
TEST_F(BoothMerge, AMergeKilledAtAnyPointIsDoneOnce) {
    // How long one merging save takes here, to spread the kills across it.
    write_file("quorix.bbs", record_bytes(sample()));
    write_bytes("quorix.bbs.parked-1-1-00000001", lunch_parked());
    const auto t0 = std::chrono::steady_clock::now();
    save();
    const auto span_us = std::max<long>(
        50, std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count());
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        write_file("quorix.bbs", record_bytes(sample()));
        const std::string parked = "quorix.bbs.parked-1-" + std::to_string(round + 2) + "-0000000" + "1";
        write_bytes(parked, lunch_parked());
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(ready[0]);
            if (::write(ready[1], "r", 1) != 1) ::_exit(1);
            save();
            ::pause();
        }
        ::close(ready[1]);
        char c;
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        ::close(ready[0]);
        std::this_thread::sleep_for(std::chrono::microseconds(span_us * (round % 12) / 10));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        const StoreResult r = save();
        EXPECT_EQ(count_titled(r.record, "Lunch"), 1);
        EXPECT_EQ(r.record.total_votes[2], 1);
        EXPECT_FALSE(std::filesystem::exists(parked));
        EXPECT_EQ(read_file("quorix.bbs").size(), kBoothFileSize);
    }
}
