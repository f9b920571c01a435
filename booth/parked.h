// A call's changes parked in a file of their own beside quorix.bbs when the
// save could not lock it; the next save that holds the lock replays them.
//
// Format, version 1 (integers little-endian):
//   "QXPARKED"            8 bytes
//   version               u16 = 1
//   has caller            u8, 0 or 1
//   caller name           36 bytes, NUL-terminated
//   record as loaded      39204 bytes (the base the entries refer to)
//   entry count           u16, at most kParkedMaxEntries
//   each entry            u8 kind (0 add question, 1 add answer, 2 vote,
//                         3 delete question), i32 question origin, i32 answer
//                         origin, u8 text count, then each text as u8 length
//                         and its bytes (add question: title, creator, text,
//                         then its answers; add answer: the answer; else none)
//   checksum              u32, FNV-1a of every byte before it
// Anything else (another version, a wrong count, a text too long for its slot,
// bytes left over, a checksum that differs) is not taken.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "booth/journal.h"

inline constexpr size_t kParkedMaxEntries = 4096;

struct ParkedChanges {
    bool has_caller = false;
    std::string caller;
    BoothJournal journal;
};

// The checksum that closes a parked file, over the bytes before it.
uint32_t booth_parked_checksum(std::span<const uint8_t> bytes);

std::vector<uint8_t> booth_parked_encode(const BoothJournal& journal, const char* caller);
std::optional<ParkedChanges> booth_parked_decode(std::span<const uint8_t> bytes);
