// The sysop console's door side on real Unix sockets: the socket file, who
// may attach, what watchers see (read back through a small terminal model
// and compared cell for cell with the local screen), whose keys count, and
// that a slow or hostile watcher never holds up the call.
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kit/platform/sysop_console.h"
#include "tests/support/doubles.h"
#include "tests/sysop/watcher.h"

using namespace porticora;
using porticora::sysop_test::connect_unix;
using porticora::sysop_test::Watcher;

namespace {

// The host's wait loop in miniature: before_wait, then one poll, then the
// ready sources.
class LoopRegistry : public PollRegistry {
public:
    std::vector<PollSource*> sources;
    void add(PollSource* s) override { sources.push_back(s); }
    void remove(PollSource* s) override {
        sources.erase(std::remove(sources.begin(), sources.end(), s), sources.end());
    }
    void pump(int timeout_ms = 20) {
        for (PollSource* s : std::vector<PollSource*>(sources)) s->before_wait();
        std::vector<pollfd> fds;
        const std::vector<PollSource*> polled = sources;
        for (PollSource* s : polled) fds.push_back({s->poll_fd(), s->poll_events(), 0});
        if (::poll(fds.data(), fds.size(), timeout_ms) <= 0) return;
        for (size_t i = 0; i < fds.size(); ++i)
            if (fds[i].revents && std::find(sources.begin(), sources.end(), polled[i]) != sources.end())
                polled[i]->on_ready(fds[i].revents);
    }
};

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/sysop-console-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        path = dir + "/door.sock";
        screen.window(1, 1, 80, 23);
    }
    void TearDown() override {
        console.close();
        std::system(("rm -rf " + dir).c_str());
    }
    // A few rounds of the loop, reading what each watcher got.
    void settle(std::initializer_list<Watcher*> ws, int rounds = 5) {
        for (int i = 0; i < rounds; ++i) {
            registry.pump(5);
            for (Watcher* w : ws) w->read();
        }
    }
    // A screen like the door's: text in colours, the status rows below.
    void draw_door_screen() {
        screen.textattr(0x0E);
        screen.cputs("Select Command (60 mins) \x10 ");
        screen.poke(1, 24, Cell{'J', 0x70});
        for (int x = 2; x <= 80; ++x) screen.poke(x, 24, Cell{' ', 0x70});
        screen.poke(57, 25, Cell{'[', 0xF0});
        screen.poke(58, 25, Cell{0xB0, 0x1F});
    }

    std::string dir, path;
    TextConsole screen;
    LoopRegistry registry;
    std::vector<uint16_t> keys;
    SysopConsole console{screen, registry, [this](uint16_t k) { keys.push_back(k); }};
};

TEST_F(ConsoleTest, SocketIsOwnerOnlyAndGoneAfterwards) {
    ASSERT_EQ(console.listen(path), SysopConsole::ListenResult::Listening);
    struct stat st;
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    console.close();
    EXPECT_NE(::lstat(path.c_str(), &st), 0);
}

