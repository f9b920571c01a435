// Fuzz target for quorix.ext: any bytes read as the file, once as they are and
// once closed with the right checksum (so the fuzzer reaches the fields behind
// it). What is taken must write back to the same bytes, and every operation on
// it against a record must keep it within its bounds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "booth/ext.h"
#include "booth/parked.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

BoothFile record() {
    BoothFile rec;
    std::memset(static_cast<void*>(&rec), 0, sizeof rec);
    const char* titles[] = {"T", "T", "Colour"};
    for (int q = 0; q < 3; ++q) {
        booth_copy_text(rec.title[q], titles[q]);
        booth_copy_text(rec.creator[q], "C");
        booth_copy_text(rec.question[q], "Q");
        rec.answer_count[q] = 3;
    }
    rec.question_count = 3;
    booth_copy_text(rec.caller_name[0], "Ann");
    booth_copy_text(rec.caller_name[1], "Bob");
    rec.caller_count = 2;
    return rec;
}

void exercise(const BoothExt& taken, std::span<const uint8_t> bytes) {
    if (booth_ext_encode(taken) != std::vector<uint8_t>(bytes.begin(), bytes.end()))
        fail("quorix.ext does not write back to the bytes it was read from");
    const BoothFile rec = record();
    BoothExt ext = taken;
    for (int q = -1; q <= kMaxQuestions; ++q) {
        const QuestionOptions o = booth_ext_options(ext, rec, q);
        if (!booth_ext_options_valid(o)) fail("options out of range");
    }
    // Picks trusted only against the counts they were stamped with.
    BoothExt stamped = ext;
    booth_ext_reconcile(stamped, rec);
    booth_ext_stamp_counts(stamped, rec);
    if (booth_ext_check_counts(stamped, rec) != 0) fail("picks stamped against a record not trusted by it");
    QuestionOptions o;
    o.picks = 4;
    booth_ext_set_options(ext, rec, 1, o);
    booth_ext_forget_question(ext, rec, 0);
    booth_ext_reconcile(ext, rec);
    if (ext.entries.size() > static_cast<size_t>(rec.question_count)) fail("more entries than questions");
    for (const ExtEntry& e : ext.entries) {
        const int q = booth_ext_slot(rec, e.key);
        if (q < 0) fail("an entry kept for no question");
        for (const CallerPicks& c : e.callers) {
            if (c.row < 0 || c.row >= rec.caller_count || c.name != rec.caller_name[c.row]) fail("a caller row wrong");
            for (uint8_t a : c.answers)
                if (a >= rec.answer_count[q]) fail("a pick of no answer");
        }
    }
    const auto again = booth_ext_encode(ext);
    const ExtDecoded back = booth_ext_decode(again);
    if (!back.ext || !(*back.ext == ext)) fail("quorix.ext does not read back after a change");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> raw(data, size);
    if (const ExtDecoded d = booth_ext_decode(raw); d.ext) exercise(*d.ext, raw);
    if (size < 4) return 0;
    std::vector<uint8_t> bytes(data, data + size - 4);
    const uint32_t sum = booth_parked_checksum(bytes);
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(sum >> (8 * i)));
    if (const ExtDecoded d = booth_ext_decode(bytes); d.ext) exercise(*d.ext, bytes);
    return 0;
}
