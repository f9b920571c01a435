// What can be wrong with a quorix.bbs, found field by field with the offset of
// each finding, and the one repair that the door and the sysop's tool share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "booth/record.h"

struct RecordProblem {
    size_t offset = 0;  // where in the file the finding is
    std::string what;   // one line for the sysop
    // True for what makes a file damaged (its size, a count out of range, a
    // total that is not the sum of its votes): the door keeps a copy of such a
    // file before it repairs it. Unterminated texts and flags left for
    // questions that do not exist are repaired too, but as they are.
    bool damage = false;
};

// The length of the block of merged parked changes that follows the record,
// when that block is all that follows it; 0 otherwise. Such a file is sound.
size_t booth_merge_block_length(std::span<const uint8_t> bytes);

// Every finding in the bytes of a file, in file order; none for a sound booth.
std::vector<RecordProblem> booth_check_bytes(std::span<const uint8_t> bytes);

// True when any finding is damage.
bool booth_damaged(const std::vector<RecordProblem>& problems);

// Makes a record sound: counts clamped, texts terminated, vote counts below 0
// made 0, each total the sum of its votes, flags only 0 or 1 and only for
// questions that exist. A sound record is left byte for byte as it was.
void booth_record_repair(BoothFile& rec);
