// The voting booth: start-up, the main menu and its commands, voting and
// results, and quorix.bbs loaded at the start and saved by the exit hook.
#include "booth/booth.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "booth/check.h"
#include "booth/ext_store.h"
#include "booth/parked.h"
#include "booth/poll.h"
#include "booth/store.h"
#include "porticora/porticora.h"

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
// A change that another node's left no room for, found at the save.
constexpr const char kQuestionNoRoom[] = "Your question could not be added: this booth already has 20 questions.";
constexpr const char kAnswerNoRoom[] = "Your answer could not be added: this question already has 20 answers.";
constexpr const char kVoteNoRow[] = "Your vote could not be kept: the booth has no room for another caller.";
constexpr const char kVoteQuestionGone[] = "Your vote could not be kept: the question was deleted.";
constexpr const char kVoteNotChanged[] = "Your vote could not be changed: your earlier picks are not known.";
constexpr const char kAddLevel[] = "Sorry, your security level may not add questions.";

// The booth's own errorlevels as the sysop's log names them.
constexpr DoorErrorlevelReason kErrorlevelReasons[] = {
    {errorlevel_value(BoothErrorlevel::ReturnToBbs), "caller returned to the BBS"},
    {errorlevel_value(BoothErrorlevel::Goodbye), "caller said goodbye"},
    {errorlevel_value(BoothErrorlevel::CallerTableFull), "caller table full"},
};

// Every ending of the call saves its booth first.
void save_booth(void* booth) {
    booth_save(*static_cast<Booth*>(booth));
}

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

// The highest byte a text field takes: every code page 437 glyph from the
// space up, the caller's own letters among them (a UTF-8 caller's reach the
// field as their code page 437 bytes). 0xFF is left out: a blank to the eye.
constexpr uint8_t kTextHigh = 0xFE;

// A line of the caller's, read into a fresh buffer.
struct Line {
    char text[80]{};
    Line(int16_t max, uint8_t low, uint8_t high) { door_input_line(text, max, low, high); }
    bool empty() const { return text[0] == '\0'; }
    int value() const { return std::atoi(text); }
};

bool question_in_use(const Booth& b, int q) {
    return q >= 0 && q < b.record.question_count;
}

}  // namespace

// --- The data file ---

