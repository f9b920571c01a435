// Helpers for the platform tests: descriptors that close themselves, reading
// what a peer was sent, and standard streams swapped for the test's own.
#pragma once

#include <string>
#include <string_view>

namespace porticora::testing {

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& o) noexcept : fd_(o.release()) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) reset(o.release());
        return *this;
    }
    int get() const { return fd_; }
    int release() {
        int f = fd_;
        fd_ = -1;
        return f;
    }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// A connected pair of sockets (type SOCK_STREAM or SOCK_SEQPACKET).
void socket_pair(Fd& a, Fd& b, int type);
void make_pipe(Fd& read_end, Fd& write_end);

// Everything readable now, without waiting.
std::string read_now(int fd);
// Reads until `want` bytes came or the peer is quiet for timeout_ms.
std::string read_for(int fd, size_t want, int timeout_ms = 2000);
void write_all(int fd, std::string_view bytes);

// Puts new descriptors on standard input and output for a scope.
class StdStreams {
public:
    StdStreams(int in, int out);
    ~StdStreams();

private:
    int saved_in_, saved_out_;
};

// A scratch directory, removed afterwards, and a file written into it.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    const std::string& path() const { return path_; }
    std::string write(const std::string& name, const std::string& text, int mode = 0644) const;

private:
    std::string path_;
};

std::string read_file(const std::string& path);
bool file_exists(const std::string& path);

}  // namespace porticora::testing
