// The voting booth: start-up, the main menu and its commands, voting and
// results, and quorix.bbs loaded at the start and saved by the exit hook.
#include "booth/booth.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "booth/check.h"
#include "booth/parked.h"
#include "booth/store.h"
#include "porticora/porticora.h"

BoothFile booth_file;
int16_t booth_user_index;
int16_t booth_is_sysop;
int16_t booth_command;
int16_t booth_current_question;
int16_t booth_answer_choice;
char booth_input[80];
BoothJournal booth_journal;
const char* booth_data_path = "quorix.bbs";
int booth_lock_timeout_ms = 10000;

namespace {

namespace files = porticora::files;

constexpr uint8_t kGreen = 0x0A;
constexpr uint8_t kCyan = 0x0B;
constexpr uint8_t kRed = 0x0C;
constexpr uint8_t kYellow = 0x0E;

constexpr const char kSignOn[] = "[Quorix 3.20] Polls by and for the callers of this board\n\r";
constexpr const char kMenuNotice[] = "     Vote once on each question, then see how others voted\n\r";
constexpr const char kPressAnyKey[] = "Press any key to continue...\n\r";
constexpr const char kVoteNotSaved[] = "Your vote could not be saved: the sysop has been told.";
constexpr const char kQuestionNotSaved[] = "Your question could not be saved: the sysop has been told.";
constexpr const char kDeleteNotSaved[] = "The delete could not be saved: the sysop has been told.";

// The record was read (or made) this run; until then the save has nothing to write.
bool booth_loaded = false;
// The file as this call last took it in, so a fresh view re-reads only a changed file.
std::optional<files::FileStamp> seen_stamp;
// This call's changes parked beside the booth (when a save could not lock it).
std::string parked_path;
bool lock_failed = false;
bool read_only_told = false;
// Shown on the next results screen: the vote that led there was not saved.
const char* results_notice = nullptr;
// The caller has a row (in memory at least) from identification on.
bool caller_identified = false;

bool is_key(int16_t key, char upper) {
    return key == upper || key == upper - 'A' + 'a';
}

// Waits for Y or N (either case), echoing nothing; true for yes.
bool ask_yes_no() {
    for (;;) {
        int16_t key = door_get_key(1);
        if (is_key(key, 'Y')) return true;
        if (is_key(key, 'N')) return false;
    }
}

// The caller's flag for question q; a caller without a row has voted on nothing.
bool caller_voted(int q) {
    if (booth_user_index < 0 || booth_user_index >= kMaxCallers || q < 0 || q >= kMaxQuestions) return false;
    return booth_file.voted[booth_user_index][q] != 0;
}

int input_value() {
    return std::atoi(booth_input);
}

bool question_in_use(int q) {
    return q >= 0 && q < booth_file.question_count;
}

}  // namespace

void booth_reset() {
    std::memset(static_cast<void*>(&booth_file), 0, sizeof booth_file);
    booth_user_index = -1;
    booth_is_sysop = 0;
    booth_command = 0;
    booth_current_question = -1;
    booth_answer_choice = 0;
    std::memset(booth_input, 0, sizeof booth_input);
    booth_journal.start(booth_file);
    booth_loaded = false;
    seen_stamp.reset();
    parked_path.clear();
    lock_failed = false;
    read_only_told = false;
    results_notice = nullptr;
    caller_identified = false;
}

// --- The data file ---

