// Helpers for the platform tests.
#include "tests/platform/platform_test_util.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace porticora::testing {

// Closes the descriptor held, if any, before taking the new one; the default of -1 just closes it
// and leaves the Fd empty.
void Fd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

void socket_pair(Fd& a, Fd& b, int type) {
    int sv[2];
    // SOCK_CLOEXEC keeps both ends out of any program a child starts with exec; on failure this
    // throws and neither Fd is touched.
    if (socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, sv) != 0) throw std::runtime_error("socketpair");
    a.reset(sv[0]);
    b.reset(sv[1]);
}

void make_pipe(Fd& read_end, Fd& write_end) {
    int p[2];
    // O_CLOEXEC for the same reason as in socket_pair; a failure throws before either Fd changes.
    if (pipe2(p, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    read_end.reset(p[0]);
    write_end.reset(p[1]);
}

std::string read_now(int fd) {
    std::string out;
    char buf[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // A zero timeout makes poll only look, never wait; the loop ends once nothing is readable,
        // on a poll error, or on a hang-up that brings no data (POLLHUP without POLLIN).
        if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) break;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // End of file or a read error also ends the loop, and what came before it is still
        // returned.
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

std::string read_for(int fd, size_t want, int timeout_ms) {
    std::string out;
    char buf[65536];
    while (out.size() < want) {
        pollfd p{fd, POLLIN, 0};
        // Each wait starts the timeout again, so timeout_ms bounds the quiet gap between reads,
        // not the whole call; a timeout or poll error returns what came so far.
        if (poll(&p, 1, timeout_ms) <= 0) break;
        // Capping each read at what is still missing keeps the result at most `want` bytes: with
        // want 10 and 7 already read, this read asks for at most 3.
        const ssize_t n = ::read(fd, buf, std::min(sizeof buf, want - out.size()));
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        // A write cut short by a signal is tried again; a short write goes round the loop with the
        // rest.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("write");
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

// The original standard input and output are duplicated before being overwritten, so that the
// destructor can put them back.
StdStreams::StdStreams(int in, int out) : saved_in_(dup(0)), saved_out_(dup(1)) {
    // Flushing first keeps text buffered for the old stdout from coming out on the new one.
    fflush(stdout);
    dup2(in, 0);
    dup2(out, 1);
}

StdStreams::~StdStreams() {
    // Flushed again so that text written during the scope reaches the test's descriptor, not the
    // restored stdout.
    fflush(stdout);
    dup2(saved_in_, 0);
    dup2(saved_out_, 1);
    ::close(saved_in_);
    ::close(saved_out_);
}

ScratchDir::ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "porticora-platform-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, hence the writable std::string; it throws if
    // no directory could be made.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
    path_ = tmpl;
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    std::filesystem::remove_all(path_, ec);
}

std::string ScratchDir::write(const std::string& name, const std::string& text, int mode) const {
    const std::string p = path_ + "/" + name;
    {
        // The inner scope closes the stream, flushing the text to disk, before chmod runs and the
        // path is handed back.
        std::ofstream f(p, std::ios::binary);
        f << text;
    }
    // chmod sets the exact mode, whatever the umask gave the new file; its result is ignored.
    chmod(p.c_str(), static_cast<mode_t>(mode));
    return p;
}

std::string read_file(const std::string& path) {
    // A file that cannot be opened gives an empty string.
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool file_exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

}  // namespace porticora::testing
