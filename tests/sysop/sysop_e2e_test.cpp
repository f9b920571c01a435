// The sysop's features in whole-program runs: chat, the shell and an
// answered page with the door on a real terminal (tmux), and the sysop
// console of a door that runs without one, reached over its socket directly
// and through the attach program.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "booth/record.h"
#include "tests/support/e2e.h"
#include "tests/sysop/tmux.h"
#include "tests/sysop/watcher.h"

using namespace porticora;
using namespace porticora::sysop_test;

namespace {

const std::string kChatStart = "\n\rSysop breaking in for chat...\n\r\n\r";
const std::string kChatEnd = "\n\rChat mode ended...\n\r\n\r";
const std::string kCallerColour = "\x1b[37m";  // 0x0F after 0x0C: white, bright kept
const std::string kSysopColour = "\x1b[31m";   // and back to 0x0C

#define SKIP_WITHOUT_TMUX() \
    if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed; the terminal tests need it"

std::vector<std::string> rows_of(const std::string& capture) {
    std::vector<std::string> rows;
    std::istringstream in(capture);
    for (std::string line; std::getline(in, line);) rows.push_back(line);
    return rows;
}

bool file_exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The door on the terminal of a tmux window, its caller on TCP.
class LocalDoor {
public:
    // With call false, nobody calls: the door waits on its listening port.
    // comspec: a program in the door's directory to run as the shell; /bin/sh when empty.
    explicit LocalDoor(int cols = 80, int rows = 25, bool call = true, const std::string& comspec = "")
        : port_(e2e::free_port()) {
        char tmpl[] = "/tmp/quorix-sysop-XXXXXX";
        if (::mkdtemp(tmpl)) dir_ = tmpl;
        std::ofstream(dir_ + "/DORINFO1.DEF", std::ios::binary) << e2e::dorinfo1({});
        const std::string command =
            "cd " + dir_ +
            " && env -u PORTICORA_SYSOP_SOCKET -u PORTICORA_CLOCK_RATE -u PORTICORA_TELNET"
            " PORTICORA_LOCAL=auto PORTICORA_LOG=door.log PORTICORA_LINE=listen:127.0.0.1:" +
            std::to_string(port_) + " COMSPEC=" + (comspec.empty() ? "/bin/sh" : dir_ + "/" + comspec) +
            " PS1='sysop$ ' ENV= " + e2e::quorix_binary() + " .; echo $? > " + dir_ + "/exit-status";
        term_ = std::make_unique<Tmux>(command, cols, rows);
        if (call) connected_ = caller.connect(port_);
    }
    int port() const { return port_; }
    std::string log() {
        std::ifstream in(dir_ + "/door.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    ~LocalDoor() {
        term_.reset();
        std::system(("rm -rf " + dir_).c_str());
    }
    // The menu on both screens: the local view is drawn when the door waits for
    // a key, after a new caller's row is saved.
    bool ready() {
        return connected_ && !caller.read_until("Select Command").empty() && term().wait_for("[F9]=Help") &&
               term().wait_for("Select Command");
    }
    Tmux& term() { return *term_; }
    const std::string& dir() const { return dir_; }
    // The errorlevel once the door has ended, -1 when it does not end in time.
    int exit_status(int timeout_ms = 30000) {
        const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeout_ms);
        while (ms_left(deadline) > 0) {
            std::ifstream in(dir_ + "/exit-status");
            int n;
            if (in >> n) return n;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }

    TcpCaller caller;

private:
    std::string dir_;
    std::unique_ptr<Tmux> term_;
    bool connected_ = false;
    int port_;
};

TEST(LocalTerminal, ChatTypedFromBothSides) {
    SKIP_WITHOUT_TMUX();
    LocalDoor door;
    ASSERT_TRUE(door.ready());
    door.term().key("M-c");
    ASSERT_FALSE(door.caller.read_until(kChatStart).empty());
    door.caller.send("hello sysop");
    ASSERT_FALSE(door.caller.read_until("hello sysop").empty());
    door.term().type("hi caller");
    ASSERT_FALSE(door.caller.read_until("hi caller").empty());
    // The caller's Esc does not end chat (its byte only brings the caller's
    // colour back); the sysop's does.
    door.caller.send("\x1b!");
    ASSERT_FALSE(door.caller.read_until("!").empty());
    door.term().key("Escape");
    ASSERT_FALSE(door.caller.read_until(kChatEnd).empty());

    const std::string& all = door.caller.received();
    const std::string transcript = all.substr(all.find(kChatStart));
    EXPECT_EQ(transcript.substr(0, transcript.find(kChatEnd) + kChatEnd.size()),
              kChatStart + kCallerColour + "hello sysop" + kSysopColour + "hi caller" + kCallerColour + "!" +
                  kSysopColour + kChatEnd);
    EXPECT_TRUE(door.term().wait_for("hello sysophi caller!"));
    EXPECT_TRUE(door.term().wait_for("Chat mode ended..."));

    door.term().key("M-h");
    EXPECT_EQ(door.exit_status(), 2);
}

TEST(LocalTerminal, ShellEnteredAndLeftWithTheScreenRestored) {
    SKIP_WITHOUT_TMUX();
    LocalDoor door;
    ASSERT_TRUE(door.ready());
    const std::vector<std::string> before = rows_of(door.term().capture());
    const std::vector<std::string> before_colours = rows_of(door.term().capture(true));

    door.term().key("M-j");
    ASSERT_FALSE(door.caller.read_until("\n\rPlease wait a moment...\n\r").empty());
    ASSERT_TRUE(door.term().wait_for("sysop$"));
    door.term().type("cd / && echo shell-was-here");
    door.term().key("Enter");
    ASSERT_TRUE(door.term().wait_for("shell-was-here\n"));
    // Typed at the shell's prompt, the caller's keys are not for the door.
    door.caller.send("Q");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    door.term().type("exit");
    door.term().key("Enter");
    ASSERT_FALSE(door.caller.read_until("\n\r...Thanks for waiting\n\r\n\r").empty());
    ASSERT_TRUE(door.term().wait_for("...Thanks for waiting"));

    const std::vector<std::string> after = rows_of(door.term().capture());
    const std::vector<std::string> after_colours = rows_of(door.term().capture(true));
    ASSERT_EQ(after.size(), before.size());
    ASSERT_GE(after.size(), 25u);
    // The status line, colours included, is as it was.
    EXPECT_EQ(after_colours[23], before_colours[23]);
    EXPECT_EQ(after_colours[24], before_colours[24]);
    // The door's screen is back; only the two waiting texts were added below.
    for (size_t y = 0; y < 23; ++y) {
        if (after[y].find("Please wait a moment...") == 0 || after[y].find("...Thanks for waiting") == 0) continue;
        EXPECT_EQ(after[y], before[y]) << "row " << y + 1;
    }
    EXPECT_EQ(door.term().capture().find("shell-was-here"), std::string::npos);

    // The door still works where it worked ("cd /" was the shell's own), and
    // the Q typed during the shell was thrown away: the menu still waits.
    door.caller.send("R\r");  // results, and straight back to the menu
    EXPECT_FALSE(door.caller.read_until("Select Command").empty());
    door.caller.send("Q");
    EXPECT_EQ(door.exit_status(), 10);
}

// A shell that ignores the hang-up, so that only the SIGKILL after it ends
// it; it notes the door's pid and its own.
const char kStubbornShell[] =
    "#!/bin/sh\ntrap '' HUP TERM INT\necho $PPID > door.pid\necho $$ > shell.pid\n"
    "while :; do sleep 1; done\n";

int read_pid(const std::string& path, int timeout_ms = 10000) {
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeout_ms);
    while (ms_left(deadline) > 0) {
        std::ifstream in(path);
        int pid = 0;
        if (in >> pid && pid > 0) return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

// Processes of process group pgid that still run (zombies, which only wait
// for whoever reaps them, do not count).
int live_in_group(int pgid) {
    int live = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        std::ifstream in(e.path() / "stat");
        std::string text;
        if (!std::getline(in, text)) continue;
        const size_t close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 2));
        char state = 0;
        int ppid = 0, group = 0;
        if (rest >> state >> ppid >> group && group == pgid && state != 'Z') ++live;
    }
    return live;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(LocalTerminal, TerminationDuringTheShellEndsShellAndCall) {
    SKIP_WITHOUT_TMUX();
    LocalDoor door(80, 25, true, "stubborn.sh");
    { std::ofstream(door.dir() + "/stubborn.sh") << kStubbornShell; }
    ASSERT_EQ(::chmod((door.dir() + "/stubborn.sh").c_str(), 0755), 0);
    ASSERT_TRUE(door.ready());
    door.term().key("M-j");
    ASSERT_FALSE(door.caller.read_until("\n\rPlease wait a moment...\n\r").empty());
    const int door_pid = read_pid(door.dir() + "/door.pid");
    const int shell_pid = read_pid(door.dir() + "/shell.pid");
    ASSERT_GT(door_pid, 0);
    ASSERT_GT(shell_pid, 0);
    const auto sent = SteadyClock::now();
    ASSERT_EQ(::kill(door_pid, SIGTERM), 0);
    EXPECT_EQ(door.exit_status(), 1);
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - sent).count(), 3000);
    EXPECT_EQ(live_in_group(shell_pid), 0) << "the shell's group is gone";
    EXPECT_NE(read_text(door.dir() + "/quorix.bbs").find("John Smith"), std::string::npos) << "the call was saved";
}