namespace {

// What the change being saved was, for the caller's line when it fails.
enum class Change { kCaller, kVote, kQuestion, kDelete, kExit };

const char* caller_name() {
    return caller_identified || booth_user_index >= 0 ? door_state.user_name : nullptr;
}

void tell_sysop(const std::string& event) {
    door_log("%s", event.c_str());
    door_sysop_notice(("Quorix: " + event).c_str());
}

// Takes in a record the store read or wrote: the caller's row found again.
void take_record(const BoothFile& rec) {
    booth_file = rec;
    booth_journal.start(booth_file);
    booth_user_index = static_cast<int16_t>(booth_record_find_caller(booth_file, door_state.user_name));
    seen_stamp = files::stamp(booth_data_path);
}

// The changes stay safe on disk when the file could not be locked; false when
// not even that worked.
bool park(const std::string& why) {
    if (parked_path.empty())
        parked_path = booth_parked_name(files::resolve(booth_data_path), door_state.node_number, files::process_id(),
                                        files::random_tag());
    if (files::replace(parked_path, booth_parked_encode(booth_journal, caller_name()))) {
        door_log("%s; this call's changes are parked in %s until a save can lock it", why.c_str(), parked_path.c_str());
        return true;
    }
    tell_sysop(why + "; parking the changes in " + parked_path + " failed too: " + std::strerror(errno));
    return false;
}

// Saves this call's changes under the lock; false (after telling the caller
// why, for the changes the caller made) when they are not on disk.
bool commit(Change what) {
    if (!booth_loaded) return false;
    // After one long wait this call waits less, so a stale lock costs the
    // caller at most one full limit.
    const int wait = lock_failed ? booth_lock_timeout_ms / 10 : booth_lock_timeout_ms;
    const StoreResult r =
        booth_store_update(booth_data_path, wait, [](BoothFile& disk) { booth_journal.replay(disk, caller_name()); });
    for (const std::string& note : r.notes) door_log("%s", note.c_str());
    if (r.damaged) door_sysop_notice("Quorix: quorix.bbs was damaged and repaired; see the log");
    bool saved = false;
    switch (r.status) {
        case StoreStatus::kSaved:
        case StoreStatus::kUnchanged:
            take_record(r.record);
            if (!parked_path.empty()) {
                files::remove(parked_path);
                parked_path.clear();
            }
            lock_failed = false;
            return true;
        case StoreStatus::kNoLock:
            lock_failed = !r.interrupted;
            saved = park(r.cause);
            break;
        case StoreStatus::kReadOnly:
            if (!read_only_told) door_log("%s: this call's changes are not kept", r.cause.c_str());
            read_only_told = true;
            break;
        default:
            tell_sysop(r.cause);
            break;
    }
    if (saved || what == Change::kCaller || what == Change::kExit) return saved;
    const bool ro = r.status == StoreStatus::kReadOnly;
    const char* line = nullptr;
    switch (what) {
        case Change::kVote:
            line = ro ? "This booth is read-only: your vote was not kept." : kVoteNotSaved;
            break;
        case Change::kQuestion:
            line = ro ? "This booth is read-only: your question was not kept." : kQuestionNotSaved;
            break;
        default:
            line = ro ? "This booth is read-only: the delete was not kept." : kDeleteNotSaved;
            break;
    }
    if (what == Change::kVote) {
        results_notice = line;  // the results screen that follows shows it
    } else {
        door_set_colour(kRed);
        door_printf("\n\r%s\n\r", line);
        door_set_colour(kCyan);
        door_send_string(kPressAnyKey);
        door_get_key(1);
    }
    return false;
}

bool same_question(const BoothFile& a, int qa, const BoothFile& b, int qb) {
    return std::strcmp(a.title[qa], b.title[qb]) == 0 && std::strcmp(a.creator[qa], b.creator[qb]) == 0 &&
           std::strcmp(a.question[qa], b.question[qb]) == 0;
}

// After the record was taken in afresh, the current question where it now is
// (another node may have deleted one before it); -1 when it is gone.
void follow_current(const BoothFile& before) {
    const int q = booth_current_question;
    if (q < 0 || q >= kMaxQuestions) return;
    if (q < booth_file.question_count && same_question(before, q, booth_file, q)) return;
    booth_current_question = -1;
    for (int d = 0; d < booth_file.question_count; ++d)
        if (same_question(before, q, booth_file, d)) {
            booth_current_question = static_cast<int16_t>(d);
            return;
        }
}

}  // namespace

void booth_load_bytes(std::span<const uint8_t> bytes) {
    // Too short to be a booth: an empty one (the save keeps the file aside first).
    if (bytes.size() < kBoothFileSize) bytes = {};
    booth_record_from_bytes(booth_file, bytes);
    booth_record_repair(booth_file);
    booth_journal.start(booth_file);
    booth_loaded = true;
}

