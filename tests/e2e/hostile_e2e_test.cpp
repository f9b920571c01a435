// The door in a node directory that other users can write, and with a BBS or
// caller that hands it the wrong things: FIFOs where files belong, handles
// that are no line, a flood of telnet requests, a local call nobody sees.
// Each ends in a clear outcome within seconds, never a hang or a runaway.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include "tests/support/e2e.h"

using namespace porticora::e2e;

namespace {

const std::string kMenuEnd = "mins)\n\r";
const std::string kFossil = "Critical Error [Porticora]: Fossil driver not installed.\n";

using Clock = std::chrono::steady_clock;

long ms_since(Clock::time_point t) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

bool is_fifo(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// A peak of the door's memory, in KiB, from /proc.
long peak_kib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

TEST(SharedDirectory, FifoAsTheMenuScreenIsPassedOver) {
    Door door;
    door.write_file("DORINFO1.DEF", dorinfo1({}));
    ASSERT_EQ(::mkfifo((door.dir() + "/QUORIX.ANS").c_str(), 0666), 0);
    door.start({"."}, {{"PORTICORA_LOG", door.dir() + "/door.log"}});
    const auto started = Clock::now();
    door.read_until(kMenuEnd, 3000);  // the built-in menu
    EXPECT_LT(ms_since(started), 3000);
    door.send("Q");
    EXPECT_EQ(door.wait_exit(), 10);
    const std::string log = door.read_file("door.log").value_or("");
    EXPECT_NE(log.find("display file refused: QUORIX.ANS: a FIFO, not a regular file"), std::string::npos) << log;
}

TEST(SharedDirectory, FifoAsTheDataFileIsNeitherWaitedOnNorSavedOver) {
    Door door;
    door.write_file("DORINFO1.DEF", dorinfo1({}));
    ASSERT_EQ(::mkfifo((door.dir() + "/quorix.bbs").c_str(), 0666), 0);
    door.start({"."}, {{"PORTICORA_LOG", door.dir() + "/door.log"}});
    door.read_until(kMenuEnd, 3000);
    door.send("Q");
    EXPECT_EQ(door.wait_exit(3000), 10);
    EXPECT_TRUE(is_fifo(door.dir() + "/quorix.bbs"));
    EXPECT_FALSE(is_fifo(door.dir() + "/quorix.bbs.lck"));
    struct stat st {};
    EXPECT_NE(::lstat((door.dir() + "/quorix.bbs.lck").c_str(), &st), 0) << "no lock beside a FIFO";
    const std::string log = door.read_file("door.log").value_or("");
    EXPECT_NE(log.find("data file refused: quorix.bbs: a FIFO, not a regular file"), std::string::npos) << log;
}

TEST(SharedDirectory, FifoOrLinkAsTheDropFileIsAStartUpFailure) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> plant;
        std::string reason;
    } cases[] = {
        {"fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0666), 0); },
         "./DORINFO1.DEF: a FIFO, not a regular file"},
        {"link",
         [](const std::string& p) {
             std::ofstream(p + ".real") << dorinfo1({});
             ASSERT_EQ(::symlink((p + ".real").c_str(), p.c_str()), 0);
         },
         "./DORINFO1.DEF: a symbolic link, not followed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Door door;
        c.plant(door.dir() + "/DORINFO1.DEF");
        door.start({"."});
        EXPECT_EQ(door.wait_exit(3000), 0);
        EXPECT_EQ(door.output(),
                  "Critical Error [Porticora]: Invalid door caller information file\n" + c.reason + "\n\n");
        EXPECT_EQ(door.received(), "");
    }
}

// Runs the door with a DOOR32.SYS naming descriptor 5, which is what
// make_fd leaves there; the door's standard output and errorlevel.
std::pair<int, std::string> run_with_handle(const std::function<int()>& make_fd) {
    Door scratch;  // only its directory
    std::ofstream(scratch.dir() + "/DOOR32.SYS")
        << "2\r\n5\r\n115200\r\nSome BBS 1.0\r\n7\r\nJohn Smith\r\nJohnny\r\n50\r\n60\r\n1\r\n1\r\n";
    int out[2];
    if (::pipe(out) != 0) return {-1, ""};
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Standard output first: the pipe may have got descriptor 5 itself.
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        if (::chdir(scratch.dir().c_str()) != 0) ::_exit(99);
        const int fd = make_fd();
        if (fd < 0 || ::dup2(fd, 5) < 0) ::_exit(99);
        ::unsetenv("PORTICORA_LINE");
        ::unsetenv("PORTICORA_SYSOP_SOCKET");
        ::setenv("PORTICORA_LOCAL", "off", 1);
        ::execl(quorix_binary(), quorix_binary(), ".", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buf[4096];
    const auto started = Clock::now();
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) != 0;) {
        if (n > 0) text.append(buf, static_cast<size_t>(n));
        if (n < 0 && errno != EINTR) break;
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_LT(ms_since(started), 5000);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status), text};
}