TEST(LocalTerminal, PageAnsweredWithAltC) {
    SKIP_WITHOUT_TMUX();
    LocalDoor door;
    ASSERT_TRUE(door.ready());
    door.caller.send("P");
    ASSERT_FALSE(door.caller.read_until("Why would you like to chat?").empty());
    door.caller.send("need a hand\r");
    ASSERT_FALSE(door.caller.read_until("Paging Sysop for Chat.\a.").empty());
    door.term().key("M-c");
    ASSERT_FALSE(door.caller.read_until(kChatStart).empty());
    door.term().type("yes?");
    ASSERT_FALSE(door.caller.read_until("yes?").empty());
    door.term().key("Escape");
    ASSERT_FALSE(door.caller.read_until(kChatEnd).empty());
    // Back at the menu, and the page never said nobody answered.
    ASSERT_FALSE(door.caller.read_until("Select Command").empty());
    EXPECT_EQ(door.caller.received().find("No response"), std::string::npos);
    EXPECT_TRUE(door.term().wait_for("Select Command"));
    door.caller.send("Q");
    EXPECT_EQ(door.exit_status(), 10);
}

// A headless door with its sysop console, the caller on a socket pair.
class ConsoleDoor : public ::testing::Test {
protected:
    void SetUp() override {
        door.write_file("DORINFO1.DEF", e2e::dorinfo1({}));
        socket = door.dir() + "/sysop.sock";
        door.start({"."}, {{"PORTICORA_SYSOP_SOCKET", socket}, {"PORTICORA_LOG", door.dir() + "/door.log"}});
        ASSERT_FALSE(door.read_until("Select Command").empty());
    }