void booth_load() {
    // Nodes may share the file through a link; anything but a regular file
    // (a FIFO, a device) is refused without waiting and never saved over.
    std::string refused;
    auto bytes = files::read_all(booth_data_path, kBoothFileSize, files::Links::Follow, &refused);
    if (!bytes && refused.empty()) {
        // All or nothing, exclusive: a node that lost the race reads the winner's file.
        if (files::create_whole(booth_data_path, files::Bytes(kBoothFileSize, 0))) {
            bytes = files::Bytes(kBoothFileSize, 0);
        } else {
            const int e = errno;
            bytes = files::read_all(booth_data_path, kBoothFileSize, files::Links::Follow, &refused);
            if (!bytes && refused.empty())
                tell_sysop(std::string("quorix.bbs cannot be read or made: ") + std::strerror(e));
        }
    }
    if (!refused.empty()) door_log("data file refused: %s", refused.c_str());
    const auto st = files::stamp(booth_data_path);
    booth_load_bytes(bytes ? std::span<const uint8_t>(*bytes) : std::span<const uint8_t>());
    seen_stamp = st;
    // A damaged file is kept aside and repaired before the call uses it.
    if (bytes && (bytes->size() < kBoothFileSize || booth_damaged(booth_check_bytes(*bytes)))) commit(Change::kExit);
}

void booth_refresh() {
    // Changes not yet on disk stay in view; the next save merges both.
    if (!booth_loaded || !booth_journal.empty()) return;
    const auto st = files::stamp(booth_data_path);
    if (!st || st == seen_stamp) return;
    const auto bytes = files::read_all(booth_data_path, kBoothFileSize, files::Links::Follow);
    if (!bytes) return;
    BoothFile fresh;
    booth_record_from_bytes(fresh, bytes->size() < kBoothFileSize ? std::span<const uint8_t>() : *bytes);
    // The caller's row not yet on disk: what is in memory is newer.
    if (caller_identified && booth_record_find_caller(fresh, door_state.user_name) < 0) return;
    const BoothFile before = booth_file;
    booth_load_bytes(*bytes);
    booth_user_index = static_cast<int16_t>(booth_record_find_caller(booth_file, door_state.user_name));
    seen_stamp = st;
    follow_current(before);
}

void booth_save() {
    commit(Change::kExit);
}

void booth_delete_question() {
    const int q = booth_current_question;
    if (!question_in_use(q)) return;
    booth_record_delete(booth_file, q);
    booth_journal.delete_question(q);
}

// --- Start-up and the main menu ---

int booth_main(int argc, char** argv) {
    booth_reset();
    if (argc > 1 && argv[1] != nullptr) {
        std::strncpy(door_state.drop_file_dir, argv[1], sizeof door_state.drop_file_dir - 1);
        door_state.drop_file_dir[sizeof door_state.drop_file_dir - 1] = '\0';
        if (std::strlen(argv[1]) >= sizeof door_state.drop_file_dir) door_state.drop_file_arg_too_long = argv[1];
    }
    door_send_string(kSignOn);
    door_state.before_exit_hook = booth_save;
    booth_load();
    booth_identify_caller();
    booth_main_loop();
    return 0;
}

void booth_identify_caller() {
    int u = booth_record_find_caller(booth_file, door_state.user_name);
    booth_is_sysop = std::strcmp(door_state.user_name, door_state.sysop_name) == 0 ? 1 : 0;
    if (u < 0) {
        if (booth_file.caller_count >= kMaxCallers) {
            tell_sysop(std::string("the caller table is full (") + std::to_string(kMaxCallers) +
                       " callers): " + door_state.user_name + " was sent back with errorlevel 12");
            door_exit(12, 0);
        }
        u = booth_record_add_caller(booth_file, door_state.user_name);
        booth_user_index = static_cast<int16_t>(u);
        caller_identified = true;
        // The replay adds the row again to the file as it stands.
        if (commit(Change::kCaller)) return;
    }
    booth_user_index = static_cast<int16_t>(u);
    caller_identified = true;
}

void booth_main_loop() {
    for (;;) {
        booth_show_menu();
        door_set_colour(kYellow);
        door_printf("Select Command (%d mins)\n\r", door_state.minutes_left);
        door_set_colour(kCyan);
        booth_command = door_get_key(1);
        if (is_key(booth_command, 'V')) {
            booth_vote();
        } else if (is_key(booth_command, 'R')) {
            booth_view_results();
        } else if (is_key(booth_command, 'A')) {
            booth_add_question();
        } else if (is_key(booth_command, 'P')) {
            door_page_sysop();
        } else if (is_key(booth_command, 'D')) {
            if (booth_is_sysop) booth_delete_command();
        } else if (is_key(booth_command, 'G')) {
            door_printf("\n\rGoodbye from %s...\n\r", door_state.bbs_name);
            door_exit(11, 1);
        } else if (is_key(booth_command, 'Q')) {
            door_printf("\n\rReturning you to %s...\n\r", door_state.bbs_name);
            door_exit(10, 0);
        }
    }
}

