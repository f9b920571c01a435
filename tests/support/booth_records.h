// Booth records in tests that run the real door or lock the real file: an
// empty record, its bytes, one read back from a file, and a process that holds
// the booth's lock.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "booth/record.h"
#include "kit/platform/files.h"

namespace booth_records {

inline BoothFile empty_record() {
    BoothFile rec;
    std::memset(static_cast<void*>(&rec), 0, sizeof rec);
    return rec;
}

inline std::string bytes_of(const BoothFile& rec) {
    return std::string(reinterpret_cast<const char*>(&rec), sizeof rec);
}

// What a file holds, zeros after it ends; an empty record when there is no file.
inline BoothFile record_of(const std::optional<std::string>& bytes) {
    BoothFile rec = empty_record();
    if (bytes && !bytes->empty())
        std::memcpy(static_cast<void*>(&rec), bytes->data(), std::min(bytes->size(), sizeof rec));
    return rec;
}

// A process that holds path's lock until it is killed; its pid, or -1.
inline pid_t hold_lock(const std::string& path) {
    int held[2];
    if (::pipe(held) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        porticora::files::Lock lock(path, 1000);
        if (!lock.held() || ::write(held[1], "h", 1) != 1) ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    char c;
    const bool ok = pid > 0 && ::read(held[0], &c, 1) == 1;
    ::close(held[0]);
    ::close(held[1]);
    return ok ? pid : -1;
}

}  // namespace booth_records