    e2e::Door door;
    std::string socket;
};

TEST_F(ConsoleDoor, AttachChatDetachAttachAgainHangUp) {
    struct stat st;
    ASSERT_EQ(::lstat(socket.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    {
        Watcher w(socket);
        ASSERT_GE(w.fd, 0);
        ASSERT_TRUE(w.watch_for("Select Command"));
        ASSERT_TRUE(w.watch_for("[F9]=Help"));
        EXPECT_EQ(w.term.row_text(24).substr(0, 13), "John Smith of");
        EXPECT_EQ(w.term.row_text(25).substr(0, 9), "Security:");
        EXPECT_EQ(w.term.role, 1);

        w.key(0x2E00);  // Alt-C
        ASSERT_FALSE(door.read_until(kChatStart).empty());
        door.send("hi");
        ASSERT_FALSE(door.read_until("hi").empty());
        for (char c : std::string("yo")) w.key(static_cast<uint16_t>(c));
        ASSERT_FALSE(door.read_until("yo").empty());
        w.key(0x011B);  // Esc
        ASSERT_FALSE(door.read_until(kChatEnd).empty());
        ASSERT_TRUE(w.watch_for("hiyo"));
        const std::string& all = door.received();
        EXPECT_EQ(all.substr(all.find(kChatStart)), kChatStart + kCallerColour + "hi" + kSysopColour + "yo" + kChatEnd);
    }  // detaches; the call goes on

    door.send("R\r");  // results, and straight back to the menu
    ASSERT_FALSE(door.read_until("Select Command").empty());
    Watcher again(socket);
    ASSERT_TRUE(again.watch_for("Select Command"));
    ASSERT_TRUE(again.watch_for("[F9]=Help"));
    EXPECT_EQ(again.term.role, 1);
    again.key(0x2300);  // Alt-H
    EXPECT_EQ(door.wait_exit(), 2);
    EXPECT_FALSE(file_exists(socket));
}

TEST_F(ConsoleDoor, WatchersComingAndGoingNeverDisturbTheCall) {
    // Watchers attach and vanish at every moment, some before reading a
    // byte, while the caller moves through the menus.
    for (int round = 0; round < 20; ++round) {
        std::vector<std::unique_ptr<Watcher>> crowd;
        for (int i = 0; i < 3; ++i) crowd.push_back(std::make_unique<Watcher>(socket));
        door.send("R\r");
        if (round % 2) crowd[0]->read();
        crowd.clear();
        ASSERT_FALSE(door.read_until("Select Command").empty()) << "round " << round;
    }
    // Once the door has seen the others go, the keyboard is the last one's.
    Watcher last(socket);
    ASSERT_TRUE(last.watch_for("[F9]=Help"));
    const auto deadline = SteadyClock::now() + std::chrono::seconds(30);
    while (last.term.role != 1 && ms_left(deadline) > 0 && last.read()) {
        pollfd p{last.fd, POLLIN, 0};
        ::poll(&p, 1, 100);
    }
    EXPECT_EQ(last.term.role, 1);
    door.send("Q");
    EXPECT_EQ(door.wait_exit(), 10);
}

TEST_F(ConsoleDoor, AttachProgramInATerminal) {
    SKIP_WITHOUT_TMUX();
    {
        Tmux term(std::string(PORTICORA_SYSOP_BINARY) + " " + socket, 80, 26);
        ASSERT_TRUE(term.wait_for("Select Command"));
        ASSERT_TRUE(term.wait_for("[F9]=Help"));
        ASSERT_TRUE(term.wait_for("your keys go to the door"));
        term.key("M-c");
        ASSERT_FALSE(door.read_until(kChatStart).empty());
        door.send("caller here");
        ASSERT_TRUE(term.wait_for("caller here"));
        term.type("sysop here");
        ASSERT_FALSE(door.read_until("sysop here").empty());
        term.key("Escape");
        ASSERT_FALSE(door.read_until(kChatEnd).empty());
        term.key("C-]");
        ASSERT_TRUE(term.wait_gone());
    }
    // The call went on without a watcher.
    door.send("R\r");  // results, and straight back to the menu
    ASSERT_FALSE(door.read_until("Select Command").empty());

    Tmux again(std::string(PORTICORA_SYSOP_BINARY) + " " + socket, 80, 26);
    ASSERT_TRUE(again.wait_for("Select Command"));
    again.key("M-h");
    EXPECT_EQ(door.wait_exit(), 2);
    EXPECT_FALSE(file_exists(socket));
    EXPECT_TRUE(again.wait_gone());
}

TEST_F(ConsoleDoor, ShellThroughTheAttachProgram) {
    SKIP_WITHOUT_TMUX();
    // The door has no terminal: the attach program gives the sysop the shell,
    // in the door's working directory, and the door waits meanwhile.
    Tmux term("env COMSPEC=/bin/sh PS1='sysop$ ' ENV= " + std::string(PORTICORA_SYSOP_BINARY) + " " + socket, 80, 26);
    ASSERT_TRUE(term.wait_for("[F9]=Help"));
    term.key("M-j");
    ASSERT_FALSE(door.read_until("\n\rPlease wait a moment...\n\r").empty());
    ASSERT_TRUE(term.wait_for("sysop$"));
    term.type("pwd");
    term.key("Enter");
    char real[4096];
    ASSERT_NE(::realpath(door.dir().c_str(), real), nullptr);
    EXPECT_TRUE(term.wait_for(std::string(real) + "\n"));
    door.send("Q");  // typed by the caller meanwhile: thrown away
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    term.type("exit");
    term.key("Enter");
    ASSERT_FALSE(door.read_until("\n\r...Thanks for waiting\n\r\n\r").empty());
    ASSERT_TRUE(term.wait_for("...Thanks for waiting"));
    EXPECT_TRUE(term.wait_for("Security:"));
    EXPECT_TRUE(term.wait_for("your keys go to the door"));
    EXPECT_EQ(term.capture().find("sysop$"), std::string::npos);
    term.key("M-h");
    EXPECT_EQ(door.wait_exit(), 2);
}

// The watcher that took the shell never answers: the call still ends at
// once when the BBS asks or the caller hangs up, with the caller's vote saved.
class ConsoleShell : public ConsoleDoor {
protected:
    void SetUp() override {
        BoothFile rec;
        std::memset(static_cast<void*>(&rec), 0, sizeof rec);
        rec.question_count = 1;
        booth_copy_text(rec.title[0], "Pets");
        booth_copy_text(rec.creator[0], "Bob");
        booth_copy_text(rec.question[0], "Cats or dogs?");
        booth_copy_text(rec.answer[0][0], "Cats");
        booth_copy_text(rec.answer[0][1], "Dogs");
        rec.answer_count[0] = 2;
        door.write_file("quorix.bbs", std::string_view(reinterpret_cast<const char*>(&rec), sizeof rec));
        ConsoleDoor::SetUp();
    }
    void ends_the_call(bool hang_up) {
        door.send("v");
        door.read_until("main menu: ");
        door.send("1\r");
        door.read_until("to pass: ");
        door.send("2\r");  // Dogs
        door.read_until("Press any key to continue...");
        door.send(" ");
        door.read_until("main menu: ");
        door.send("\r");
        door.read_until("Select Command");

        Watcher w(socket);
        ASSERT_TRUE(w.watch_for("Select Command"));
        w.key(0x2400);  // Alt-J
        ASSERT_FALSE(door.read_until("\n\rPlease wait a moment...\n\r").empty());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const auto sent = SteadyClock::now();
        if (hang_up)
            door.hang_up();
        else
            door.signal(SIGTERM);
        EXPECT_EQ(door.wait_exit(10000), 1);
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - sent).count(), 3000);
        const std::string saved = door.read_file("quorix.bbs").value_or("");
        ASSERT_EQ(saved.size(), sizeof(BoothFile));
        BoothFile after;
        std::memcpy(static_cast<void*>(&after), saved.data(), sizeof after);
        EXPECT_EQ(after.votes[0][1], 1);
        EXPECT_EQ(after.total_votes[0], 1);
    }
};

