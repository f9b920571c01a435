// The voting booth: start-up, the main menu and its commands, voting and
// results, and quorix.bbs loaded at the start and saved by the exit hook.
#include "booth/booth.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "kit/core/door_state.h"
#include "kit/platform/files.h"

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

// The record was read (or made) this run; until then the save has nothing to write.
bool booth_loaded = false;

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
}

// --- The data file ---

void booth_load_bytes(std::span<const uint8_t> bytes) {
    booth_record_from_bytes(booth_file, bytes);
    booth_journal.start(booth_file);
    booth_loaded = true;
}

void booth_load() {
    auto bytes = files::read_all(booth_data_path, kBoothFileSize);
    if (!bytes) {
        files::Bytes fresh(kBoothFileSize, 0);
        // Exclusive create: a node that lost the race reads the winner's file.
        if (files::create_new(booth_data_path, fresh)) {
            bytes = std::move(fresh);
        } else {
            bytes = files::read_all(booth_data_path, kBoothFileSize);
        }
    }
    booth_load_bytes(bytes ? std::span<const uint8_t>(*bytes) : std::span<const uint8_t>());
}

void booth_save() {
    if (!booth_loaded) return;
    // Nodes may share the file through a link: lock and replace what it points to.
    const std::string path = files::resolve(booth_data_path);
    // Another node's save holds the lock for milliseconds; one that never lets
    // go (a hung network share) must not cost this call its votes, so after
    // the timeout the save goes ahead: the replacement is atomic either way.
    files::Lock lock(path, booth_lock_timeout_ms);
    auto fresh = files::read_all(path, std::numeric_limits<size_t>::max());
    if (!fresh) return;  // gone or unreadable: as with a file that cannot be opened
    // A file the sysop made read-only keeps its contents, as it always has.
    if (!files::patch(path, 0, {})) return;
    BoothFile disk;
    booth_record_from_bytes(disk, *fresh);
    if (std::memcmp(&disk, &booth_journal.loaded(), sizeof disk) != 0) {
        // Another node saved since the load: apply this call's changes to its file.
        booth_journal.replay(disk, booth_user_index >= 0 ? door_state.user_name : nullptr);
        booth_file = disk;
        booth_user_index = static_cast<int16_t>(booth_record_find_caller(booth_file, door_state.user_name));
    }
    // Bytes beyond the record belong to someone else: they go back as they were.
    const size_t tail = fresh->size() > kBoothFileSize ? fresh->size() - kBoothFileSize : 0;
    files::Bytes out(kBoothFileSize + tail);
    std::memcpy(out.data(), &booth_file, kBoothFileSize);
    if (tail != 0) std::memcpy(out.data() + kBoothFileSize, fresh->data() + kBoothFileSize, tail);
    if (out != *fresh) files::replace(path, out);
    booth_journal.start(booth_file);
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
    if (u < 0) {
        if (booth_file.caller_count >= kMaxCallers) door_exit(12, 0);
        u = booth_record_add_caller(booth_file, door_state.user_name);
    }
    booth_user_index = static_cast<int16_t>(u);
    booth_is_sysop = std::strcmp(door_state.user_name, door_state.sysop_name) == 0 ? 1 : 0;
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
    if (ask_yes_no()) booth_delete_question();
}

// --- Topics, answers, votes and results ---

void booth_choose_topic(int16_t mode) {
    for (;;) {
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
    booth_show_results();
}

void booth_show_results() {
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
    door_set_colour(kCyan);
    door_send_string("\n\rPress any key to continue...");
    door_get_key(1);
    door_send_string("\n\r\n\r");
}
