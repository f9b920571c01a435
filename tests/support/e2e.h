// End-to-end harness: runs the real door program the way a BBS does. Each
// Door has a scratch directory (the node directory: drop file, quorix.bbs) that
// is the program's working directory, and the caller's side of the line: a
// socket pair whose other end the door gets as PORTICORA_LINE=fd:3, or a TCP
// connection for listen: mode. A test writes files, starts the door, sends
// bytes, reads until what it expects has arrived, and collects the errorlevel
// and the files the door left.
//
//   Door door;
//   door.write_file("DORINFO1.DEF", dorinfo1({}));
//   door.start();
//   door.read_until("Select Command");
//   door.send("Q");
//   EXPECT_EQ(door.wait_exit(), 10);
//
// Every wait is bounded (generous, so sanitizer builds pass); a wait that runs
// out records a test failure and returns what it has.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace porticora::e2e {

// Path of the door program under test (build/quorix).
const char* quorix_binary();

// Milliseconds any single wait may take before the test is failed.
inline constexpr int kTimeoutMs = 30000;

// A DORINFO1.DEF as a BBS writes it (CR LF lines). rate 0 is a local caller.
struct DorinfoCaller {
    std::string bbs = "EXAMPLE BBS";
    std::string sysop_first = "JANE", sysop_last = "DOE";
    std::string port = "COM1";
    int rate = 38400;
    std::string first = "JOHN", last = "SMITH";
    std::string city = "SPRINGFIELD, USA";
    bool ansi = true;
    int security = 50;
    int minutes = 60;
};
std::string dorinfo1(const DorinfoCaller& c);

// A free TCP port on 127.0.0.1 (for PORTICORA_LINE=listen:).
int free_port();

class Door {
public:
    Door();
    // A door working in an existing directory shared with other doors (nodes
    // of one BBS on one quorix.bbs); the directory is left in place.
    explicit Door(const std::string& shared_dir);
    ~Door();
    Door(const Door&) = delete;
    Door& operator=(const Door&) = delete;

    // Another door program than quorix (an example door, an installed copy).
    void set_program(std::string path) { program_ = std::move(path); }

    // The scratch directory: the working directory of the door.
    const std::string& dir() const { return dir_; }
    void write_file(const std::string& name, std::string_view bytes);
    std::optional<std::string> read_file(const std::string& name) const;

    // Starts the program with these arguments (default: "." as the drop-file
    // directory). The environment is this process's, without PORTICORA_*
    // settings and QUORIX_STYLE, then PORTICORA_LOCAL=off and PORTICORA_LINE=fd:3 (the caller's
    // socket pair), then `env`, whose entries win; an entry with an empty value
    // removes that variable.
    void start(const std::vector<std::string>& args = {"."}, const std::map<std::string, std::string>& env = {});

    // listen: mode: connects to the door's TCP port, retrying until the door
    // listens; false when it never does. The connection becomes the line.
    bool connect_tcp(int port);

    void send(std::string_view bytes);
    // Waits until `expected` has arrived after the bytes earlier reads took;
    // returns the bytes from there up to and including it, and moves past them.
    std::string read_until(std::string_view expected, int timeout_ms = kTimeoutMs);
    // Waits until one of `expected` has arrived; returns the bytes up to and
    // including the first to arrive, and its index in *which: -1 (no test
    // failure) when the line closed or the time ran out first.
    std::string read_until_any(const std::vector<std::string>& expected, int* which, int timeout_ms = kTimeoutMs);
    // Reads until the door closes the line (or exits); returns the rest.
    std::string read_rest(int timeout_ms = kTimeoutMs);
    // Everything the caller has received since the start.
    const std::string& received() const { return received_; }

    // The caller's end of the line, for writing without reading (a flood).
    int caller_fd() const { return line_; }
    // The caller hangs up: our end of the line is closed.
    void hang_up();
    void signal(int sig);
    // The errorlevel; -N when ended by signal N; -1000 when it did not end in time.
    int wait_exit(int timeout_ms = kTimeoutMs);
    bool running();
    // What the door wrote to its standard output and error.
    const std::string& output();
    pid_t pid() const { return pid_; }

private:
    bool pump(int timeout_ms);  // one bounded wait for bytes; false on end of line
    void drain_output();

    std::string program_ = quorix_binary();
    std::string dir_;
    bool owns_dir_ = true;
    pid_t pid_ = -1;
    int line_ = -1;    // the caller's end
    int output_ = -1;  // the door's stdout and stderr
    std::string received_;
    size_t taken_ = 0;
    std::string output_text_;
    std::optional<int> status_;
};

}  // namespace porticora::e2e