TEST_F(ConsoleShell, SigtermWhileTheWatcherNeverAnswers) {
    ends_the_call(false);
}

TEST_F(ConsoleShell, HangUpWhileTheWatcherNeverAnswers) {
    ends_the_call(true);
}

}  // namespace

namespace {

TEST_F(ConsoleDoor, AttachProgramShowsTheScreensEdgeOrSaysTheTerminalIsTooSmall) {
    SKIP_WITHOUT_TMUX();
    {
        Tmux wide(std::string(PORTICORA_SYSOP_BINARY) + " " + socket, 100, 27);
        ASSERT_TRUE(wide.wait_for("[F9]=Help"));
        const std::vector<std::string> rows = rows_of(wide.capture());
        ASSERT_GE(rows.size(), 25u);
        for (int y = 0; y < 25; ++y) EXPECT_TRUE(rows[y].ends_with("\u2502")) << y << ": " << rows[y];
        wide.key("C-]");
        ASSERT_TRUE(wide.wait_gone());
    }
    {
        Tmux small(std::string(PORTICORA_SYSOP_BINARY) + " " + socket, 60, 20);
        ASSERT_TRUE(small.wait_for("Local view needs 80x25 (now 60x20)"));
        const std::vector<std::string> rows = rows_of(small.capture());
        ASSERT_EQ(rows.size(), 20u);
        EXPECT_EQ(rows[19], "Local view needs 80x25 (now 60x20)");
        EXPECT_EQ(small.capture().find("Select Command"), std::string::npos);
        small.key("M-h");  // the keys still go to the door
    }
    EXPECT_EQ(door.wait_exit(), 2);
    std::ifstream in(door.dir() + "/door.log");
    const std::string log(std::istreambuf_iterator<char>(in), {});
    for (const char* event :
         {" node 1 sysop console attached (1 watching)\n", " node 1 sysop console left (0 watching)\n"})
        EXPECT_NE(log.find(event), std::string::npos) << event << log;
}

TEST(LocalTerminal, WaitingForACallerSaysSoAndTheSysopGivesUp) {
    SKIP_WITHOUT_TMUX();
    for (const char* key : {"M-h", "C-c"}) {
        SCOPED_TRACE(key);
        LocalDoor door(80, 25, false);
        const std::string where = "127.0.0.1:" + std::to_string(door.port());
        ASSERT_TRUE(door.term().wait_for("Waiting for a caller on " + where + " - Alt-H or Ctrl-C gives up"));
        EXPECT_EQ(rows_of(door.term().capture())[0],
                  "Waiting for a caller on " + where + " - Alt-H or Ctrl-C gives up");
        door.term().key(key);
        EXPECT_EQ(door.exit_status(), 1);  // as a lost carrier
        EXPECT_NE(door.log().find("call end: errorlevel 1 (carrier lost), no caller: listen:" + where +
                                  ": the sysop gave up waiting for a caller\n"),
                  std::string::npos)
            << door.log();
    }
}

TEST(LocalTerminal, ALargerTerminalShowsWhereTheScreenEnds) {
    SKIP_WITHOUT_TMUX();
    LocalDoor door(100, 30);
    ASSERT_TRUE(door.ready());
    const std::vector<std::string> rows = rows_of(door.term().capture());
    ASSERT_GE(rows.size(), 26u);
    for (int y = 0; y < 25; ++y) EXPECT_TRUE(rows[y].ends_with("\u2502")) << y << ": " << rows[y];
    std::string bottom;
    for (int x = 0; x < 80; ++x) bottom += "\u2500";
    EXPECT_EQ(rows[25], bottom + "\u2518");
    door.term().key("M-h");
    EXPECT_EQ(door.exit_status(), 2);
}

TEST(LocalTerminal, ASmallerTerminalSaysSoOnItsLastLine) {
    SKIP_WITHOUT_TMUX();
    LocalDoor door(60, 20);
    ASSERT_FALSE(door.caller.read_until("Select Command").empty());
    ASSERT_TRUE(door.term().wait_for("Local view needs 80x25 (now 60x20)"));
    const std::vector<std::string> rows = rows_of(door.term().capture());
    ASSERT_EQ(rows.size(), 20u);
    EXPECT_EQ(rows[19], "Local view needs 80x25 (now 60x20)");
    EXPECT_EQ(door.term().capture().find("[F9]=Help"), std::string::npos);  // no clipped status line
    door.term().key("M-h");
    EXPECT_EQ(door.exit_status(), 2);
}

}  // namespace

