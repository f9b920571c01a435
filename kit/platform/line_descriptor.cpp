// The kinds of descriptor a caller's line may be.
#include "kit/platform/line_descriptor.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace porticora {

namespace {

// Any SOL_SOCKET integer option, or -1 when getsockopt fails; -1 is neither a stream socket type
// nor a set SO_ACCEPTCONN, so a failed query counts as unfit below.
int socket_option(int fd, int option) {
    int value = -1;
    socklen_t len = sizeof value;
    return getsockopt(fd, SOL_SOCKET, option, &value, &len) == 0 ? value : -1;
}

// Null for a usable socket, else the reason. The checks run in order: the type, then whether it
// listens, then whether it has a peer.
const char* socket_unfit(int fd) {
    // A sequenced-packet pair is a connection too (one write, one message).
    const int type = socket_option(fd, SO_TYPE);
    if (type != SOCK_STREAM && type != SOCK_SEQPACKET) return "a socket that is no stream (a datagram socket)";
    if (socket_option(fd, SO_ACCEPTCONN) == 1) return "a listening socket, not a connection";
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    // getpeername fails on a stream socket that was never connected, so an unconnected socket is
    // refused here.
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) return "a socket with no peer";
    return nullptr;
}

}  // namespace

std::string line_descriptor_unfit(int fd) {
    struct stat st {};
    // A negative fd gets EBADF's text without calling fstat; otherwise the text is for the errno
    // that fstat left.
    if (fd < 0 || fstat(fd, &st) != 0) return std::strerror(fd < 0 ? EBADF : errno);
    const char* why = nullptr;
    if (S_ISSOCK(st.st_mode)) {
        why = socket_unfit(fd);
    } else if (S_ISCHR(st.st_mode)) {
        if (!isatty(fd)) why = "a device that is no terminal";
    } else if (S_ISFIFO(st.st_mode)) {
        // An ordinary pipe end is only readable or only writable, so this passes only a descriptor
        // opened read-write, as a FIFO can be.
        if ((fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDWR) why = "one end of a pipe, not both";
    } else if (S_ISREG(st.st_mode)) {
        why = "a regular file, not a connection";
    } else if (S_ISDIR(st.st_mode)) {
        why = "a directory, not a connection";
    } else {
        why = "not a connection";
    }
    // The empty string means the descriptor can serve as the line.
    return why ? std::string(why) : std::string();
}

}  // namespace porticora
