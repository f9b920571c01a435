// The time a save of quorix.bbs takes: alone, after another node saved (the
// merge), while another node holds the lock, and 8 nodes saving at once; each
// beside its floor, the same 39204 bytes written to a new file, synced,
// renamed over the old one and the directory synced. A vote also replaces
// quorix.ext; the save alone is also set beside the floor of both files.
//
// Every timed save changes the file (a caller who has not voted on a question
// votes on it), so each one writes and syncs: a vote already on disk would be
// skipped by the store and time nothing. A batch checks at its end that every
// vote reached the disk; the booth is laid anew between batches, untimed.
//
// The scratch directory is made under TMPDIR (else /tmp): point it at the disk
// the BBS keeps its doors on, as the sync is most of the time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "booth/booth.h"
#include "kit/core/door_state.h"
#include "kit/platform/files.h"
#include "tests/support/quiet_services.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Scratch {
    std::string dir;
    std::string old;
    Scratch() {
        old = std::filesystem::current_path();
        std::string tmpl = (std::filesystem::temp_directory_path() / "booth-bench-XXXXXX").string();
        dir = ::mkdtemp(tmpl.data());
        std::filesystem::current_path(dir);
    }
    ~Scratch() {
        std::filesystem::current_path(old);
        std::filesystem::remove_all(dir);
    }
};

constexpr int kQuestions = 20;
constexpr int kCallers = 150;

std::string caller(int row) {
    return "Caller " + std::to_string(row);
}

// A busy booth: 20 questions of 10 answers, 150 callers who have voted on nothing.
std::string busy_record() {
    BoothFile rec;
    std::memset(static_cast<void*>(&rec), 0, sizeof rec);
    for (int q = 0; q < kQuestions; ++q) {
        rec.question_count++;
        booth_copy_text(rec.title[q], ("Question " + std::to_string(q)).c_str());
        booth_copy_text(rec.creator[q], "Some Caller");
        booth_copy_text(rec.question[q], "What do you think?");
        for (int j = 0; j < 10; ++j) booth_copy_text(rec.answer[q][rec.answer_count[q]++], "An answer");
    }
    for (int u = 0; u < kCallers; ++u) booth_record_add_caller(rec, caller(u).c_str());
    return std::string(reinterpret_cast<const char*>(&rec), sizeof rec);
}

