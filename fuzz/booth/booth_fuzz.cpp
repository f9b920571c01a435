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
        booth_reset();
        // Saves reach no file: a vote's save fails and is reported, as on a
        // disk the door may not write.
        booth_data_path = "/nonexistent-quorix-fuzz/quorix.bbs";
        booth_load_bytes({data, size});
        check_counts(booth_file);
        const BoothFile loaded = booth_file;
        // The caller's row: one from the file when it has callers, else a new one.
        booth_user_index =
            static_cast<int16_t>(booth_file.caller_count > 0 ? size % booth_file.caller_count
                                                             : booth_record_add_caller(booth_file, "Fuzz Caller"));
        booth_choose_topic(0);
        booth_choose_topic(1);
        for (int q = 0; q < booth_file.question_count; ++q) {
            booth_current_question = static_cast<int16_t>(q);
            booth_show_results();
        }
        if (booth_file.question_count > 0) {
            booth_current_question = static_cast<int16_t>(size % booth_file.question_count);
            if (booth_file.answer_count[booth_current_question] > 0) {
                booth_answer_choice = static_cast<int16_t>(size % booth_file.answer_count[booth_current_question]);
                booth_record_vote();
            }
            booth_current_question = 0;
            booth_delete_question();
        }
        booth_show_menu();
        check_counts(booth_file);
        // The same changes replayed onto the file as loaded.
        BoothFile disk = loaded;
        booth_journal.replay(disk, door_state.user_name);
        check_counts(disk);
    } catch (const Ended&) {
    }
    return 0;
}