void booth_show_menu() {
    door_flush_input();
    door_clear_screen();
    if (door_show_file("QUORIX")) return;
    if (door_state.ansi) {
        door_set_colour(kRed);
        door_send_string(
            "\n\r\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
            "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF\n\r\xB3 ");
        door_set_colour(kGreen);
        door_send_string("Quorix \xFE Porticora 3.30 Demo Door ");
        door_set_colour(kRed);
        door_send_string(
            "\xB3\n\r\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
            "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9\n\r");
    } else {
        door_send_string("\n\r+-----------------------------------+\n\r");
        door_send_string("| Quorix - Porticora 3.30 Demo Door |\n\r");
        door_send_string("+-----------------------------------+\n\r");
    }
    door_send_string(kMenuNotice);
    door_set_colour(kCyan);
    door_send_string("\n\r       [V] Vote on a Topic\n\r");
    door_send_string("       [R] View results\n\r");
    door_send_string("       [A] Add a new question\n\r");
    door_send_string("       [P] Page Sysop\n\r");
    if (booth_is_sysop == 1) door_send_string("       [D] Delete Booth\n\r");
    door_send_string("       [G] Goodbye (Logoff)\n\r");
    door_send_string("       [Q] Return to BBS\n\r\n\r");
}

// --- Commands ---

void booth_vote() {
    for (;;) {
        booth_choose_topic(0);
        const int q = booth_current_question;
        if (q == -1) return;
        door_set_colour(kRed);
        door_send_string("\n\r\n\r");
        door_clear_screen();
        door_send_string(booth_file.question[q]);
        door_send_string("\n\r");
        door_set_colour(kGreen);
        for (int j = 0; j < booth_file.answer_count[q]; ++j)
            door_printf("    %2d.) %s\n\r", j + 1, booth_file.answer[q][j]);
        door_set_colour(kCyan);
        door_send_string("\n\rSelect answer, [O] for other, or [Enter] to pass: ");
        door_set_colour(kYellow);
        door_input_line(booth_input, 2, 0x20, 0x7F);
        door_set_colour(kCyan);
        booth_answer_choice = static_cast<int16_t>(input_value() - 1);
        if (booth_input[0] == 'O' || booth_input[0] == 'o') {
            if (booth_file.answer_count[q] >= kMaxAnswers) {
                door_send_string("\n\r\n\rThis question already has 20 answers!\n\r");
                door_send_string(kPressAnyKey);
                door_get_key(1);
            } else {
                door_send_string("\n\r\n\rWhat is your \"Other\" answer?\n\r");
                if (booth_enter_answer()) {
                    booth_answer_choice = static_cast<int16_t>(booth_file.answer_count[q] - 1);
                    booth_record_vote();
                }
            }
        } else if (booth_answer_choice >= 0 && booth_answer_choice < booth_file.answer_count[q]) {
            booth_record_vote();
        }
    }
}

void booth_view_results() {
    for (;;) {
        booth_choose_topic(1);
        if (booth_current_question == -1) return;
        booth_show_results();
    }
}

void booth_add_question() {
    door_clear_screen();
    if (booth_file.question_count >= kMaxQuestions) {
        door_send_string("Sorry, Quorix has a limit of 20 questions.\n\r");
        door_send_string("Press any key to continue...\n\r\n\r");
        door_get_key(1);
        return;
    }
    const int n = booth_file.question_count;
    booth_copy_text(booth_file.creator[n], door_state.user_name);
    booth_file.total_votes[n] = 0;
    for (int u = 0; u < booth_file.caller_count; ++u) booth_file.voted[u][n] = 0;

    door_send_string("\n\r\n\rWhat is the title of your question?\n\r > ");
    door_set_colour(kYellow);
    door_input_line(booth_input, 59, 0x20, 0x7F);
    door_set_colour(kCyan);
    booth_copy_text(booth_file.title[n], booth_input);
    if (booth_input[0] == '\0') return;

    door_send_string("\n\rWhat is your question?\n\r > ");
    door_set_colour(kYellow);
    door_input_line(booth_input, 59, 0x20, 0x7F);
    door_set_colour(kCyan);
    booth_copy_text(booth_file.question[n], booth_input);
    if (booth_input[0] == '\0') return;

    door_send_string("\n\rNow, enter the possible answers to your question:\n\r");
    booth_current_question = static_cast<int16_t>(n);
    booth_file.answer_count[n] = 0;
    while (booth_enter_answer() != 0) {
    }

    door_set_colour(kCyan);
    door_send_string("Do you wish to save this question? (Y/N) ");
    if (ask_yes_no()) {
        ++booth_file.question_count;
        booth_journal.add_question(booth_file, n);
        commit(Change::kQuestion);
    }
}