// Another user who can write the socket's directory swaps the socket for a
// link the moment it appears (inotify times it); nothing the door does to
// the path afterwards may reach the file the link names.
TEST_F(ConsoleTest, SocketPathSwappedForALinkIsNeverFollowed) {
    const std::string victim = dir + "/victim";
    ASSERT_EQ(std::system(("echo secret > " + victim + " && chmod 0644 " + victim).c_str()), 0);
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, dir.c_str(), IN_CREATE), 0);
    std::atomic<bool> done{false};
    std::thread swapper([&] {
        alignas(inotify_event) char buf[4096];
        const std::string link = dir + "/planted";
        while (!done) {
            pollfd p{watch, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const ssize_t n = ::read(watch, buf, sizeof buf);
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                if (e->len && std::strcmp(e->name, "door.sock") == 0) {
                    (void)::symlink(victim.c_str(), link.c_str());
                    (void)::rename(link.c_str(), path.c_str());
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
    });
    struct stat st {};
    for (int i = 0; i < 200; ++i) {
        console.listen(path);
        console.close();
        ::unlink(path.c_str());
        ASSERT_EQ(::stat(victim.c_str(), &st), 0);
        if ((st.st_mode & 0777) != 0644) break;
    }
    done = true;
    swapper.join();
    ::close(watch);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(st.st_size, 7);
}

TEST_F(ConsoleTest, StaleSocketIsReplacedLiveOneAndOtherFilesAreNot) {
    // A socket file left by a door that died: bound, then gone without a word.
    {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_EQ(::listen(fd, 1), 0);
        ::close(fd);
    }
    EXPECT_EQ(console.listen(path), SysopConsole::ListenResult::Listening);

    // A second door on the same path leaves the live console alone.
    LoopRegistry r2;
    SysopConsole second(screen, r2, nullptr);
    EXPECT_EQ(second.listen(path), SysopConsole::ListenResult::InUse);
    second.close();
    Watcher w(path);
    EXPECT_GE(w.fd, 0);
    settle({&w});
    EXPECT_EQ(w.term.role, 1);

    // Whatever else has the name is not ours to remove.
    const std::string file = dir + "/notes.txt";
    ASSERT_EQ(std::system(("echo keep > " + file).c_str()), 0);
    EXPECT_EQ(second.listen(file), SysopConsole::ListenResult::NotASocket);
    second.close();
    struct stat st;
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 5);
}

TEST_F(ConsoleTest, WatcherSeesTheLocalScreenCellForCell) {
    draw_door_screen();
    ASSERT_EQ(console.listen(path), SysopConsole::ListenResult::Listening);
    Watcher w(path);
    settle({&w});
    EXPECT_EQ(console.watchers(), 1u);
    EXPECT_EQ(w.term.role, 1);
    EXPECT_EQ(w.term.differences(screen), "");

    // Later changes arrive as differences: text, a scroll, a bell, the cursor.
    for (int i = 0; i < 30; ++i) screen.cputs("Your vote has been counted.\n\r");
    screen.textattr(0x8C);
    screen.cputs("blink\a");
    settle({&w});
    EXPECT_EQ(w.term.differences(screen), "");
    EXPECT_EQ(w.term.bells, 1);

    // A garbled terminal asks for everything again.
    w.term.cells.fill({});
    w.send(sysop_wire::encode(sysop_wire::kFullScreen, ""));
    settle({&w});
    EXPECT_EQ(w.term.differences(screen), "");
}

TEST_F(ConsoleTest, OneSysopTypesAtATime) {
    ASSERT_EQ(console.listen(path), SysopConsole::ListenResult::Listening);
    Watcher first(path);
    settle({&first});
    Watcher second(path);
    settle({&first, &second});
    EXPECT_EQ(first.term.role, 1);
    EXPECT_EQ(second.term.role, 0);

    first.key(0x2E00);
    second.key(0x2300);  // a watcher's Alt-H does nothing
    settle({&first, &second});
    EXPECT_EQ(keys, std::vector<uint16_t>{0x2E00});

    second.send(sysop_wire::encode(sysop_wire::kTake, ""));
    settle({&first, &second});
    EXPECT_EQ(first.term.role, 0);
    EXPECT_EQ(second.term.role, 1);
    second.key(0x011B);
    first.key('x');
    settle({&first, &second});
    EXPECT_EQ(keys, (std::vector<uint16_t>{0x2E00, 0x011B}));

    // The typist detaches: the keyboard passes to the one still watching.
    second.hang_up();
    settle({&first});
    EXPECT_EQ(console.watchers(), 1u);
    EXPECT_EQ(first.term.role, 1);
    first.key('y');
    settle({&first});
    EXPECT_EQ(keys.back(), 'y');
}

TEST_F(ConsoleTest, KeysSentDuringTheShellAreThrownAway) {
    ASSERT_EQ(console.listen(path), SysopConsole::ListenResult::Listening);
    Watcher w(path);
    settle({&w});
    w.key('a');
    w.key('b');
    ::usleep(20000);
    console.discard_keys();
    w.key('c');
    settle({&w});
    EXPECT_EQ(keys, std::vector<uint16_t>{'c'});
}

TEST_F(ConsoleTest, SlowWatcherNeverHoldsUpTheDoor) {
    ASSERT_EQ(console.listen(path), SysopConsole::ListenResult::Listening);
    Watcher slow(path);
    // A thousand full-screen changes while the watcher reads nothing: every
    // round returns at once, and the backlog stays within one difference.
    for (int i = 0; i < 1000; ++i) {
        screen.textattr(static_cast<uint8_t>(i));
        for (int y = 0; y < 23; ++y) screen.cputs(std::string(79, static_cast<char>('A' + i % 26)) + "\n\r");
        registry.pump(0);
    }
    // Once it reads again it catches up with the screen as it is now.
    for (int i = 0; i < 50 && !slow.term.differences(screen).empty(); ++i) settle({&slow}, 1);
    EXPECT_EQ(slow.term.differences(screen), "");
}

TEST_F(ConsoleTest, HostileBytesFromAWatcherHarmNothing) {
    ASSERT_EQ(console.listen(path), SysopConsole::ListenResult::Listening);
    Watcher good(path);
    settle({&good});
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
        Watcher bad(path);
        std::string junk(4096, '\0');
        // Anything but a request for the keyboard, which would be fair use.
        for (char& c : junk) c = static_cast<char>(rng());
        std::replace(junk.begin(), junk.end(), char(sysop_wire::kTake), 'x');
        if (round % 2) {
            junk[0] = sysop_wire::kKey;  // and claims a huge key message
            junk[1] = '\xff';
            junk[2] = '\xff';
        }
        bad.send(junk);
        settle({&good, &bad}, 2);
    }
    screen.cputs("still here");
    settle({&good});
    EXPECT_EQ(good.term.differences(screen), "");
    EXPECT_EQ(good.term.role, 1);
    // Only the typist's keys ever count.
    EXPECT_TRUE(keys.empty());
}

