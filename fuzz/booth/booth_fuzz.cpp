// Fuzz target for quorix.bbs: any bytes taken in as the booth's data file, then
// the topic lists, every results screen, a vote, a delete and the replay of the
// call's changes run over it headless. Counts must stay in range throughout.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "booth/booth.h"
#include "kit/core/door.h"
#include "kit/platform/services.h"
#include "tests/support/quiet_services.h"

namespace {

using namespace porticora;

using quiet::Ended;

// The sysop presses Enter whenever the booth waits for a key.
quiet::Rig rig;

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "booth record out of range: %s\n", what);
        std::abort();
    }
}

void check_counts(const BoothFile& r) {
    check(r.question_count >= 0 && r.question_count <= kMaxQuestions, "question_count");
    check(r.caller_count >= 0 && r.caller_count <= kMaxCallers, "caller_count");
    for (int q = 0; q < kMaxQuestions; ++q)
        check(r.answer_count[q] >= 0 && r.answer_count[q] <= kMaxAnswers, "answer_count");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    rig.keys.always = 0x1C0D;
    rig.install();
    door_state_clear();
    door_state.disable_options = kDisableDropFile | kDisableTimeLimit;
    door_init();
    door_state.inactivity_seconds = 0;
    std::strcpy(door_state.user_name, "Fuzz Caller");

    try {
        Booth booth;
        // Saves reach no file: a vote's save fails and is reported, as on a
        // disk the door may not write.
        booth.data_path = "/nonexistent-quorix-fuzz/quorix.bbs";
        booth_load_bytes(booth, {data, size});
        const BoothFile& rec = booth.record;
        check_counts(rec);
        const BoothFile loaded = rec;
        // The caller's row: one from the file when it has callers, else a new one.
        booth.caller_row = static_cast<int16_t>(
            rec.caller_count > 0 ? size % rec.caller_count : booth_record_add_caller(booth.record, "Fuzz Caller"));
        booth_choose_topic(booth, 0);
        booth_choose_topic(booth, 1);
        for (int q = 0; q < rec.question_count; ++q) booth_show_results(booth, q);
        if (rec.question_count > 0) {
            const int q = static_cast<int>(size % rec.question_count);
            if (rec.answer_count[q] > 0) booth_record_vote(booth, q, static_cast<int>(size % rec.answer_count[q]));
            booth_delete_question(booth, 0);
        }
        booth_show_menu(booth);
        check_counts(rec);
        // The same changes replayed onto the file as loaded.
        BoothFile disk = loaded;
        booth.journal.replay(disk, door_state.user_name);
        check_counts(disk);
    } catch (const Ended&) {
    }
    return 0;
}