void booth_delete_command() {
    door_clear_screen();
    door_send_string("Please enter question number to delete: ");
    door_set_colour(kYellow);
    door_input_line(booth_input, 2, '0', '9');
    booth_current_question = static_cast<int16_t>(input_value() - 1);
    door_set_colour(kCyan);
    if (!question_in_use(booth_current_question)) return;
    door_printf("\n\r\n\r Delete: %s\n\r\n\r", booth_file.title[booth_current_question]);
    door_set_colour(kRed);
    door_send_string("Are You Sure? (Y/N)\n\r");
    door_set_colour(kCyan);
    if (!ask_yes_no()) return;
    booth_delete_question();
    commit(Change::kDelete);
}

// --- Topics, answers, votes and results ---

void booth_choose_topic(int16_t mode) {
    for (;;) {
        booth_refresh();
        door_set_colour(kRed);
        door_clear_screen();
        door_send_string("Choose A Topic:\n\r");
        door_set_colour(kGreen);
        int listed = 0;
        for (int q = 0; q < booth_file.question_count; ++q) {
            if (caller_voted(q) != (mode != 0)) continue;
            door_printf("    %d.) %s\n\r", q + 1, booth_file.title[q]);
            ++listed;
        }
        if (listed == 0) door_send_string("\n\r    No Topics to choose from.\n\r\n\r");
        door_set_colour(kCyan);
        door_send_string("Select topic, or [Enter] to return to main menu: ");
        door_set_colour(kYellow);
        door_input_line(booth_input, 2, '0', '9');
        booth_current_question = static_cast<int16_t>(input_value() - 1);
        if (booth_current_question == -1) return;
        if (question_in_use(booth_current_question) && caller_voted(booth_current_question) == (mode != 0)) return;
    }
}

int16_t booth_enter_answer() {
    const int q = booth_current_question;
    if (q < 0 || q >= kMaxQuestions || booth_file.answer_count[q] >= kMaxAnswers) return 0;
    door_set_colour(kCyan);
    door_printf(" %2d> ", booth_file.answer_count[q] + 1);
    door_set_colour(kYellow);
    door_input_line(booth_input, 59, 0x20, 0x7F);
    if (booth_input[0] == '\0') return 0;
    const int j = booth_file.answer_count[q];
    booth_file.votes[q][j] = 0;
    booth_copy_text(booth_file.answer[q][j], booth_input);
    ++booth_file.answer_count[q];
    // Answers typed while a question is being added travel with that question.
    if (question_in_use(q)) booth_journal.add_answer(booth_file, q, j);
    return 1;
}

void booth_record_vote() {
    const int q = booth_current_question;
    const int j = booth_answer_choice;
    if (q < 0 || q >= kMaxQuestions || j < 0 || j >= kMaxAnswers) return;
    booth_record_count_vote(booth_file, booth_user_index, q, j);
    booth_journal.vote(q, j);
    // The results shown are the file's, other nodes' votes included.
    const BoothFile before = booth_file;
    if (commit(Change::kVote)) follow_current(before);
    booth_show_results();
}

void booth_show_results() {
    const char* notice = results_notice;
    results_notice = nullptr;
    if (!notice) booth_refresh();
    const int q = booth_current_question;
    if (q < 0 || q >= kMaxQuestions) return;
    door_set_colour(kRed);
    door_clear_screen();
    door_printf("%s\n\r(Created by: %s)\n\r", booth_file.title[q], booth_file.creator[q]);
    door_set_colour(kGreen);
    for (int j = 0; j < booth_file.answer_count[q]; ++j) {
        const int v = booth_file.votes[q][j];
        door_printf("  %-3d  %3d%%   %s\n\r", v, booth_percent(v, booth_file.total_votes[q]), booth_file.answer[q][j]);
    }
    if (notice) {
        door_set_colour(kRed);
        door_printf("\n\r%s\n\r", notice);
    }
    door_set_colour(kCyan);
    door_send_string("\n\rPress any key to continue...");
    door_get_key(1);
    door_send_string("\n\r\n\r");
}
