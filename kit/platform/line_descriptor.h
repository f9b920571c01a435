// Whether a descriptor the BBS hands over (DOOR32.SYS, PORTICORA_LINE=fd:N)
// can be a caller's line at all.
#pragma once

#include <string>

namespace porticora {

// Empty when fd is a connected stream (or sequenced-packet) socket, a
// terminal, or a pipe or FIFO open for both reading and writing; else why
// not, for the sysop, e.g. "a listening socket, not a connection" (the
// caller names the descriptor). A
// regular file would be read as keys, /dev/null or a datagram socket would
// make a call nobody is on.
std::string line_descriptor_unfit(int fd);

}  // namespace porticora
