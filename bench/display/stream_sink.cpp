// The caller's end of show_file_vs_cat.py: reads standard input (a socket or a
// pipe) as fast as it can, notes when the first byte came and when the last
// bytes of the expected file did, answers a key then, and reads on to the end.
// A receiver in an interpreter costs more than cat's whole job and would hold
// both to its own pace.
//
// Usage: stream_sink EXPECTED_FILE [ANSWER]
// Prints "ready" once set up, then at the end of the stream one line:
//   bytes=N first_ns=T last_ns=T eof_ns=T contains=0|1 exact=0|1 user_us=U sys_us=S
// (times CLOCK_MONOTONIC; last_ns 0 when the file never came; the processor
// time is that from "ready" to the end of the stream). ANSWER
// (default "q") is sent back when the file has come; "" sends nothing.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

long long now_ns() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

bool read_file(const char* path, std::vector<char>& out) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    out.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < out.size()) {
        const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    out.resize(got);
    return true;
}

long micros(const timeval& tv) {
    return tv.tv_sec * 1000000L + tv.tv_usec;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: stream_sink EXPECTED_FILE [ANSWER]\n");
        return 2;
    }
    std::vector<char> want;
    if (!read_file(argv[1], want) || want.empty()) {
        std::fprintf(stderr, "stream_sink: %s: cannot be read or is empty\n", argv[1]);
        return 2;
    }
    const std::string answer = argc > 2 ? argv[2] : "q";
    ::signal(SIGPIPE, SIG_IGN);
    const size_t mark = want.size() < 64 ? want.size() : 64;
    const char* tail = want.data() + want.size() - mark;

    // Room for the file twice over and what comes around it, touched now so
    // that no page fault falls into the timed part.
    std::vector<char> buf(want.size() * 2 + (1u << 20), 1);
    size_t total = 0, received = 0;  // kept, and received in all
    bool overflow = false;
    long long first = 0, last = 0;
    rusage setup{};
    ::getrusage(RUSAGE_SELF, &setup);
    std::printf("ready\n");
    std::fflush(stdout);

    for (;;) {
        char* at = buf.data() + total;
        size_t room = buf.size() - total;
        if (room == 0) {  // kept no more; only counted
            overflow = true;
            at = buf.data() + buf.size() - (1u << 16);
            room = 1u << 16;
        }
        const ssize_t n = ::read(0, at, room);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (first == 0) first = now_ns();
        received += static_cast<size_t>(n);
        if (!overflow) total += static_cast<size_t>(n);
        if (last == 0 && !overflow && total >= want.size()) {
            const size_t from = total - static_cast<size_t>(n) >= mark ? total - static_cast<size_t>(n) - mark : 0;
            if (::memmem(buf.data() + from, total - from, tail, mark) != nullptr) {
                last = now_ns();
                if (!answer.empty()) (void)::send(0, answer.data(), answer.size(), MSG_NOSIGNAL);
            }
        }
    }
    const long long eof = now_ns();
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    const bool contains = !overflow && ::memmem(buf.data(), total, want.data(), want.size()) != nullptr;
    const bool exact = contains && total == want.size();
    std::printf("bytes=%zu first_ns=%lld last_ns=%lld eof_ns=%lld contains=%d exact=%d user_us=%ld sys_us=%ld\n",
                received, first, last, eof, contains ? 1 : 0, exact ? 1 : 0,
                micros(ru.ru_utime) - micros(setup.ru_utime), micros(ru.ru_stime) - micros(setup.ru_stime));
    return last != 0 && contains ? 0 : 1;
}
