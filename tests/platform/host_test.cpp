// The host: waits that end on input and on the tick, termination signals,
// the sysop's shell, start-up reports and the program's end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>

#include "kit/platform/process_signals.h"
#include "kit/platform/real_host.h"
#include "tests/platform/platform_test_util.h"

namespace porticora {
namespace {

using testing::Fd;

// The real services without a terminal, on a socket pair, with a fast clock.
struct Rig {
    // Builds the real clock, view, keyboard, line and host. The members are declared in the order
    // each is needed, so console exists before view and view before keyboard. With no target
    // given, the door end of a fresh socket pair is named as "fd:N" so the line takes over that
    // descriptor, while the test keeps the other end as the far side. Passing a target such as
    // "stdio" skips the pair and leaves door and caller empty.
    explicit Rig(double rate, std::optional<std::string> line_target = std::nullopt)
        : clock(rate), view(console, ViewSettings{false, 0, 1, 25}), keyboard(&view) {
        if (!line_target) {
            testing::socket_pair(door, caller, SOCK_STREAM);
            line_target = "fd:" + std::to_string(door.get());
        }
        line = std::make_unique<RealLine>(LineSettings{line_target, std::nullopt});
        host = std::make_unique<RealHost>(clock, *line, view, keyboard);
    }
    // door is the descriptor the line works on; caller is the test's end of the pair, and
    // resetting it stands for a hang-up.
    Fd door, caller;
    TextConsole console;
    RealClock clock;
    ConsoleView view;
    TerminalKeyboard keyboard;
    // Held by pointer because both are made in the constructor body, once the target is known;
    // members go in reverse order, so host is destroyed before the line it refers to.
    std::unique_ptr<RealLine> line;
    std::unique_ptr<RealHost> host;
};

TEST(HostWait, EndsAtOnceWhenTheCallerTypes) {
    Rig rig(100);  // 1000 ticks are 0.55 s here
    ASSERT_TRUE(rig.line->open(0, -1));
    testing::write_all(rig.caller.get(), "x");
    const uint64_t before = rig.clock.ticks64();
    rig.host->wait(1000, true);
    // Under half of the 1000 ticks asked for: a wait that ignored the pending byte would run all
    // 1000 and fail here.
    EXPECT_LT(rig.clock.ticks64() - before, 500u);
    EXPECT_TRUE(rig.line->status().data_ready);
}

TEST(HostWait, EndsWhenTheTickIsDue) {
    Rig rig(1000);
    ASSERT_TRUE(rig.line->open(0, -1));
    const uint64_t before = rig.clock.ticks64();
    rig.host->wait(5, true);
    EXPECT_GE(rig.clock.ticks64(), before + 5);
    rig.host->wait(0, true);  // "until the next tick", never a spin
    // Five ticks from the first wait plus at least one from wait(0) gives before + 6.
    EXPECT_GE(rig.clock.ticks64(), before + 6);
}

TEST(HostWait, WithoutWakeOnInputSleepsThroughInput) {
    Rig rig(1000);
    ASSERT_TRUE(rig.line->open(0, -1));
    testing::write_all(rig.caller.get(), "x");
    const uint64_t before = rig.clock.ticks64();
    // With the second argument false, the byte already waiting does not end the wait, so all 20
    // ticks must pass.
    rig.host->wait(20, false);
    EXPECT_GE(rig.clock.ticks64(), before + 20);
}

TEST(HostWait, FlushesTheLineFirst) {
    Rig rig(1000);
    ASSERT_TRUE(rig.line->open(0, -1));
    for (char c : std::string("menu")) rig.line->put(static_cast<uint8_t>(c));
    // put only fills the line's buffer: nothing reaches the caller until something flushes it.
    EXPECT_EQ(testing::read_now(rig.caller.get()), "");
    // Even a one-tick wait must hand the buffered menu to the caller, so the door's output is out
    // before it sleeps.
    rig.host->wait(1, true);
    EXPECT_EQ(testing::read_now(rig.caller.get()), "menu");
}

TEST(HostWait, InjectedKeyEndsIt) {
    Rig rig(100);
    // No line is opened here: a key injected into the keyboard alone is enough to end the wait.
    rig.keyboard.inject(0x2300);
    const uint64_t before = rig.clock.ticks64();
    rig.host->wait(1000, true);
    EXPECT_LT(rig.clock.ticks64() - before, 500u);
    // The wait only notices the key; it stays queued for read_key, which takes it exactly once.
    ASSERT_TRUE(rig.keyboard.key_waiting());
    EXPECT_EQ(rig.keyboard.read_key(), 0x2300);
    EXPECT_FALSE(rig.keyboard.key_waiting());
}

TEST(HostWait, HungUpCallerDoesNotMakeItSpin) {
    Rig rig(1000);
    ASSERT_TRUE(rig.line->open(0, -1));
    // Closing the test's end makes the door's socket report end of file.
    rig.caller.reset();
    rig.host->wait(5, true);  // ends early: the hang-up is news
    const uint64_t before = rig.clock.ticks64();
    rig.host->wait(5, true);  // then it is not, and the wait sleeps its time
    EXPECT_GE(rig.clock.ticks64(), before + 5);
}

// After a wait has read what came, the kernel's looks read nothing more for
// a moment; what arrives meanwhile is the next wait's at once, and a caller
// who sends and hangs up in one go is heard on both counts.
TEST(HostWait, BytesAfterAWaitAndAHangUpWithBytesAreBothHeard) {
    Rig rig(100);
    ASSERT_TRUE(rig.line->open(0, -1));
    testing::write_all(rig.caller.get(), "x");
    rig.host->wait(1000, true);
    // The first byte wakes the wait and is read through the line's status and get, leaving the
    // line empty for the second round.
    ASSERT_TRUE(rig.line->status().data_ready);
    EXPECT_EQ(rig.line->get(), 'x');
    testing::write_all(rig.caller.get(), "y");
    uint64_t before = rig.clock.ticks64();
    rig.host->wait(1000, true);
    EXPECT_LT(rig.clock.ticks64() - before, 500u);
    ASSERT_TRUE(rig.line->status().data_ready);
    EXPECT_EQ(rig.line->get(), 'y');

    // Data and hang-up together: the wait must still end quickly, and all three bytes must be
    // readable even though carrier is already gone.
    testing::write_all(rig.caller.get(), "bye");
    rig.caller.reset();
    before = rig.clock.ticks64();
    rig.host->wait(1000, true);
    EXPECT_LT(rig.clock.ticks64() - before, 500u);
    std::string got;
    while (rig.line->status().data_ready) got.push_back(static_cast<char>(rig.line->get()));
    EXPECT_EQ(got, "bye");
    EXPECT_FALSE(rig.line->status().carrier);
    EXPECT_FALSE(rig.host->someone_watches());  // no view here and no sysop console
}

// A poll source over a pipe. Every readiness report is counted, and a byte read from the pipe is
// injected as a key with 0x1E in the high byte and the byte below it, so 'a' (0x61) becomes
// 0x1E61.
struct PipeSource : PollSource {
    Fd r, w;
    TerminalKeyboard* keyboard = nullptr;
    int ready = 0, before = 0;
    PipeSource() { testing::make_pipe(r, w); }
    int poll_fd() const override { return r.get(); }
    void on_ready(short revents) override {
        ++ready;
        if (revents & POLLIN) {
            char c;
            if (::read(r.get(), &c, 1) == 1) keyboard->inject(static_cast<uint16_t>(0x1E00 | c));
        }
    }
    // Counts the host's calls made before a wait; one wait should give exactly one call.
    void before_wait() override { ++before; }
};

TEST(HostWait, WatchesRegisteredSources) {
    Rig rig(100);
    PipeSource source;
    source.keyboard = &rig.keyboard;
    rig.host->add_poll_source(&source);
    testing::write_all(source.w.get(), "a");
    const uint64_t before = rig.clock.ticks64();
    rig.host->wait(1000, true);
    EXPECT_LT(rig.clock.ticks64() - before, 500u);
    // One wait gives one before_wait call and one readiness report.
    EXPECT_EQ(source.before, 1);
    EXPECT_EQ(source.ready, 1);
    EXPECT_EQ(rig.keyboard.read_key(), 0x1E61);
    // Once removed, the source is no longer polled: "b" sits unread in the pipe and on_ready stays
    // at one.
    rig.host->remove_poll_source(&source);
    testing::write_all(source.w.get(), "b");
    rig.host->wait(2, true);
    EXPECT_EQ(source.ready, 1);
}

// Signals change the whole process: each case runs in a child of its own.
TEST(HostSignals, TerminationEndsTheWaitAndIsReported) {
    // The child exits 0 only if termination was not yet reported before the wait, the wait ended
    // within 500 of its 1000 ticks, and termination is reported after it; any other outcome gives
    // 1.
    EXPECT_EXIT(
        {
            signals_install();
            Rig rig(100);
            raise(SIGTERM);  // blocked: held until the wait
            const bool early = rig.host->termination_requested();
            const uint64_t before = rig.clock.ticks64();
            rig.host->wait(1000, true);
            const bool quick = rig.clock.ticks64() - before < 500;
            std::_Exit(!early && quick && rig.host->termination_requested() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(HostSignals, HangUpSignalCountsAsTermination) {
    // SIGHUP is raised like SIGTERM above and must set the same termination flag once the wait has
    // run.
    EXPECT_EXIT(
        {
            signals_install();
            Rig rig(100);
            raise(SIGHUP);
            rig.host->wait(1000, true);
            std::_Exit(rig.host->termination_requested() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(HostSignals, TerminationFreesAPutStuckOnAStalledCaller) {
    // Exit 2 marks a line that would not open, kept apart from 1, a termination that went
    // unreported. The 4 << 20 puts are 4 MiB with nobody reading the caller end, so the pending
    // SIGTERM must let the puts and the flush return for the child to reach _Exit at all.
    EXPECT_EXIT(
        {
            signals_install();
            Rig rig(100);
            if (!rig.line->open(0, -1)) std::_Exit(2);
            raise(SIGTERM);
            // Nobody reads: without the signal this would block for ever.
            for (int i = 0; i < 4 << 20; ++i) rig.line->put('x');
            rig.line->flush();
            std::_Exit(rig.host->termination_requested() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(HostSignals, BrokenPipeIsIgnored) {
    // With SIGPIPE ignored, writing to a pipe whose read end is closed fails with EPIPE instead of
    // ending the child.
    EXPECT_EXIT(
        {
            signals_install();
            Fd r;
            Fd w;
            testing::make_pipe(r, w);
            r.reset();
            const ssize_t n = ::write(w.get(), "x", 1);
            std::_Exit(n < 0 && errno == EPIPE ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Set once at start-up (the view's library would otherwise set it around
// every redraw); a child program gets the default back.
TEST(HostSignals, StopIsIgnoredAndGivenBackToChildren) {
    // sigaction with a null new action only reads the current handler: SIG_IGN is expected after
    // signals_install and SIG_DFL after signals_reset_for_child.
    EXPECT_EXIT(
        {
            signals_install();
            struct sigaction now {};
            sigaction(SIGTSTP, nullptr, &now);
            const bool ignored = now.sa_handler == SIG_IGN;
            signals_reset_for_child();
            sigaction(SIGTSTP, nullptr, &now);
            std::_Exit(ignored && now.sa_handler == SIG_DFL ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(HostShellProgram, ComspecThenShellThenBinSh) {
    // COMSPEC wins when it is set and non-empty, SHELL comes next, and an empty value counts as
    // unset; with neither, /bin/sh is used.
    EXPECT_EQ(host_shell_program("/bin/dash", "/bin/bash"), "/bin/dash");
    EXPECT_EQ(host_shell_program(nullptr, "/bin/bash"), "/bin/bash");
    EXPECT_EQ(host_shell_program("", "/bin/bash"), "/bin/bash");
    EXPECT_EQ(host_shell_program(nullptr, nullptr), "/bin/sh");
    EXPECT_EQ(host_shell_program("", ""), "/bin/sh");
}

// Runs f with the environment variables set (nullptr: unset), then puts them back.
template <typename F>
void with_env(std::initializer_list<std::pair<const char*, const char*>> vars, F f) {
    // Old values are kept as optionals, so a variable that was unset is unset again afterwards
    // rather than set to an empty string.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    for (auto [name, value] : vars) {
        const char* old = std::getenv(name);
        saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    f();
    for (auto& [name, value] : saved) {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
}

// Each test runs inside a fresh scratch directory, so scripts that write a relative "marker" put
// it there; TearDown returns to the directory the test started in.
class HostShell : public ::testing::Test {
protected:
    void SetUp() override {
        char buf[PATH_MAX];
        ASSERT_TRUE(getcwd(buf, sizeof buf));
        old_cwd_ = buf;
        ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    }
    void TearDown() override { ASSERT_EQ(chdir(old_cwd_.c_str()), 0); }
    std::string cwd() {
        char buf[PATH_MAX];
        // An empty string on failure, which never equals the scratch path, so a failed getcwd
        // fails the comparison instead of passing it.
        return getcwd(buf, sizeof buf) ? buf : "";
    }
    testing::ScratchDir dir_;
    std::string old_cwd_;
};

TEST_F(HostShell, RunsComspecAsOneProgramInTheDoorsDirectory) {
    // The script's name holds a space, so it only runs if COMSPEC is taken as one program path
    // rather than split into words. SHELL is /bin/false, so the marker proves that COMSPEC was the
    // one chosen.
    const std::string script = dir_.write("sysop shell", "#!/bin/sh\necho ran > marker\ncd /\n", 0755);
    Rig rig(1000);
    with_env({{"COMSPEC", script.c_str()}, {"SHELL", "/bin/false"}}, [&] { rig.host->run_shell(); });
    EXPECT_EQ(testing::read_file(dir_.path() + "/marker"), "ran\n");
    // The script's "cd /" happens in its own process; the door must still be in the scratch
    // directory.
    EXPECT_EQ(cwd(), dir_.path());
}

TEST_F(HostShell, FallsBackToShell) {
    const std::string script = dir_.write("sh", "#!/bin/sh\necho shell > marker\n", 0755);
    Rig rig(1000);
    // With COMSPEC unset, SHELL alone names the program.
    with_env({{"COMSPEC", nullptr}, {"SHELL", script.c_str()}}, [&] { rig.host->run_shell(); });
    EXPECT_EQ(testing::read_file(dir_.path() + "/marker"), "shell\n");
}

TEST_F(HostShell, ValueIsNeverACommandLine) {
    Rig rig(1000);
    // Each value would create "injected" if split into a command and its arguments; taken as a
    // single path it names no program, and the run must fail without creating the file or moving
    // the door.
    with_env({{"COMSPEC", "/bin/touch injected"}}, [&] { rig.host->run_shell(); });
    with_env({{"COMSPEC", "/bin/sh -c 'touch injected'"}}, [&] { rig.host->run_shell(); });
    with_env({{"COMSPEC", "/nonexistent/command"}}, [&] { rig.host->run_shell(); });
    EXPECT_FALSE(testing::file_exists(dir_.path() + "/injected"));
    EXPECT_EQ(cwd(), dir_.path());
}

TEST_F(HostShell, NeverGivesTheCallerOnTheStandardStreamsAShell) {
    const std::string script =
        dir_.write("probe", "#!/bin/sh\necho leaked\nread line; echo \"got:$line\" > marker\n", 0755);
    Fd in_r, in_w, out_r, out_w;
    testing::make_pipe(in_r, in_w);
    testing::make_pipe(out_r, out_w);
    std::string caller_got_keys;
    {
        // Standard input and output point at pipes for this block, so the "stdio" line's caller
        // writes into in_w and reads from out_r.
        testing::StdStreams swap(in_r.get(), out_w.get());
        Rig rig(1000, "stdio");
        if (rig.line->open(0, -1)) {
            // The caller's keystroke is already waiting when the shell starts, so a shell reading
            // the real standard input would take it.
            testing::write_all(in_w.get(), "caller\n");
            with_env({{"COMSPEC", script.c_str()}}, [&] { rig.host->run_shell(); });
            while (rig.line->status().data_ready) caller_got_keys.push_back(static_cast<char>(rig.line->get()));
            rig.line->release();
        }
    }
    EXPECT_EQ(testing::read_file(dir_.path() + "/marker"), "got:\n");  // the shell read /dev/null
    EXPECT_EQ(testing::read_now(out_r.get()), "");                     // and wrote nothing to the caller
    EXPECT_EQ(caller_got_keys, "caller\n");                            // whose keys stay the door's
}

TEST(HostReport, WritesToStandardOutput) {
    Fd r, w;
    testing::make_pipe(r, w);
    Rig rig(1000);
    {
        // Standard output points at the pipe for this block only, so what report wrote can be read
        // back afterwards.
        testing::StdStreams swap(0, w.get());
        rig.host->report("Critical Error [Porticora]: Fossil driver not installed.\n");
    }
    EXPECT_EQ(testing::read_now(r.get()), "Critical Error [Porticora]: Fossil driver not installed.\n");
}

TEST(HostReport, NeverOntoTheCallersStandardStreams) {
    Fd r, w;
    testing::make_pipe(r, w);
    // Here the line is on the standard streams, so standard output belongs to the caller, and
    // report must put nothing there.
    Rig rig(1000, "stdio");
    {
        testing::StdStreams swap(0, w.get());
        rig.host->report("Critical Error [Porticora]: Door caller information file missing.\n");
    }
    EXPECT_EQ(testing::read_now(r.get()), "");
}

TEST(HostEnd, FlushesTheLineAndExitsWithTheLowByte) {
    Rig rig(1000);
    ASSERT_TRUE(rig.line->open(0, -1));
    // 0x10C has low byte 0x0C, which is 12, the status the child must exit with.
    EXPECT_EXIT(
        {
            for (char c : std::string("bye")) rig.line->put(static_cast<uint8_t>(c));
            rig.host->end(0x10C);
        },
        ::testing::ExitedWithCode(12), "");
    // The socket pair was made before EXPECT_EXIT forks, so the bytes the child flushed before
    // exiting reach the parent's caller end.
    EXPECT_EQ(testing::read_now(rig.caller.get()), "bye");
}

TEST(HostDescriptors, SocketsAndOtherDescriptors) {
    Fd a, b, r, w;
    testing::socket_pair(a, b, SOCK_STREAM);
    testing::make_pipe(r, w);
    Rig rig(1000);
    EXPECT_TRUE(rig.host->is_open_socket(a.get()));
    EXPECT_TRUE(rig.host->is_open_descriptor(a.get()));
    EXPECT_FALSE(rig.host->is_open_socket(r.get()));
    EXPECT_TRUE(rig.host->is_open_descriptor(r.get()));
    // release gives up ownership, so the number can be closed by hand and then asked about as a
    // descriptor that is no longer open.
    const int closed = r.release();
    ::close(closed);
    EXPECT_FALSE(rig.host->is_open_descriptor(closed));
    EXPECT_FALSE(rig.host->is_open_socket(closed));
    EXPECT_FALSE(rig.host->is_open_descriptor(-1));
}

TEST(HostEnv, ReadsTheEnvironment) {
    Rig rig(1000);
    // The value comes back whole, space included; an unset name gives an empty optional.
    with_env({{"PORTICORA_TEST_VALUE", "x y"}}, [&] { EXPECT_EQ(rig.host->env("PORTICORA_TEST_VALUE"), "x y"); });
    with_env({{"PORTICORA_TEST_VALUE", nullptr}}, [&] { EXPECT_FALSE(rig.host->env("PORTICORA_TEST_VALUE")); });
}

TEST(HostLog, OneLinePerEventWithTimeAndPid) {
    // Each line is the UTC time in ISO form, "pid" and the process id, then the text and one
    // newline.
    EXPECT_EQ(log_line(0, 42, "node 3 call start"), "1970-01-01T00:00:00Z pid 42 node 3 call start\n");
    // 86400 + 3661 is one day plus one hour, one minute and one second, hence
    // 1970-01-02T01:01:01Z; the newline and the carriage return inside the text each become a
    // space, so one event stays one line.
    EXPECT_EQ(log_line(86400 + 3661, 7, "two\nlines\r"), "1970-01-02T01:01:01Z pid 7 two lines \n");
}

TEST(HostLog, AppendsToTheFileTheSettingNamesAndNothingWithoutIt) {
    Rig rig(1.0);
    char dir[] = "/tmp/porticora-log-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/door.log";
    ::unsetenv("PORTICORA_LOG");
    // PORTICORA_LOG is read at each call: "unseen" is logged while it is unset and must not
    // appear, so the file ends with exactly two lines.
    rig.host->log("unseen");
    ::setenv("PORTICORA_LOG", path.c_str(), 1);
    rig.host->log("first");
    rig.host->log("second");
    ::unsetenv("PORTICORA_LOG");
    std::string text;
    char buf[256];
    int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    ::close(fd);
    const std::string pid = " pid " + std::to_string(getpid()) + " ";
    ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
    EXPECT_NE(text.find(pid + "first\n"), std::string::npos) << text;
    EXPECT_NE(text.find(pid + "second\n"), std::string::npos) << text;
    ::unlink(path.c_str());
    ::rmdir(dir);
}

// Nodes that run as users of one group share the log: it is made with what
// the umask lets the group have, as other programs sharing a log make theirs.
TEST(HostLog, IsMadeAsTheUmaskAllows) {
    Rig rig(1.0);
    char dir[] = "/tmp/porticora-log-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/door.log";
    // Each pair is a umask and the mode the new file must get, 0666 less the umask's bits: 0666 &
    // ~007 is 0660. The file is unlinked at the end of each round, so every log call creates it
    // anew.
    for (const auto& [mask, mode] : {std::pair<mode_t, mode_t>{002, 0664}, {022, 0644}, {007, 0660}}) {
        SCOPED_TRACE(mask);
        const mode_t old_mask = ::umask(mask);
        ::setenv("PORTICORA_LOG", path.c_str(), 1);
        rig.host->log("first");
        ::unsetenv("PORTICORA_LOG");
        ::umask(old_mask);
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
        ::unlink(path.c_str());
    }
    ::rmdir(dir);
}

}  // namespace
}  // namespace porticora
