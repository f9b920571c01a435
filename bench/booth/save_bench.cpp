// The time a save of quorix.bbs takes: alone, after another node saved (the
// merge), and while another node holds the lock for a few milliseconds.
#include <benchmark/benchmark.h>
#include <signal.h>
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

namespace {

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

// A busy booth: 20 questions of 10 answers, 150 callers.
std::string busy_record() {
    BoothFile rec;
    std::memset(static_cast<void*>(&rec), 0, sizeof rec);
    for (int q = 0; q < 20; ++q) {
        rec.question_count++;
        booth_copy_text(rec.title[q], ("Question " + std::to_string(q)).c_str());
        booth_copy_text(rec.creator[q], "Some Caller");
        booth_copy_text(rec.question[q], "What do you think?");
        for (int j = 0; j < 10; ++j) booth_copy_text(rec.answer[q][rec.answer_count[q]++], "An answer");
    }
    for (int u = 0; u < 150; ++u) booth_record_add_caller(rec, ("Caller " + std::to_string(u)).c_str());
    return std::string(reinterpret_cast<const char*>(&rec), sizeof rec);
}

void write_file(const std::string& bytes) {
    std::ofstream out("quorix.bbs", std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Loads as a caller and casts one vote, as a call does before it ends.
void one_call(Booth& booth) {
    booth = Booth{};
    std::strcpy(door_state.user_name, "Caller 7");
    booth_load(booth);
    booth.caller_row = static_cast<int16_t>(booth_record_find_caller(booth.record, "Caller 7"));
    booth.record.voted[booth.caller_row][3] = 0;  // vote again each round
    booth.journal.vote(booth.record, booth.caller_row, 3, 2);
}

void BM_SaveAlone(benchmark::State& state) {
    Scratch s;
    Booth booth;
    write_file(busy_record());
    for (auto _ : state) {
        state.PauseTiming();
        one_call(booth);
        state.ResumeTiming();
        booth_save(booth);
    }
}
BENCHMARK(BM_SaveAlone)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_SaveAfterAnotherNode(benchmark::State& state) {
    Scratch s;
    Booth booth;
    const std::string other = busy_record();
    for (auto _ : state) {
        state.PauseTiming();
        write_file(busy_record());
        one_call(booth);
        write_file(other.substr(0, 100) + std::string(1, 'x') + other.substr(101));  // another node's save
        state.ResumeTiming();
        booth_save(booth);
    }
}
BENCHMARK(BM_SaveAfterAnotherNode)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Another process takes the lock and keeps it for hold_ms, as a node in the
// middle of its own save would (a real save holds it for about a millisecond).
void BM_SaveWhileAnotherNodeHoldsTheLock(benchmark::State& state) {
    Scratch s;
    write_file(busy_record());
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
        one_call(booth);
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
}
BENCHMARK(BM_SaveWhileAnotherNodeHoldsTheLock)->Arg(1)->Arg(5)->Arg(20)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The cost of one change as the caller meets it: a vote committed under the
// lock (read, merge, replace: two fsyncs), by one node alone and by 8 nodes
// committing at once. Each node commits 40 changes; the counters are the
// median, 99th percentile and largest time of one commit over all of them.
void BM_CommitAChange(benchmark::State& state) {
    Scratch s;
    write_file(busy_record());
    const int nodes = static_cast<int>(state.range(0));
    constexpr int kChanges = 40;
    std::vector<double> all;
    for (auto _ : state) {
        int out[2];
        if (::pipe(out) != 0) {
            state.SkipWithError("pipe");
            return;
        }
        std::vector<pid_t> kids;
        for (int n = 0; n < nodes; ++n) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::close(out[0]);
                const std::string name = "Caller " + std::to_string(n);
                Booth booth;
                std::strcpy(door_state.user_name, name.c_str());
                booth_load(booth);
                for (int i = 0; i < kChanges; ++i) {
                    booth.caller_row = static_cast<int16_t>(booth_record_find_caller(booth.record, name.c_str()));
                    const int q = i % 20;
                    booth.record.voted[booth.caller_row][q] = 0;  // vote again each round
                    booth.journal.vote(booth.record, booth.caller_row, q, n % 10);
                    const auto t0 = std::chrono::steady_clock::now();
                    booth_save(booth);
                    const uint32_t us = static_cast<uint32_t>(
                        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0)
                            .count());
                    if (::write(out[1], &us, sizeof us) != sizeof us) ::_exit(1);
                }
                ::_exit(0);
            }
            kids.push_back(pid);
        }
        ::close(out[1]);
        uint32_t us;
        while (::read(out[0], &us, sizeof us) == sizeof us) all.push_back(us / 1000.0);
        ::close(out[0]);
        for (pid_t pid : kids) ::waitpid(pid, nullptr, 0);
    }
    if (all.empty()) return;
    std::sort(all.begin(), all.end());
    state.counters["median_ms"] = all[all.size() / 2];
    state.counters["p99_ms"] = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    state.counters["max_ms"] = all.back();
}
BENCHMARK(BM_CommitAChange)->Arg(1)->Arg(8)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