void write_file(const std::string& bytes, const char* name = "quorix.bbs") {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The votes the file on disk holds, over all questions.
long votes_on_disk() {
    const auto bytes = porticora::files::read_all("quorix.bbs", kBoothFileSize);
    if (!bytes || bytes->size() < kBoothFileSize) return -1;
    BoothFile rec;
    std::memcpy(static_cast<void*>(&rec), bytes->data(), kBoothFileSize);
    long total = 0;
    for (int q = 0; q < kQuestions; ++q) total += rec.total_votes[q];
    return total;
}

// The votes not yet cast in a fresh busy booth, one after another: vote n is
// caller n / 20 on question n % 20. After the last the booth is laid anew.
struct Ballots {
    static constexpr int kCount = kCallers * kQuestions;
    int next = 0;
    bool exhausted() const { return next == kCount; }
    // Lays a fresh booth; false when the votes of the last batch are not all
    // on disk (a save that wrote nothing).
    bool restart() {
        const bool ok = next == 0 || votes_on_disk() == next;
        write_file(busy_record());
        next = 0;
        return ok;
    }
};

// Loads as a caller and casts one vote on a question the caller has not voted
// on, as a call does before it ends; the save is left to the benchmark.
void one_call(Booth& booth, Ballots& ballots) {
    const int row = ballots.next / kQuestions, q = ballots.next % kQuestions;
    ++ballots.next;
    booth = Booth{};
    std::strcpy(door_state.user_name, caller(row).c_str());
    booth_load(booth);
    booth.caller_row = static_cast<int16_t>(booth_record_find_caller(booth.record, door_state.user_name));
    booth.journal.vote(booth.record, booth.caller_row, q, (row + q) % 10);
}

// The floor of one save: the record to a new file, fsync, rename over the old
// one, fsync of the directory (kept open, as the cheapest a save could be).
// A vote also replaces quorix.ext (the callers' picks): write_both does the
// same for the bytes of that file after the record's, each replace with its
// own directory fsync, as the store does (quorix.bbs must be on disk before
// quorix.ext names its counts).
class Floor {
public:
    explicit Floor(const char* name)
        : name_(name), tmp_(std::string(name) + ".tmp"), ext_name_(std::string(name) + ".ext"), bytes_(busy_record()) {
        dir_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    ~Floor() {
        if (dir_ >= 0) ::close(dir_);
    }
    bool write() {
        ++bytes_[27162];  // a vote counted: the bytes change as a save's do
        return replace(name_, bytes_);
    }
    bool write_both(const std::string& ext_bytes) { return write() && replace(ext_name_, ext_bytes); }
    // Both with one directory fsync after the second rename: what the store
    // does not do, as a power cut could then keep the new quorix.ext beside
    // the old quorix.bbs (a removed question's options would be lost).
    bool write_both_one_dir_sync(const std::string& ext_bytes) {
        ++bytes_[27162];
        return replace(name_, bytes_, false) && replace(ext_name_, ext_bytes);
    }
    bool ready() const { return dir_ >= 0; }

private:
    bool replace(const std::string& name, const std::string& bytes, bool sync_dir = true) {
        const int fd = ::open(tmp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) return false;
        bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        ok = ::fsync(fd) == 0 && ok;
        ok = ::close(fd) == 0 && ok;
        ok = ok && ::rename(tmp_.c_str(), name.c_str()) == 0;
        return ok && (!sync_dir || ::fsync(dir_) == 0);
    }

    std::string name_, tmp_, ext_name_, bytes_;
    int dir_ = -1;
};

double micros(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double p99(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, v.size() * 99 / 100)];
}

// The log and the sysop's notices go nowhere.
porticora::quiet::Rig& rig() {
    static porticora::quiet::Rig r;
    return r;
}

// One save against its floor, in interleaved rounds: the time is the save's;
// floor_us is the floor's median in the same rounds, ratio the save's median
// over it. A vote replaces both files, so floor2_us is the floor of the two
// (the record, then the bytes the save left in quorix.ext, each replaced as
// above) and ratio2 the save's median over that; floor2_one_dir_sync_us the
// same with one directory fsync after both renames, for comparison.
void BM_SaveAlone(benchmark::State& state) {
    Scratch s;
    Booth booth;
    Ballots ballots;
    Floor floor("floor.bbs");
    ballots.restart();
    std::vector<double> save_us, floor_us, floor2_us, floor2_one_us;
    for (auto _ : state) {
        state.PauseTiming();
        if (ballots.exhausted() && !ballots.restart()) state.SkipWithError("a save left the file as it was");
        one_call(booth, ballots);
        state.ResumeTiming();
        const auto t0 = Clock::now();
        booth_save(booth);
        const auto took = Clock::now() - t0;
        state.PauseTiming();
        const auto ext = porticora::files::read_all("quorix.ext", 1 << 20);
        const std::string ext_bytes = ext ? std::string(ext->begin(), ext->end()) : std::string();
        const auto f0 = Clock::now();
        bool wrote = floor.write();
        floor_us.push_back(micros(Clock::now() - f0));
        const auto f1 = Clock::now();
        wrote = floor.write_both(ext_bytes) && wrote;
        floor2_us.push_back(micros(Clock::now() - f1));
        const auto f2 = Clock::now();
        wrote = floor.write_both_one_dir_sync(ext_bytes) && wrote;
        floor2_one_us.push_back(micros(Clock::now() - f2));
        save_us.push_back(micros(took));
        if (!wrote) state.SkipWithError("the floor's write failed");
        if (!ext) state.SkipWithError("the save wrote no quorix.ext");
        state.ResumeTiming();
    }
    if (votes_on_disk() != ballots.next) state.SkipWithError("a save left the file as it was");
    state.counters["median_us"] = median(save_us);
    state.counters["p99_us"] = p99(save_us);
    state.counters["floor_us"] = median(floor_us);
    state.counters["ratio"] = median(floor_us) > 0 ? median(save_us) / median(floor_us) : 0;
    state.counters["floor2_us"] = median(floor2_us);
    state.counters["ratio2"] = median(floor2_us) > 0 ? median(save_us) / median(floor2_us) : 0;
    state.counters["floor2_one_dir_sync_us"] = median(floor2_one_us);
}
BENCHMARK(BM_SaveAlone)->MinTime(2.0)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The floor alone, as a benchmark of its own beside the saves.
void BM_SaveFloor(benchmark::State& state) {
    Scratch s;
    write_file(busy_record());
    Floor floor("quorix.bbs");
    if (!floor.ready()) state.SkipWithError("the directory cannot be opened");
    std::vector<double> us;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (!floor.write()) state.SkipWithError("the floor's write failed");
        us.push_back(micros(Clock::now() - t0));
    }
    state.counters["median_us"] = median(us);
    state.counters["p99_us"] = p99(us);
}
BENCHMARK(BM_SaveFloor)->MinTime(2.0)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_SaveAfterAnotherNode(benchmark::State& state) {
    Scratch s;
    Booth booth;
    Ballots ballots;
    const std::string fresh = busy_record();
    // Another node's save: a byte of the first question's title slot, behind its text.
    const std::string other = fresh.substr(0, 50) + std::string(1, 'x') + fresh.substr(51);
    for (auto _ : state) {
        state.PauseTiming();
        write_file(fresh);
        ballots.next = 0;
        one_call(booth, ballots);
        write_file(other);
        state.ResumeTiming();
        booth_save(booth);
    }
    if (votes_on_disk() != 1) state.SkipWithError("a save left the file as it was");
}
BENCHMARK(BM_SaveAfterAnotherNode)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Another process takes the lock and keeps it for hold_ms, as a node in the
// middle of its own save would (a real save holds it for about a millisecond).
void BM_SaveWhileAnotherNodeHoldsTheLock(benchmark::State& state) {
    Scratch s;
    Ballots ballots;
    ballots.restart();
    const int hold_ms = static_cast<int>(state.range(0));
    Booth booth;
    int go[2], held[2];
    if (::pipe(go) != 0 || ::pipe(held) != 0) {
        state.SkipWithError("pipe");
        return;
    }
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(go[1]);
        ::close(held[0]);
        char c;
        while (::read(go[0], &c, 1) == 1) {
            porticora::files::Lock lock("quorix.bbs", 10000);
            if (::write(held[1], "h", 1) != 1) ::_exit(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms));
        }
        ::_exit(0);
    }
    for (auto _ : state) {
        state.PauseTiming();
        if (ballots.exhausted() && !ballots.restart()) state.SkipWithError("a save left the file as it was");
        one_call(booth, ballots);
        char c;
        if (::write(go[1], "g", 1) != 1 || ::read(held[0], &c, 1) != 1) state.SkipWithError("lock holder");
        state.ResumeTiming();
        booth_save(booth);
    }
    ::close(go[1]);
    ::waitpid(pid, nullptr, 0);
    ::close(go[0]);
    ::close(held[0]);
    ::close(held[1]);
    if (votes_on_disk() != ballots.next) state.SkipWithError("a save left the file as it was");
}
BENCHMARK(BM_SaveWhileAnotherNodeHoldsTheLock)->Arg(1)->Arg(5)->Arg(20)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Runs `nodes` processes that each time kChanges calls of `one` and gathers
// the times of all of them, in milliseconds.
constexpr int kChanges = 40;

