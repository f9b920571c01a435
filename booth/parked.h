// A call's changes parked in a file of their own beside quorix.bbs when the
// save could not lock it; the next save that holds the lock replays them.
//
// Format, version 2 (integers little-endian); version 1 is the same without
// the picks and without kinds 4 and 5, and is still read (and written for a
// journal without such entries, so a door before version 2 reads it too):
//   "QXPARKED"            8 bytes
//   version               u16 = 2 (or 1)
//   has caller            u8, 0 or 1
//   caller name           36 bytes, NUL-terminated
//   record as loaded      39204 bytes (the base the entries refer to)
//   entry count           u16, at most kParkedMaxEntries
//   each entry            u8 kind (0 add question, 1 add answer, 2 vote,
//                         3 delete question, 4 vote of several picks, 5 vote
//                         changed), i32 question origin, i32 answer origin,
//                         u8 text count, then each text as u8 length and its
//                         bytes (add question: title, creator, text, then its
//                         answers; add answer: the answer; else none); version
//                         2 then u8 pick count (1..20 for kinds 4 and 5, else
//                         0) and an i32 answer origin for each pick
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

// The parked changes merged into the booth, remembered in quorix.bbs itself
// right after the record, so that the merge and the memory of it reach the
// disk in the same rename: a merge cut short at any point is done again or
// not at all, never twice. The block stays only while a merged parked file
// is still beside the booth (it could not be removed yet).
//   "QXMERGED"  8 bytes
//   count       u16, at most kMergedMax
//   ids         count x u64, ascending
//   checksum    u32, FNV-1a of every byte of the block before it
// Anything else after the record is not such a block and is kept as it is.
inline constexpr size_t kMergedMax = 1024;
inline constexpr size_t kMergedMaxBytes = 8 + 2 + 8 * kMergedMax + 4;

// A parked file's id: its name after the booth's "quorix.bbs.parked-", which
// no other call ever uses.
uint64_t booth_parked_id(const std::string& name);

struct MergedBlock {
    std::vector<uint64_t> ids;  // ascending
    size_t length = 0;          // bytes of the block on disk
};
std::vector<uint8_t> booth_merged_encode(const std::vector<uint64_t>& ids);
// The block at the start of bytes (those after the record), or nothing.
std::optional<MergedBlock> booth_merged_decode(std::span<const uint8_t> bytes);
