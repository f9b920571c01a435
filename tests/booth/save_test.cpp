// Loading and saving quorix.bbs: creation, short and long files, owner and
// mode, the merge with what other nodes saved meanwhile, many nodes at once,
// a save killed at any point, and a full disk.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <thread>

#include "booth/booth.h"
#include "booth/check.h"
#include "booth/store.h"
#include "kit/core/door_state.h"
#include "kit/platform/files.h"
#include "kit/platform/process_signals.h"
#include "tests/booth/booth_fixture.h"
#include "tests/support/booth_records.h"

using namespace booth_testing;
using booth_records::hold_lock;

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

void release(pid_t holder) {
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
}

std::vector<std::string> parked_files(const std::string& dir = ".") {
    std::vector<std::string> out;
    for (auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().filename().string().rfind("quorix.bbs.parked-", 0) == 0) out.push_back(e.path().string());
    return out;
}

class BoothSave : public porticora::testing::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        door_state_clear();
    }
    // What the booth does for a vote, without the screens.
    void vote(int q, int j) { booth.journal.vote(booth.record, booth.caller_row, q, j); }
    // A new call, on the data file and wait the test chose, as the named
    // caller; finds or adds the caller's row.
    void load_as(const char* name) {
        Booth next;
        next.data_path = booth.data_path;
        next.lock_timeout_ms = booth.lock_timeout_ms;
        booth = next;
        std::strcpy(door_state.user_name, name);
        booth_load(booth);
        int u = booth_record_find_caller(booth.record, name);
        if (u < 0) u = booth_record_add_caller(booth.record, name);
        booth.caller_row = static_cast<int16_t>(u);
    }
    bool logged(const std::string& part) {
        for (const auto& l : host.log_lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    ScratchDir dir;
    Booth booth;
};

}  // namespace

TEST_F(BoothSave, AMissingFileIsCreatedAsZeros) {
    load_as("Ann");
    EXPECT_EQ(read_file("quorix.bbs"), std::string(kBoothFileSize, '\0'));
    EXPECT_EQ(booth.record.question_count, 0);
}

TEST_F(BoothSave, ASingleCallWritesItsRecordExactly) {
    BoothFile rec = sample();
    std::strcpy(rec.title[5], "old bytes of an unused slot");
    write_file("quorix.bbs", record_bytes(rec));
    load_as("Cyd");
    vote(0, 1);
    std::strcpy(booth.record.title[2], "typed, then not saved");  // an abandoned add
    booth_save(booth);
    const BoothFile memory = booth.record;
    EXPECT_EQ(read_file("quorix.bbs"), record_bytes(memory));
    EXPECT_EQ(memory.votes[0][1], 1);
}

