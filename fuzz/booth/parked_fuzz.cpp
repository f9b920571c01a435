// Fuzz target for parked changes: any bytes read as a parked file, once as
// they are and once closed with the right checksum (so the fuzzer reaches the
// fields behind it); what is taken is replayed onto a booth record and a
// quorix.ext, which must stay in range (each total the sum of its counts),
// and reads back after it is written again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "booth/check.h"
#include "booth/ext.h"
#include "booth/parked.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)booth_parked_decode(std::span<const uint8_t>(data, size));
    std::vector<uint8_t> bytes(data, data + size);
    const uint32_t sum = booth_parked_checksum(bytes);
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(sum >> (8 * i)));
    const auto parked = booth_parked_decode(bytes);
    if (!parked) return 0;
    BoothFile disk;
    std::memset(static_cast<void*>(&disk), 0, sizeof disk);
    disk.question_count = 2;
    disk.answer_count[0] = 3;
    // Replayed with quorix.ext as well: picks kept, changes taken off, deletes forgotten.
    BoothExt ext;
    parked->journal.replay(disk, parked->has_caller ? parked->caller.c_str() : nullptr, &ext);
    for (int q = 0; q < disk.question_count; ++q) {
        int counted = 0;
        for (int j = 0; j < disk.answer_count[q]; ++j) counted += disk.votes[q][j];
        if (disk.total_votes[q] != counted) {
            std::fprintf(stderr, "a replay left a total that is not the sum of its counts\n");
            std::abort();
        }
    }
    const ExtDecoded ext_back = booth_ext_decode(booth_ext_encode(ext));
    if (!ext_back.ext) {
        std::fprintf(stderr, "quorix.ext of a replay does not read back\n");
        std::abort();
    }
    if (disk.question_count < 0 || disk.question_count > kMaxQuestions || disk.caller_count < 0 ||
        disk.caller_count > kMaxCallers) {
        std::fprintf(stderr, "replay left counts out of range\n");
        std::abort();
    }
    for (int q = 0; q < kMaxQuestions; ++q)
        if (disk.answer_count[q] < 0 || disk.answer_count[q] > kMaxAnswers) std::abort();
    const auto again = booth_parked_encode(parked->journal, parked->has_caller ? parked->caller.c_str() : nullptr);
    const auto back = booth_parked_decode(again);
    if (!back || back->journal.entries().size() != parked->journal.entries().size()) {
        std::fprintf(stderr, "parked changes do not read back\n");
        std::abort();
    }
    return 0;
}