namespace {

// The size most terminals open at: the door's window and the status line's
// first row, the one F1 brings back and F9's help covers.
TEST(LocalTerminal, At80x24TheStatusLinesFirstRowShows) {
    SKIP_WITHOUT_TMUX();
    LocalDoor door(80, 24);
    ASSERT_FALSE(door.caller.read_until("Select Command").empty());
    const std::string name = "John Smith of Springfield, Usa at 38400 baud";
    const std::string status = name + std::string(69 - name.size(), ' ') + "[Line: 1]";
    ASSERT_TRUE(door.term().wait_for("[Line: 1]"));
    ASSERT_TRUE(door.term().wait_for("Select Command (60 mins)"));
    std::vector<std::string> rows = rows_of(door.term().capture());
    ASSERT_EQ(rows.size(), 24u);
    EXPECT_EQ(rows[23], status);
    EXPECT_EQ(door.term().capture().find("Local view needs"), std::string::npos);
    door.term().key("F9");
    ASSERT_TRUE(door.term().wait_for("Alt: [C]hat"));
    rows = rows_of(door.term().capture());
    EXPECT_EQ(rows[23], "  Alt: [C]hat [H]angup [L]ockout [J]Dos [K]eyboard-Off [D]rop to BBS");
    door.term().key("F1");
    ASSERT_TRUE(door.term().wait_for("[Line: 1]"));
    rows = rows_of(door.term().capture());
    EXPECT_EQ(rows[23], status);
    door.term().key("M-h");
    EXPECT_EQ(door.exit_status(), 2);
}

}  // namespace