namespace {

// What the change being saved was, for the caller's line when it fails.
enum class Change { kCaller, kVote, kQuestion, kDelete, kExit };

const char* caller_name(const Booth& b) {
    return b.caller_identified || b.caller_row >= 0 ? door_state.user_name : nullptr;
}

void tell_sysop(const std::string& event) {
    door_log("%s", event.c_str());
    door_sysop_notice(("Quorix: " + event).c_str());
}

// Takes in a record (and quorix.ext) the store read or wrote: the caller's row found again.
void take_record(Booth& b, const BoothFile& rec, const BoothExt& ext) {
    b.record = rec;
    b.ext = ext;
    b.journal.start(b.record);
    b.caller_row = static_cast<int16_t>(booth_record_find_caller(b.record, door_state.user_name));
    b.seen_stamp = files::stamp(b.data_path);
    b.seen_ext_stamp = files::stamp(booth_ext_path(b.data_path));
}

// The changes stay safe on disk when the file could not be locked; false when
// not even that worked.
bool park(Booth& b, const std::string& why) {
    // Nothing changed: nothing to keep (a caller's row comes with the next save).
    if (b.journal.empty()) {
        door_log("%s; this call has no changes to keep", why.c_str());
        return true;
    }
    if (b.parked_path.empty()) {
        std::string refused;
        const auto data = files::resolve_trusted(b.data_path, &refused);
        if (!data) {
            tell_sysop(why + "; the changes are not parked beside it: " + refused);
            return false;
        }
        b.parked_path = booth_parked_name(*data, door_state.node_number, files::process_id(), files::random_tag());
    }
    if (!b.parked_hold) b.parked_hold = std::make_shared<files::HeldFile>();
    if (b.parked_hold->write(b.parked_path, booth_parked_encode(b.journal, caller_name(b)))) {
        door_log("%s; this call's changes are parked in %s until a save can lock it", why.c_str(),
                 b.parked_path.c_str());
        return true;
    }
    tell_sysop(why + "; parking the changes in " + b.parked_path + " failed too: " + std::strerror(errno));
    return false;
}

[[noreturn]] void caller_table_full(Booth& b) {
    tell_sysop(std::string("the caller table is full (") + std::to_string(kMaxCallers) +
               " callers): " + door_state.user_name + " was sent back with errorlevel 12");
    // No row: the save at the end has nothing of this caller's to keep.
    b.caller_row = -1;
    b.caller_identified = false;
    door_exit(BoothErrorlevel::CallerTableFull, kKeepLine);
}

// The caller's line for a change the save left out because it no longer fit;
// nullptr when there is nothing to tell (a vote the caller cast on another node).
const char* drop_line(const ReplayOutcome& out) {
    for (const auto& [kind, why] : out.dropped) {
        switch (why) {
            case ReplayDrop::kQuestionsFull:
                return kQuestionNoRoom;
            case ReplayDrop::kAnswersFull:
                return kAnswerNoRoom;
            case ReplayDrop::kNoRow:
                return kVoteNoRow;
            case ReplayDrop::kQuestionGone:
                if (kind == JournalEntry::Kind::kVote) return kVoteQuestionGone;
                break;
            case ReplayDrop::kAlreadyVoted:
                break;
            case ReplayDrop::kPicksUnknown:
                return kVoteNotChanged;
        }
    }
    return nullptr;
}

void tell_caller(Change what, const char* line) {
    if (what == Change::kVote) return;  // the results screen shows it
    door_set_colour(kRed);
    door_printf("\n\r%s\n\r", line);
    door_set_colour(kCyan);
    door_send_string(kPressAnyKey);
    door_get_key(1);
}

// Saves this call's changes under the lock; false (after telling the caller
// why, for the changes the caller made) when they are not on disk.
bool commit(Booth& b, Change what) {
    if (!b.loaded) return false;
    // After one long wait this call waits less, so a stale lock costs the
    // caller at most one full limit.
    const int wait = b.lock_failed ? b.lock_timeout_ms / 10 : b.lock_timeout_ms;
    ReplayOutcome replayed;
    const StoreResult r = booth_store_update(b.data_path, wait, [&b, &replayed](BoothFile& disk, BoothExt& ext) {
        replayed = b.journal.replay(disk, caller_name(b), &ext);
    });
    for (const std::string& note : r.notes) door_log("%s", note.c_str());
    if (r.damaged)
        door_sysop_notice("Quorix: quorix.bbs was damaged and repaired; see the log");
    else if (r.ext_damaged)
        door_sysop_notice("Quorix: quorix.ext was damaged and kept aside; see the log");
    bool saved = false;
    switch (r.status) {
        case StoreStatus::kSaved:
        case StoreStatus::kUnchanged: {
            take_record(b, r.record, r.ext);
            if (!b.parked_path.empty()) {
                files::remove(b.parked_path);
                b.parked_hold.reset();
                b.parked_path.clear();
            }
            b.lock_failed = false;
            if (replayed.row_missing && what == Change::kCaller) caller_table_full(b);
            if (replayed.dropped.empty()) return true;
            door_log("%s: %s of %s no longer fit the booth and were left out: %s", b.data_path.c_str(),
                     std::to_string(replayed.dropped.size()).c_str(), door_state.user_name,
                     booth_replay_drops(replayed).c_str());
            const char* line = drop_line(replayed);
            if (!line) return true;
            if (what == Change::kVote) b.results_notice = line;
            if (what == Change::kVote || what == Change::kQuestion || what == Change::kDelete) tell_caller(what, line);
            return false;
        }
        case StoreStatus::kNoLock:
            b.lock_failed = !r.interrupted;
            saved = park(b, r.cause);
            break;
        case StoreStatus::kReadOnly:
            if (!b.read_only_told) door_log("%s: this call's changes are not kept", r.cause.c_str());
            b.read_only_told = true;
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
    if (what == Change::kVote) b.results_notice = line;  // the results screen that follows shows it
    tell_caller(what, line);
    return false;
}

// After the record was taken in afresh, where question q of the record
// before is now (another node may have deleted one before it); -1 when it is gone.
int follow_question(const Booth& b, const BoothFile& before, int q) {
    if (q < 0 || q >= kMaxQuestions) return q;
    if (q < b.record.question_count && booth_record_same_question(before, q, b.record, q)) return q;
    for (int d = 0; d < b.record.question_count; ++d)
        if (booth_record_same_question(before, q, b.record, d)) return d;
    return -1;
}

}  // namespace

void booth_load_bytes(Booth& b, std::span<const uint8_t> bytes) {
    // Too short to be a booth: an empty one (the save keeps the file aside first).
    if (bytes.size() < kBoothFileSize) bytes = {};
    booth_record_from_bytes(b.record, bytes);
    booth_record_repair(b.record);
    b.journal.start(b.record);
    b.loaded = true;
}

namespace {

// quorix.ext as it stands beside the record just taken in, read without the
// lock: picks that do not match the record's counts (another node is between
// its two writes, or a program wrote quorix.bbs alone) are not used. Whether
// the file is damaged (the next save keeps it aside).
bool take_ext(Booth& b) {
    const std::string path = booth_ext_path(b.data_path);
    b.seen_ext_stamp = files::stamp(path);
    ExtLoad load = booth_ext_read(path);
    b.ext = std::move(load.ext);
    booth_ext_check_counts(b.ext, b.record);
    booth_ext_reconcile(b.ext, b.record);
    return load.state == ExtLoad::State::kDamaged;
}

}  // namespace

namespace {

// A link in the booth's directory that this door may not follow (another
// user's, or one to a file that is neither this user's nor the booth group's)
// would have it show and replace that file: the door does not start.
void refuse_untrusted_links(const Booth& b) {
    std::string refused;
    const auto data = files::resolve_trusted(b.data_path, &refused);
    if (data) refused = files::Lock::refused_link(*data);
    if (!refused.empty()) door_startup_failure("Booth data file refused.", refused.c_str());
}

}  // namespace

void booth_load(Booth& b) {
    refuse_untrusted_links(b);
    // Nodes may share the file through a link; anything but a regular file
    // (a FIFO, a device) is refused without waiting and never saved over.
    std::string refused;
    auto bytes = files::read_all(b.data_path, kBoothFileSize, files::Links::Trusted, &refused);
    if (!bytes && refused.empty()) {
        // All or nothing, exclusive: a node that lost the race reads the winner's file.
        if (files::create_whole(b.data_path, files::Bytes(kBoothFileSize, 0))) {
            bytes = files::Bytes(kBoothFileSize, 0);
        } else {
            const int e = errno;
            bytes = files::read_all(b.data_path, kBoothFileSize, files::Links::Trusted, &refused);
            if (!bytes && refused.empty())
                tell_sysop(std::string("quorix.bbs cannot be read or made: ") + std::strerror(e));
        }
    }
    if (!refused.empty()) door_log("data file refused: %s", refused.c_str());
    const auto st = files::stamp(b.data_path);
    booth_load_bytes(b, bytes ? std::span<const uint8_t>(*bytes) : std::span<const uint8_t>());
    b.seen_stamp = st;
    booth_now_restart();
    const bool ext_damaged = take_ext(b);
    // A damaged file is kept aside and repaired before the call uses it.
    if ((bytes && (bytes->size() < kBoothFileSize || booth_damaged(booth_check_bytes(*bytes)))) || ext_damaged)
        commit(b, Change::kExit);
}

int booth_refresh(Booth& b, int current) {
    // Changes not yet on disk stay in view; the next save merges both.
    if (!b.loaded || !b.journal.empty()) return current;
    const auto st = files::stamp(b.data_path);
    if (!st) return current;
    if (st == b.seen_stamp) {
        // The sysop's tool changes quorix.ext alone.
        if (files::stamp(booth_ext_path(b.data_path)) != b.seen_ext_stamp) take_ext(b);
        return current;
    }
    const auto bytes = files::read_all(b.data_path, kBoothFileSize, files::Links::Trusted);
    if (!bytes) return current;
    BoothFile fresh;
    booth_record_from_bytes(fresh, bytes->size() < kBoothFileSize ? std::span<const uint8_t>() : *bytes);
    // The caller's row not yet on disk: what is in memory is newer.
    if (b.caller_identified && booth_record_find_caller(fresh, door_state.user_name) < 0) return current;
    const BoothFile before = b.record;
    booth_load_bytes(b, *bytes);
    b.caller_row = static_cast<int16_t>(booth_record_find_caller(b.record, door_state.user_name));
    b.seen_stamp = st;
    take_ext(b);
    return follow_question(b, before, current);
}

void booth_save(Booth& b) {
    commit(b, Change::kExit);
}

void booth_delete_question(Booth& b, int q) {
    if (!question_in_use(b, q)) return;
    b.journal.delete_question(b.record, q, &b.ext);
}

// --- Start-up and the main menu ---

namespace {

// A caller who hung up ends a wait for the booth's lock: the call ends now,
// its changes parked, instead of when the wait is over.
bool caller_hung_up() {
    return !door_carrier();
}

// A booth this node could not save into fails every save of the call: said at
// once, with the cause, rather than to every caller at every vote. A booth the
// sysop made read-only (nobody may write the file) is used as such.
void check_booth_directory(const Booth& b) {
    // A link the door may not follow is refused, with its own cause, at the load.
    const auto trusted = files::resolve_trusted(b.data_path);
    if (!trusted) return;
    const std::string& path = *trusted;
    if (const auto st = files::stamp(path); st && st->regular && (st->mode & 0222) == 0) return;
    const std::string why = files::replace_refused(path);
    if (!why.empty()) door_startup_failure("quorix.bbs cannot be saved by this node", why.c_str());
}

}  // namespace

int booth_main(int argc, char** argv) {
    Booth b;
    // The hooks must not reach this call's booth once the call has unwound.
    struct Unhook {
        ~Unhook() {
            door_state.before_exit_hook = {};
            files::set_lock_watch(nullptr);
        }
    } unhook;
    if (argc > 1 && argv[1] != nullptr) {
        std::strncpy(door_state.drop_file_dir, argv[1], sizeof door_state.drop_file_dir - 1);
        door_state.drop_file_dir[sizeof door_state.drop_file_dir - 1] = '\0';
        if (std::strlen(argv[1]) >= sizeof door_state.drop_file_dir) door_state.drop_file_arg_too_long = argv[1];
    }
    check_booth_directory(b);
    booth_read_settings(b);
    b.style = booth_style_setting();
    files::set_lock_watch(caller_hung_up);
    door_send_string(kSignOn);
    // Out before the load and a new caller's row save (two fsyncs), which
    // the caller would otherwise wait on for the first byte.
    door_flush_output();
    // Some BBSes add a node number or the like behind the directory: the
    // sysop finds it in the log rather than have the call refused for it.
    if (argc > 2) {
        std::string extra;
        for (int i = 2; i < argc; ++i) extra += std::string(extra.empty() ? "\"" : " \"") + argv[i] + "\"";
        door_log("arguments not used: %s", extra.c_str());
    }
    door_state.errorlevel_reasons = kErrorlevelReasons;
    door_state.errorlevel_reason_count = std::size(kErrorlevelReasons);
    door_state.before_exit_hook = {save_booth, &b};
    booth_load(b);
    // A new caller's row is claimed at the first key the menu waits for: the
    // first screen does not wait for its save (two fsyncs).
    booth_find_caller(b);
    if (b.style == BoothStyle::kModern)
        booth_modern_main_loop(b);
    else
        booth_main_loop(b);
    return 0;
}

void booth_find_caller(Booth& b) {
    int u = booth_record_find_caller(b.record, door_state.user_name);
    b.is_sysop = std::strcmp(door_state.user_name, door_state.sysop_name) == 0;
    if (u < 0) {
        if (b.record.caller_count >= kMaxCallers) caller_table_full(b);
        // Added as the save's replay adds it to the file.
        u = booth_journal_caller_row(b.record, door_state.user_name);
        b.row_unclaimed = true;
    }
    b.caller_row = static_cast<int16_t>(u);
    b.caller_identified = true;
}

void booth_claim_caller_row(Booth& b) {
    if (!b.row_unclaimed) return;
    b.row_unclaimed = false;
    // What the caller has been sent goes out before the save's fsyncs.
    door_flush_output();
    // The row is claimed in the file as it stands, under the lock: another
    // node may have taken the last one since the load.
    commit(b, Change::kCaller);
}

void booth_identify_caller(Booth& b) {
    booth_find_caller(b);
    booth_claim_caller_row(b);
}

void booth_main_loop(Booth& b) {
    for (;;) {
        booth_show_menu(b);
        door_set_colour(kYellow);
        door_printf("Select Command (%d mins)\n\r", door_state.minutes_left);
        door_set_colour(kCyan);
        booth_claim_caller_row(b);
        const int16_t command = door_get_key(1);
        if (is_key(command, 'V')) {
            booth_vote(b);
        } else if (is_key(command, 'R')) {
            booth_view_results(b);
        } else if (is_key(command, 'A')) {
            booth_add_question(b);
        } else if (is_key(command, 'P')) {
            door_page_sysop();
        } else if (is_key(command, 'D')) {
            if (b.is_sysop) booth_delete_command(b);
        } else if (is_key(command, 'G')) {
            door_printf("\n\rGoodbye from %s...\n\r", door_state.bbs_name);
            door_exit(BoothErrorlevel::Goodbye, kHangUp);
        } else if (is_key(command, 'Q')) {
            door_printf("\n\rReturning you to %s...\n\r", door_state.bbs_name);
            door_exit(BoothErrorlevel::ReturnToBbs, kKeepLine);
        }
    }
}

void booth_show_menu(const Booth& b) {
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
    if (b.is_sysop) door_send_string("       [D] Delete Booth\n\r");
    door_send_string("       [G] Goodbye (Logoff)\n\r");
    door_send_string("       [Q] Return to BBS\n\r\n\r");
}

// --- Commands ---

namespace {

// One answer typed after its number; empty when the caller entered none.
std::string enter_answer(int number) {
    door_set_colour(kCyan);
    door_printf(" %2d> ", number);
    door_set_colour(kYellow);
    const Line answer(59, 0x20, kTextHigh);
    return answer.text;
}

}  // namespace

void booth_vote(Booth& b) {
    for (;;) {
        const int q = booth_choose_topic(b, 0);
        if (q == -1) return;
        door_set_colour(kRed);
        door_send_string("\n\r\n\r");
        door_clear_screen();
        door_send_string(b.record.question[q]);
        door_send_string("\n\r");
        door_set_colour(kGreen);
        for (int j = 0; j < b.record.answer_count[q]; ++j)
            door_printf("    %2d.) %s\n\r", j + 1, b.record.answer[q][j]);
        door_set_colour(kCyan);
        door_send_string("\n\rSelect answer, [O] for other, or [Enter] to pass: ");
        door_set_colour(kYellow);
        const Line choice(2, 0x20, 0x7F);
        door_set_colour(kCyan);
        const int j = choice.value() - 1;
        if (choice.text[0] == 'O' || choice.text[0] == 'o') {
            if (b.record.answer_count[q] >= kMaxAnswers) {
                door_send_string("\n\r\n\rThis question already has 20 answers!\n\r");
                door_send_string(kPressAnyKey);
                door_get_key(1);
            } else {
                door_send_string("\n\r\n\rWhat is your \"Other\" answer?\n\r");
                const std::string other = enter_answer(b.record.answer_count[q] + 1);
                // Not added to a question that closed meanwhile: the vote with it would be refused.
                if (!other.empty() && booth_may_vote(b, q) && !b.journal.add_answer(b.record, q, other))
                    booth_cast(b, q, {b.record.answer_count[q]});
            }
        } else if (j >= 0 && j < b.record.answer_count[q]) {
            // One pick here, whatever the question allows.
            booth_cast(b, q, {j + 1});
        }
    }
}

void booth_view_results(Booth& b) {
    for (;;) {
        const int q = booth_choose_topic(b, 1);
        if (q == -1) return;
        booth_show_results(b, q);
    }
}

void booth_add_question(Booth& b) {
    door_clear_screen();
    if (!booth_may_add(b)) {
        door_printf("%s\n\r", kAddLevel);
        door_send_string("Press any key to continue...\n\r\n\r");
        door_get_key(1);
        return;
    }
    if (b.record.question_count >= kMaxQuestions) {
        door_send_string("Sorry, Quorix has a limit of 20 questions.\n\r");
        door_send_string("Press any key to continue...\n\r\n\r");
        door_get_key(1);
        return;
    }
    door_send_string("\n\r\n\rWhat is the title of your question?\n\r > ");
    door_set_colour(kYellow);
    const Line title(59, 0x20, kTextHigh);
    door_set_colour(kCyan);
    if (title.empty()) return;

    door_send_string("\n\rWhat is your question?\n\r > ");
    door_set_colour(kYellow);
    const Line text(59, 0x20, kTextHigh);
    door_set_colour(kCyan);
    if (text.empty()) return;

    door_send_string("\n\rNow, enter the possible answers to your question:\n\r");
    std::vector<std::string> answers;
    while (answers.size() < static_cast<size_t>(kMaxAnswers)) {
        std::string answer = enter_answer(static_cast<int>(answers.size()) + 1);
        if (answer.empty()) break;
        answers.push_back(std::move(answer));
    }

    door_set_colour(kCyan);
    door_send_string("Do you wish to save this question? (Y/N) ");
    if (ask_yes_no()) {
        b.journal.add_question(b.record, title.text, door_state.user_name, text.text, answers);
        commit(b, Change::kQuestion);
    }
}

void booth_delete_command(Booth& b) {
    door_clear_screen();
    door_send_string("Please enter question number to delete: ");
    door_set_colour(kYellow);
    const Line number(2, '0', '9');
    const int q = number.value() - 1;
    door_set_colour(kCyan);
    if (!question_in_use(b, q)) return;
    door_printf("\n\r\n\r Delete: %s\n\r\n\r", b.record.title[q]);
    door_set_colour(kRed);
    door_send_string("Are You Sure? (Y/N)\n\r");
    door_set_colour(kCyan);
    if (!ask_yes_no()) return;
    booth_delete_question(b, q);
    commit(b, Change::kDelete);
}

// --- Topics, votes and results ---

namespace {

// The vote list holds what the caller may vote on (open, the caller's level,
// not voted yet); the results list what the results rule lets the caller see.
// Without options: not voted on, and voted on.
bool topic_listed(const Booth& b, int q, int16_t mode) {
    return mode == 0 ? booth_may_vote(b, q) : booth_results_visible(b, q);
}

// After a vote: the question's results when the caller may see them, else
// only the line of a vote that was not kept.
void show_after_vote(Booth& b, int q) {
    // As to one who voted: the results of a vote that was not kept are shown too, as always.
    const QuestionOptions o = booth_options(b, q);
    const bool shown = q < 0 || booth_results_visible(b, q) || o.results == ResultsRule::kAfterVote;
    if (shown || b.results_notice == nullptr) {
        if (shown) booth_show_results(b, q);
        return;
    }
    const char* line = b.results_notice;
    b.results_notice = nullptr;
    door_set_colour(kRed);
    door_printf("\n\r%s\n\r", line);
    door_set_colour(kCyan);
    door_send_string(kPressAnyKey);
    door_get_key(1);
}

}  // namespace

int16_t booth_choose_topic(Booth& b, int16_t mode) {
    for (;;) {
        booth_refresh(b);
        door_set_colour(kRed);
        door_clear_screen();
        door_send_string("Choose A Topic:\n\r");
        door_set_colour(kGreen);
        int listed = 0;
        for (int q = 0; q < b.record.question_count; ++q) {
            if (!topic_listed(b, q, mode)) continue;
            door_printf("    %d.) %s\n\r", q + 1, b.record.title[q]);
            ++listed;
        }
        if (listed == 0) door_send_string("\n\r    No Topics to choose from.\n\r\n\r");
        door_set_colour(kCyan);
        door_send_string("Select topic, or [Enter] to return to main menu: ");
        door_set_colour(kYellow);
        const Line number(2, '0', '9');
        const auto topic = static_cast<int16_t>(number.value() - 1);
        if (topic == -1) return topic;
        if (question_in_use(b, topic) && topic_listed(b, topic, mode)) return topic;
    }
}

void booth_record_vote(Booth& b, int q, int j) {
    if (q < 0 || q >= kMaxQuestions || j < 0 || j >= kMaxAnswers) return;
    b.journal.vote(b.record, b.caller_row, q, j, &b.ext);
    // The results shown are the file's, other nodes' votes included.
    const BoothFile before = b.record;
    commit(b, Change::kVote);
    show_after_vote(b, follow_question(b, before, q));
}

int booth_cast_quietly(Booth& b, int q, const std::vector<int>& answers) {
    if (!booth_answers_valid(b, q, answers)) return -1;
    std::vector<int> places;
    for (const int a : answers) places.push_back(a - 1);
    if (booth_may_vote(b, q)) {
        if (places.size() == 1)
            b.journal.vote(b.record, b.caller_row, q, places.front(), &b.ext);
        else
            b.journal.vote_picks(b.record, b.caller_row, q, places, &b.ext);
    } else if (booth_may_change_vote(b, q)) {
        b.journal.change_vote(b.record, b.caller_row, q, places, &b.ext);
    } else {
        return -1;
    }
    const BoothFile before = b.record;
    commit(b, Change::kVote);
    return follow_question(b, before, q);
}

void booth_cast(Booth& b, int q, const std::vector<int>& answers) {
    if (!booth_answers_valid(b, q, answers) || !(booth_may_vote(b, q) || booth_may_change_vote(b, q))) return;
    show_after_vote(b, booth_cast_quietly(b, q, answers));
}

void booth_show_results(Booth& b, int q) {
    const char* notice = b.results_notice;
    b.results_notice = nullptr;
    if (!notice) q = booth_refresh(b, q);
    if (q < 0 || q >= kMaxQuestions) return;
    door_set_colour(kRed);
    door_clear_screen();
    door_printf("%s\n\r(Created by: %s)\n\r", b.record.title[q], b.record.creator[q]);
    door_set_colour(kGreen);
    for (int j = 0; j < b.record.answer_count[q]; ++j) {
        const int v = b.record.votes[q][j];
        door_printf("  %-3d  %3d%%   %s\n\r", v, booth_percent(v, b.record.total_votes[q]), b.record.answer[q][j]);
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

// --- What the modern face shares with the classic one ---

bool booth_commit_change(Booth& b, BoothChange what) {
    switch (what) {
        case BoothChange::kVote:
            return commit(b, Change::kVote);
        case BoothChange::kQuestion:
            return commit(b, Change::kQuestion);
        case BoothChange::kDelete:
            return commit(b, Change::kDelete);
    }
    return false;
}

int booth_follow_question(const Booth& b, const BoothFile& before, int q) {
    return follow_question(b, before, q);
}

bool booth_caller_voted(const Booth& b, int q) {
    if (b.caller_row < 0 || b.caller_row >= kMaxCallers || !question_in_use(b, q)) return false;
    return b.record.voted[b.caller_row][q] != 0;
}
