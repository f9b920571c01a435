// The floor for the echo benchmark: poll, read, write on one descriptor,
// nothing else. Usage: bare_echo FD
#include <poll.h>
#include <unistd.h>

#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const int fd = std::atoi(argv[1]);
    char buf[256];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, -1) < 0) return 1;
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return 0;
        if (write(fd, buf, static_cast<size_t>(n)) != n) return 1;
    }
}
