// Helpers the file services share between their units; nothing outside
// kit/platform/ uses them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace porticora::files::detail {

// Opens path without following a link at its end and without waiting on a
// FIFO or a device; keeps the descriptor only when it is a regular file (else
// -1 with errno EINVAL). mode is for O_CREAT.
int open_regular(const std::string& path, int flags, unsigned mode = 0);
// Reads fd to its end or max_bytes, whichever comes first, and closes it;
// nothing when a read fails.
std::optional<std::vector<uint8_t>> read_and_close(int fd, size_t max_bytes);
// Writes all of data, going on after interrupted and partial writes.
bool write_all(int fd, const uint8_t* data, size_t len);
// Copies in's bytes from offset from to its end into out, in blocks, so that
// a long file is never held in memory whole.
bool copy_from(int in, uint64_t from, int out);
// The directory part of a path ("." when it has none) and the last part.
std::string dir_of(const std::string& path);
std::string base_of(const std::string& path);
// The watch set with set_lock_watch() says a lock wait should end; false when none is set.
bool lock_watch_gives_up();

}  // namespace porticora::files::detail
