// door_show_file end to end inside one process: a 1 MiB ANSI file read from
// disk, a kernel run per line over the real clock and line, the emulator, and
// the bytes handed to a socket that a thread drains as a caller's terminal
// would. Paging is off. The figure the whole-program comparison with cat
// (show_file_vs_cat.py) rests on, without the noise of starting processes.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/display/mixed_ansi.h"
#include "kit/core/door.h"
#include "kit/platform/real_clock.h"
#include "kit/platform/real_line.h"
#include "kit/platform/services.h"
#include "kit/term/display.h"
#include "tests/support/quiet_services.h"

namespace {

using namespace porticora;

struct Caller {
    int fds[2] = {-1, -1};
    std::thread reader;

    Caller() {
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) std::abort();
        reader = std::thread([fd = fds[0]] {
            std::vector<char> buf(1 << 20);
            while (recv(fd, buf.data(), buf.size(), 0) > 0) {
            }
        });
    }
    ~Caller() {
        shutdown(fds[1], SHUT_RDWR);
        reader.join();
        close(fds[0]);
        close(fds[1]);
    }
};

void BM_ShowFileToSocket(benchmark::State& state) {
    char dir[] = "/tmp/show-bench-XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    const std::string path = std::string(dir) + "/SHOW.ANS";
    const std::string body = mixed_ansi_stream(1u << 20);
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(body.data(), 1, body.size(), f);
        std::fclose(f);
    }
    {
        Caller caller;
        TextConsole screen;
        quiet::Keys keys;
        RealClock clock;
        RealLine line(LineSettings{"fd:" + std::to_string(caller.fds[1]), std::nullopt});
        quiet::QuietHost host;
        services() = Services{&screen, &keys, &clock, &line, &host};
        install_kit_hooks();
        door_state_clear();
        door_state.disable_options = kDisableDropFile | kDisableTimeLimit;
        door_state.baud_rate = 38400;
        door_init();
        door_state.ansi = 1;
        door_state.exitinfo_read = 1;
        door_state.user_attribute &= ~0x04;  // the caller wants no more-prompts: paging off
        try {
            for (auto _ : state) {
                door_show_file(path.c_str());
                line.flush();
            }
        } catch (const quiet::Ended& e) {
            state.SkipWithError(("the kit ended the call, errorlevel " + std::to_string(e.errorlevel)).c_str());
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body.size()));
        line.release();
        services() = Services{};
    }
    std::remove(path.c_str());
    rmdir(dir);
}
BENCHMARK(BM_ShowFileToSocket)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