TEST_F(BoothSave, AShortFileGrowsALongOneKeepsItsTailModeAndOwner) {
    const std::string tail = "tail bytes";
    write_file("quorix.bbs", record_bytes(sample()) + tail);
    ASSERT_EQ(::chmod("quorix.bbs", 0640), 0);
    load_as("Cyd");
    vote(1, 1);
    booth_save(booth);
    std::string after = read_file("quorix.bbs");
    EXPECT_EQ(after.size(), kBoothFileSize + tail.size());
    EXPECT_EQ(after.substr(kBoothFileSize), tail);
    EXPECT_EQ(record_of(after).votes[1][1], 1);
    struct stat st {};
    ASSERT_EQ(::stat("quorix.bbs", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_uid, ::getuid());

    // Too short to be a booth: kept aside (the damaged-file table below), and
    // the call starts an empty booth.
    write_file("quorix.bbs", record_bytes(sample()).substr(0, 100));
    load_as("Cyd");
    booth_save(booth);
    after = read_file("quorix.bbs");
    ASSERT_EQ(after.size(), kBoothFileSize);
    EXPECT_EQ(record_of(after).question_count, 0);
    EXPECT_EQ(record_of(after).caller_count, 1);
}

TEST_F(BoothSave, AFileGoneAtTheEndIsNotMadeAgain) {
    load_as("Ann");
    vote(0, 0);
    std::filesystem::remove("quorix.bbs");
    booth_save(booth);
    EXPECT_FALSE(std::filesystem::exists("quorix.bbs"));
}

TEST_F(BoothSave, ADamagedFileIsNotMadeWorse) {
    BoothFile rec = sample();
    rec.total_votes[1] = 9;  // disagrees with its votes: made their sum
    rec.question_count = 77;
    write_file("quorix.bbs", record_bytes(rec));
    load_as("Cyd");
    vote(1, 1);
    booth_save(booth);
    BoothFile after = record_of(read_file("quorix.bbs"));
    EXPECT_EQ(after.question_count, 20);
    EXPECT_EQ(after.total_votes[1], 2);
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
    booth_save(booth);
    BoothFile after = record_of(read_file("quorix.bbs"));
    EXPECT_EQ(invariant_faults(after), "");
    EXPECT_EQ(after.question_count, 3);
    EXPECT_EQ(after.votes[0][0], 1);
    EXPECT_EQ(after.votes[0][1], 1);
    EXPECT_EQ(after.caller_count, 3);
    EXPECT_EQ(after.voted[2][0], 1);
    EXPECT_EQ(after.voted[2][2], 0);
}

// A process that holds the lock and never lets go (a hung node): the save
// does not replace the file without the lock. It parks the call's changes
// beside the booth within the limit, and the first save that holds the lock
// once the holder is gone merges them.
TEST_F(BoothSave, ALockHeldForeverParksTheCallUntilTheNextSave) {
    write_file("quorix.bbs", record_bytes(sample()));
    const pid_t holder = hold_lock("quorix.bbs");
    ASSERT_GT(holder, 0);
    std::string parked;
    // The parked changes are merged only once their process is gone.
    const pid_t call = ::fork();
    ASSERT_GE(call, 0);
    if (call == 0) {
        load_as("Cyd");
        vote(1, 0);
        booth.lock_timeout_ms = 300;
        const auto t0 = std::chrono::steady_clock::now();
        booth_save(booth);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
        ::_exit(ms.count() < 2000 ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(call, &status, 0), call);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(read_file("quorix.bbs"), record_bytes(sample()));
    ASSERT_EQ(parked_files().size(), 1u);
    release(holder);
    load_as("Dee");
    booth_save(booth);
    BoothFile after = record_of(read_file("quorix.bbs"));
    EXPECT_EQ(after.votes[1][0], 2);
    EXPECT_GE(booth_record_find_caller(after, "Cyd"), 0);
    EXPECT_EQ(invariant_faults(after), "");
    EXPECT_TRUE(parked_files().empty());
    EXPECT_TRUE(logged("merged 1 parked change(s) of Cyd")) << ::testing::PrintToString(host.log_lines);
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
                if (round % 3 == 0 && booth.record.question_count < kMaxQuestions) {
                    booth.journal.add_question(booth.record, name + " " + std::to_string(round), name, "?", {"x"});
                }
                for (int q = 0; q < booth.record.question_count; ++q)
                    if (!booth.record.voted[booth.caller_row][q] && rng() % 2)
                        vote(q, int(rng() % booth.record.answer_count[q]));
                booth_save(booth);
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
                booth_save(booth);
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
    booth.data_path = "small/quorix.bbs";
    write_file(path, record_bytes(sample()));
    ASSERT_EQ(read_file(path).size(), kBoothFileSize);
    load_as("Cyd");
    vote(0, 1);
    booth_save(booth);
    EXPECT_EQ(read_file(path), record_bytes(sample()));
    EXPECT_TRUE(logged("No space left on device")) << ::testing::PrintToString(host.log_lines);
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
    booth_save(booth);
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
        booth_save(booth);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(read_file("quorix.bbs"), record_bytes(sample()));
}

// --- Damaged files: kept aside byte for byte, repaired, the sysop told ---

namespace {

std::vector<std::string> damaged_copies(const std::string& dir = ".") {
    std::vector<std::string> out;
    for (auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().filename().string().rfind("quorix.bbs.damaged-", 0) == 0) out.push_back(e.path().string());
    std::sort(out.begin(), out.end());
    return out;
}

struct DamagedCase {
    const char* name;
    std::string (*bytes)();
    bool copied;    // a copy is kept aside
    int questions;  // the booth the call uses
    size_t tail;    // bytes beyond the record that stay in the file
};

void PrintTo(const DamagedCase& c, std::ostream* os) {
    *os << c.name;
}

std::string random_bytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

BoothFile with(void (*edit)(BoothFile&)) {
    BoothFile rec = sample();
    edit(rec);
    return rec;
}

const DamagedCase kDamaged[] = {
    {"Empty", [] { return std::string(); }, false, 0, 0},
    {"TenBytes", [] { return record_bytes(sample()).substr(0, 10); }, true, 0, 0},
    {"OneShort", [] { return record_bytes(sample()).substr(0, kBoothFileSize - 1); }, true, 0, 0},
    {"RandomBytes", [] { return random_bytes(kBoothFileSize, 7); }, true, -1, 0},
    {"CountsOutOfRange",
     [] { return record_bytes(with([](BoothFile& r) { r.question_count = 300, r.answer_count[1] = -4; })); }, true, 20,
     0},
    {"TotalsWrong", [] { return record_bytes(with([](BoothFile& r) { r.total_votes[1] = 9; })); }, true, 2, 0},
    {"NegativeVotes", [] { return record_bytes(with([](BoothFile& r) { r.votes[0][1] = -2; })); }, true, 2, 0},
    // Bytes beyond a sound record are someone else's: kept in place, no copy needed.
    {"LongSound", [] { return record_bytes(sample()) + random_bytes(1 << 20, 3); }, false, 2, 1 << 20},
    {"LongDamaged",
     [] { return record_bytes(with([](BoothFile& r) { r.total_votes[0] = 5; })) + random_bytes(70000, 4); }, true, 2,
     70000},
};

}  // namespace

class BoothDamagedFile : public BoothSave, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(BoothDamagedFile, IsKeptAsideThenRepairedAndUsed) {
    const DamagedCase& c = GetParam();
    const std::string original = c.bytes();
    write_file("quorix.bbs", original);
    load_as("Cyd");
    const auto copies = damaged_copies();
    if (c.copied) {
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_TRUE(read_file(copies[0]) == original) << "the copy differs";
        EXPECT_TRUE(logged("kept as " + dir.path() + "/" + copies[0].substr(2)))
            << ::testing::PrintToString(host.log_lines);
    } else {
        EXPECT_TRUE(copies.empty());
    }
    if (c.questions >= 0) {
        EXPECT_EQ(booth.record.question_count, c.questions);
    }
    // The call goes on and its vote is saved into a sound record.
    if (booth.record.question_count > 0 && booth.record.answer_count[0] > 0) vote(0, 0);
    booth_save(booth);
    const std::string after = read_file("quorix.bbs");
    ASSERT_EQ(after.size(), kBoothFileSize + c.tail);
    EXPECT_FALSE(
        booth_damaged(booth_check_bytes(std::span(reinterpret_cast<const uint8_t*>(after.data()), kBoothFileSize))));
    EXPECT_TRUE(after.substr(kBoothFileSize) == original.substr(original.size() - c.tail)) << "the tail differs";
    if (c.questions >= 0) {
        EXPECT_EQ(booth_record_find_caller(record_of(after), "Cyd"), record_of(after).caller_count - 1);
    }
    // Only once: the repaired file is sound.
    load_as("Dee");
    booth_save(booth);
    EXPECT_EQ(damaged_copies().size(), copies.size());
}

INSTANTIATE_TEST_SUITE_P(Booth, BoothDamagedFile, ::testing::ValuesIn(kDamaged),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(BoothSave, AnEarlierCopyIsNeverOverwritten) {
    for (int i = 0; i < 3; ++i) {
        write_file("quorix.bbs", "damaged " + std::to_string(i));
        load_as("Cyd");
    }
    const auto copies = damaged_copies();
    ASSERT_EQ(copies.size(), 3u);
    std::set<std::string> contents;
    for (const auto& c : copies) contents.insert(read_file(c));
    EXPECT_EQ(contents, (std::set<std::string>{"damaged 0", "damaged 1", "damaged 2"}));
}

// --- The lock: waiting, giving up, and parking ---

TEST_F(BoothSave, ALockFileThatIsADirectoryParksAtOnce) {
    write_file("quorix.bbs", record_bytes(sample()));
    load_as("Cyd");
    std::filesystem::create_directory("quorix.bbs.lck");
    vote(1, 0);
    const auto t0 = std::chrono::steady_clock::now();
    booth_save(booth);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    EXPECT_EQ(read_file("quorix.bbs"), record_bytes(sample()));
    ASSERT_EQ(parked_files().size(), 1u);
    EXPECT_TRUE(logged("cannot be opened: Is a directory")) << ::testing::PrintToString(host.log_lines);
}

// The lock file removed and made anew while a save holds it (a clean-up
// script): another process may lock the new one and save meanwhile, so this
// save writes nothing and its call parks.
TEST_F(BoothSave, ASaveWhoseLockFileWasReplacedWritesNothing) {
    write_file("quorix.bbs", record_bytes(sample()));
    const StoreResult r = booth_store_update("quorix.bbs", 2000, [](BoothFile& rec, BoothExt&) {
        add_caller(rec, "Dee");
        ASSERT_EQ(::unlink("quorix.bbs.lck"), 0);
        write_file("quorix.bbs.lck", "");
    });
    EXPECT_EQ(r.status, StoreStatus::kNoLock);
    EXPECT_NE(r.cause.find("quorix.bbs was not saved: its lock file was removed or replaced during the save"),
              std::string::npos)
        << r.cause;
    EXPECT_TRUE(read_file("quorix.bbs") == record_bytes(sample())) << "the record was written";
}

TEST_F(BoothSave, TheLockIsHadAsSoonAsItIsLetGo) {
    const pid_t holder = hold_lock("quorix.bbs");
    ASSERT_GT(holder, 0);
    std::thread let_go([holder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        release(holder);
    });
    const auto t0 = std::chrono::steady_clock::now();
    porticora::files::Lock lock("quorix.bbs", 5000);
    const auto waited = std::chrono::steady_clock::now() - t0;
    let_go.join();
    EXPECT_TRUE(lock.held());
    EXPECT_GE(waited, std::chrono::milliseconds(150));
    EXPECT_LT(waited, std::chrono::milliseconds(2000));
}

TEST_F(BoothSave, TheWaitEndsAtTheLimit) {
    const pid_t holder = hold_lock("quorix.bbs");
    ASSERT_GT(holder, 0);
    const auto t0 = std::chrono::steady_clock::now();
    porticora::files::Lock lock("quorix.bbs", 300);
    const auto waited = std::chrono::steady_clock::now() - t0;
    release(holder);
    EXPECT_FALSE(lock.held());
    EXPECT_EQ(lock.outcome(), porticora::files::Lock::Outcome::kTimedOut);
    EXPECT_GE(waited, std::chrono::milliseconds(280));
    EXPECT_LT(waited, std::chrono::milliseconds(1500));
}

// The BBS ends the call while the door waits for the lock: the wait ends at
// once and the call's changes are parked.
TEST_F(BoothSave, ATerminationRequestEndsTheWaitAndParks) {
    write_file("quorix.bbs", record_bytes(sample()));
    const pid_t holder = hold_lock("quorix.bbs");
    ASSERT_GT(holder, 0);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t call = ::fork();
    ASSERT_GE(call, 0);
    if (call == 0) {
        porticora::signals_install();
        load_as("Cyd");
        vote(1, 0);
        if (::write(ready[1], "r", 1) != 1) ::_exit(1);
        const auto t0 = std::chrono::steady_clock::now();
        booth_save(booth);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
        ::_exit(ms.count() < 3000 && parked_files().size() == 1 ? 0 : 3);
    }
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::kill(call, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(call, &status, 0), call);
    release(holder);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The next save merges what was parked.
    load_as("Dee");
    booth_save(booth);
    EXPECT_EQ(record_of(read_file("quorix.bbs")).votes[1][0], 2);
    EXPECT_TRUE(parked_files().empty());
}

TEST_F(BoothSave, ParkedChangesThatCannotBeReadAreSetAside) {
    write_file("quorix.bbs", record_bytes(sample()));
    // A process id that is not running: its file is due for merging.
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const std::string name = "quorix.bbs.parked-3-" + std::to_string(gone) + "-0badf00d";
    write_file(name, "QXPARKED garbage");
    load_as("Cyd");
    vote(0, 0);
    booth_save(booth);
    EXPECT_EQ(record_of(read_file("quorix.bbs")).votes[0][0], 1);
    EXPECT_FALSE(std::filesystem::exists(name));
    EXPECT_EQ(read_file(name + ".damaged"), "QXPARKED garbage");
    EXPECT_TRUE(logged("cannot be read; kept as"));
}

// --- Files and directories the door cannot write ---

namespace {

// Runs f in a child as an ordinary user (root may write anything); its result.
bool as_nobody(const std::function<bool()>& f) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
        ::_exit(f() ? 0 : 1);
    }
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// An empty file (what a crash or a full disk leaves) and a missing one, in a
// directory the door may write and in one it may not: no undefined behaviour
// (the sanitizer build runs this), a booth to use, the cause in the log.
TEST_F(BoothSave, EmptyAndMissingFilesInWritableAndUnwritableDirectories) {
    for (bool writable : {true, false}) {
        for (bool empty : {true, false}) {
            SCOPED_TRACE(std::string(writable ? "writable" : "unwritable") + (empty ? ", empty" : ", missing"));
            std::filesystem::remove_all("d");
            std::filesystem::create_directory("d");
            if (empty) {
                write_file("d/quorix.bbs", "");
                ASSERT_EQ(::chmod("d/quorix.bbs", 0666), 0);
            }
            ASSERT_EQ(::chmod("d", writable ? 0777 : 0555), 0);
            ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
            booth.data_path = "d/quorix.bbs";
            host.log_lines.clear();
            EXPECT_TRUE(as_nobody([&] {
                load_as("Cyd");
                booth_save(booth);
                // A missing file in a writable directory is simply made: nothing to tell.
                const bool logged_cause =
                    writable && !empty ? host.log_lines.empty() : logged(writable ? "was empty" : "cannot");
                return booth.record.question_count == 0 && logged_cause;
            }));
            EXPECT_EQ(read_file("d/quorix.bbs").size(), writable ? kBoothFileSize : 0u);
            ::chmod("d", 0777);
        }
    }
}

// The first call on a full disk makes no quorix.bbs rather than part of one.
TEST_F(BoothSave, AFirstCallOnAFullDiskLeavesNoPartialFile) {
    std::filesystem::create_directory("small");
    if (::mount("tmpfs", "small", "tmpfs", 0, "size=24k") != 0) {
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root and mount rights): " << std::strerror(errno);
    }
    struct Unmount {
        ~Unmount() { ::umount2("small", MNT_DETACH); }
    } unmount;
    booth.data_path = "small/quorix.bbs";
    load_as("Cyd");
    EXPECT_FALSE(std::filesystem::exists("small/quorix.bbs"));
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator("small")) entries += e.path().filename() != "quorix.bbs.lck";
    EXPECT_EQ(entries, 0);
    EXPECT_TRUE(logged("cannot be read or made")) << ::testing::PrintToString(host.log_lines);
}

// A booth that is a link to a device is read (as zeros, no more than a
// record) but never replaced: the device stays a device.
TEST_F(BoothSave, ALinkToADeviceIsNeverReplaced) {
    std::filesystem::create_symlink("/dev/zero", "quorix.bbs");
    load_as("Cyd");
    EXPECT_EQ(booth.record.question_count, 0);
    booth_save(booth);
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/zero"));
    EXPECT_TRUE(std::filesystem::is_symlink("quorix.bbs"));
    EXPECT_TRUE(logged("/dev/zero is not a regular file")) << ::testing::PrintToString(host.log_lines);
}