TEST_F(ConsoleTest, ForeignUserIsTurnedAway) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    ASSERT_EQ(console.listen(path), SysopConsole::ListenResult::Listening);
    // Even with the file opened up, the peer's uid decides.
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setuid(65534) != 0) _exit(10);
        const int fd = connect_unix(path);
        if (fd < 0) _exit(11);
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) _exit(12);
        char b;
        _exit(::read(fd, &b, 1) == 0 ? 0 : 13);  // closed at once, nothing sent
    }
    int status = 0;
    for (int i = 0; i < 500 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) registry.pump(10);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(console.watchers(), 0u);
}

TEST(SysopWire, MessagesSplitAnywhere) {
    const std::string big(70000, 'x');
    const std::string bytes = sysop_wire::encode_key(0x2E00) + sysop_wire::encode(sysop_wire::kScreen, big) +
                              sysop_wire::encode(sysop_wire::kRole, "\x01");
    for (size_t step : {size_t(1), size_t(7), bytes.size()}) {
        sysop_wire::Decoder d;
        std::vector<sysop_wire::Message> got;
        for (size_t at = 0; at < bytes.size(); at += step) {
            d.feed(bytes.data() + at, std::min(step, bytes.size() - at));
            while (auto m = d.next()) got.push_back(*m);
        }
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[0].type, sysop_wire::kKey);
        EXPECT_EQ(got[0].payload, std::string("\x00\x2e", 2));
        EXPECT_EQ(got[1].payload.size(), sysop_wire::kMaxPayload);  // cut to what a message holds
        EXPECT_EQ(got[2].payload, "\x01");
    }
}

}  // namespace