namespace {

// A local call in a terminal: the door's last words stay on the terminal
// after the door has ended and its view has given the terminal back.
struct FarewellCase {
    const char* name;
    std::string program;
    std::string drop_file_name, drop_file;
    std::string typed;
    std::string farewell;
    int errorlevel;
};

TEST(LocalTerminal, TheFarewellStaysOnTheTerminalAfterALocalCall) {
    SKIP_WITHOUT_TMUX();
    e2e::DorinfoCaller local;
    local.rate = 0;
    std::vector<FarewellCase> cases = {
        {"booth", e2e::quorix_binary(), "DORINFO1.DEF", e2e::dorinfo1(local), "G", "Goodbye from Example Bbs...", 11},
    };
#ifdef PORTICORA_HELLO_DOOR_BINARY
    cases.push_back({"hello-door", PORTICORA_HELLO_DOOR_BINARY, "DOOR.SYS", "TEST CALLER\r\n1\r\n0\r\n60\r\nGR\r\n",
                     "just looking\r", "\"just looking\" - thank you. You have 60 minutes left.", 10});
#endif
    for (const FarewellCase& c : cases) {
        SCOPED_TRACE(c.name);
        char tmpl[] = "/tmp/quorix-farewell-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        const std::string dir = tmpl;
        std::ofstream(dir + "/" + c.drop_file_name, std::ios::binary) << c.drop_file;
        {
            // The shell stays after the door, so the window shows what the door left.
            Tmux term("cd " + dir +
                          " && env -u PORTICORA_LINE -u PORTICORA_SYSOP_SOCKET -u PORTICORA_CLOCK_RATE"
                          " LANG=C.UTF-8 PORTICORA_LOCAL=auto " +
                          c.program + " .; echo $? > exit-status; sleep 60",
                      80, 25);
            ASSERT_TRUE(term.started());
            ASSERT_TRUE(term.wait_for("[F9]=Help")) << term.capture();
            term.type(c.typed);
            int status = -1;
            for (int i = 0; i < 600 && status < 0; ++i) {
                std::ifstream in(dir + "/exit-status");
                if (!(in >> status)) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            EXPECT_EQ(status, c.errorlevel);
            const std::string shown = term.capture();
            EXPECT_NE(shown.find(c.farewell), std::string::npos) << shown;
            EXPECT_EQ(shown.find("[F9]=Help"), std::string::npos) << "the status line is the sysop's, not kept";
        }
        std::system(("rm -rf " + dir).c_str());
    }
}

}  // namespace
