// Booth records in tests: an empty record, a question added to one, a question
// found by title, a record's bytes and one read back from a file, and a
// process that holds the booth's lock.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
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

// Adds a question with its answers, no votes, as a caller adding it leaves
// it; its slot.
inline int add_question(BoothFile& rec, const char* title, const char* creator, const char* text,
                        std::initializer_list<const char*> answers) {
    const int n = rec.question_count++;
    booth_copy_text(rec.title[n], title);
    booth_copy_text(rec.creator[n], creator);
    booth_copy_text(rec.question[n], text);
    rec.answer_count[n] = 0;
    rec.total_votes[n] = 0;
    for (int u = 0; u < kMaxCallers; ++u) rec.voted[u][n] = 0;
    for (const char* a : answers) {
        rec.votes[n][rec.answer_count[n]] = 0;
        booth_copy_text(rec.answer[n][rec.answer_count[n]++], a);
    }
    return n;
}

// The slot of the first question with this title; -1 when there is none.
inline int find_title(const BoothFile& rec, const std::string& title) {
    for (int q = 0; q < rec.question_count; ++q)
        if (title == rec.title[q]) return q;
    return -1;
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