TEST(Door32Handle, WhatIsNoLineIsAStartUpFailureWithItsReason) {
    struct Case {
        const char* name;
        std::function<int()> make_fd;
        const char* reason;
    } cases[] = {
        {"regular file",
         [] {
             std::ofstream("keys") << "QQQQ";
             return ::open("keys", O_RDWR);
         },
         "fd:5: a regular file, not a connection"},
        {"/dev/null", [] { return ::open("/dev/null", O_RDWR); }, "fd:5: a device that is no terminal"},
        {"udp socket", [] { return ::socket(AF_INET, SOCK_DGRAM, 0); },
         "fd:5: a socket that is no stream (a datagram socket)"},
        {"listening socket",
         [] {
             const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
             return ::listen(fd, 1) == 0 ? fd : -1;
         },
         "fd:5: a listening socket, not a connection"},
        {"unconnected socket", [] { return ::socket(AF_INET, SOCK_STREAM, 0); }, "fd:5: a socket with no peer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [errorlevel, output] = run_with_handle(c.make_fd);
        EXPECT_EQ(errorlevel, 0);
        EXPECT_EQ(output, kFossil + c.reason + "\n\n");
    }
}

TEST(TelnetFlood, RequestsFromACallerWhoNeverReadsKeepTheDoorSmall) {
    Door door;
    door.write_file("DORINFO1.DEF", dorinfo1({}));
    // Over TCP, whose buffers grow to megabytes: all of it arrives in one read.
    const int port = free_port();
    // Under AddressSanitizer freed memory is held back for a while: without
    // that, the peak measures what the door holds, as in a normal build.
    const char* asan = std::getenv("ASAN_OPTIONS");
    door.start({"."}, {{"PORTICORA_LINE", "listen:127.0.0.1:" + std::to_string(port)},
                       {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":quarantine_size_mb=0"}});
    ASSERT_TRUE(door.connect_tcp(port));
    door.read_until(kMenuEnd);
    const long before = peak_kib(door.pid());
    ASSERT_GT(before, 0);
    // IAC DO for options the door refuses: each asks for an answer. The
    // caller writes for a while and reads nothing.
    std::string chunk;
    for (int i = 0; i < 65536; ++i) chunk += std::string{'\xFF', '\xFD', static_cast<char>(5 + i % 200)};
    const int fd = door.caller_fd();
    const auto started = Clock::now();
    size_t sent = 0;
    while (ms_since(started) < 4000 && sent < (32u << 20)) {
        const ssize_t n = ::send(fd, chunk.data(), chunk.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0)
            sent += static_cast<size_t>(n);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const long after = peak_kib(door.pid());
    EXPECT_LT(after - before, 8 * 1024) << "sent " << sent << " bytes";
    door.signal(SIGTERM);
    EXPECT_EQ(door.wait_exit(), 1);
}

TEST(LocalCall, WithNoScreenAndNoConsoleIsAStartUpFailure) {
    Door door;
    DorinfoCaller local;
    local.rate = 0;
    door.write_file("DORINFO1.DEF", dorinfo1(local));
    door.start({"."}, {{"PORTICORA_LINE", ""}});  // a named line would carry the call
    EXPECT_EQ(door.wait_exit(3000), 0);
    EXPECT_EQ(door.output(),
              "Critical Error [Porticora]: No local screen for a local call.\n"
              "local mode needs a terminal on standard input and output (and PORTICORA_LOCAL not off) or a sysop "
              "console (PORTICORA_SYSOP_SOCKET)\n\n");
}

}  // namespace