bool run_nodes(int nodes, std::vector<double>& all, double (*one)(int node, int change)) {
    int out[2];
    if (::pipe(out) != 0) return false;
    std::vector<pid_t> kids;
    for (int n = 0; n < nodes; ++n) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(out[0]);
            for (int i = 0; i < kChanges; ++i) {
                const double us = one(n, i);
                if (us < 0) ::_exit(1);
                if (::write(out[1], &us, sizeof us) != sizeof us) ::_exit(1);
            }
            ::_exit(0);
        }
        kids.push_back(pid);
    }
    ::close(out[1]);
    double us;
    while (::read(out[0], &us, sizeof us) == sizeof us) all.push_back(us / 1000.0);
    ::close(out[0]);
    bool ok = true;
    for (pid_t pid : kids) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return ok;
}

// One node's change i: a vote of one of its two callers, committed.
double commit_vote(int n, int i) {
    static Booth booth;
    if (i == 0) booth_load(booth);
    const int row = n * (kChanges / kQuestions) + i / kQuestions, q = i % kQuestions;
    std::strcpy(door_state.user_name, caller(row).c_str());
    booth.caller_row = static_cast<int16_t>(booth_record_find_caller(booth.record, door_state.user_name));
    booth.journal.vote(booth.record, booth.caller_row, q, n % 10);
    const auto t0 = Clock::now();
    booth_save(booth);
    return micros(Clock::now() - t0);
}

// Its floor: a lock (flock on a file beside), then the floor's write.
double floor_write(int, int) {
    static Floor floor("floor.bbs");
    static const int lock = ::open("floor.bbs.lck", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    const auto t0 = Clock::now();
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) return -1.0;
    const bool wrote = floor.write();
    ::flock(lock, LOCK_UN);
    return wrote ? micros(Clock::now() - t0) : -1.0;
}

// The cost of one change as the caller meets it: a vote committed under the
// lock (read, merge, replace: two fsyncs), by one node alone and by 8 nodes
// committing at once. Each node commits 40 votes, as two callers of its own;
// the counters are the median, 99th percentile and largest time of one commit
// over all of them. Each iteration also runs the floor the same way (as many
// nodes, each as often, under a lock), before or after in turn; floor_* are
// its figures and p99_ratio the commits' p99 over the floor's.
void BM_CommitAChange(benchmark::State& state) {
    Scratch s;
    const int nodes = static_cast<int>(state.range(0));
    std::vector<double> all, floor;
    bool floor_first = false;
    for (auto _ : state) {
        write_file(busy_record());
        floor_first = !floor_first;
        if (floor_first && !run_nodes(nodes, floor, floor_write)) state.SkipWithError("a floor node failed");
        if (!run_nodes(nodes, all, commit_vote)) state.SkipWithError("a node failed");
        if (!floor_first && !run_nodes(nodes, floor, floor_write)) state.SkipWithError("a floor node failed");
        if (votes_on_disk() != static_cast<long>(nodes) * kChanges) state.SkipWithError("a save was lost");
    }
    if (all.empty() || floor.empty()) return;
    state.counters["median_ms"] = median(all);
    state.counters["p99_ms"] = p99(all);
    state.counters["max_ms"] = *std::max_element(all.begin(), all.end());
    state.counters["floor_median_ms"] = median(floor);
    state.counters["floor_p99_ms"] = p99(floor);
    state.counters["p99_ratio"] = p99(all) / p99(floor);
}
BENCHMARK(BM_CommitAChange)->Arg(1)->Arg(8)->Iterations(6)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    rig().install();
    ::benchmark::Initialize(&argc, argv);
    if (::benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
