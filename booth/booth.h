// Quorix, the voting booth: one call's record and working values, the
// routines of the main menu, voting and results, and loading and saving
// quorix.bbs.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "booth/ext.h"
#include "booth/journal.h"
#include "booth/record.h"
#include "porticora/porticora.h"

// The booth's own errorlevels for the BBS, after the kit's 0-5.
enum class BoothErrorlevel : int16_t {
    ReturnToBbs = 10,      // the caller chose to go back
    Goodbye = 11,          // the caller logged off
    CallerTableFull = 12,  // no row for a new caller
};

constexpr int16_t errorlevel_value(BoothErrorlevel level) {
    return static_cast<int16_t>(level);
}

[[noreturn]] inline void door_exit(BoothErrorlevel level, uint8_t hang_up) {
    door_exit(errorlevel_value(level), hang_up);
}

// The booth's face for callers, the sysop's choice (QUORIX_STYLE): classic
// keeps every screen as it always was; modern is the booth of today.
enum class BoothStyle : uint8_t { kClassic, kModern };

// Everything the booth keeps for one call; nothing of it lives beyond the call.
struct Booth {
    Booth() { journal.start(record); }

    // The booth's one record, quorix.bbs in memory: as loaded or last saved,
    // with this call's journal replayed onto it.
    BoothFile record{};
    // quorix.ext in memory, the same way: as read or last saved (the defaults
    // without one), with this call's journal replayed onto it.
    BoothExt ext;

    // The caller's row in the record; -1 before identification or without one.
    int16_t caller_row = -1;
    // The caller is the sysop named by the drop file.
    bool is_sysop = false;
    BoothStyle style = BoothStyle::kClassic;
    // QUORIX_ADD_LEVEL: the lowest security level that may add a question.
    uint16_t add_level = 0;

    // This call's changes, replayed onto memory as they are made and onto the
    // file as it stands at the save.
    BoothJournal journal;

    // Name of the data file; tests point it elsewhere.
    std::string data_path = "quorix.bbs";
    // How long a save waits for another node's save to finish, in milliseconds.
    int lock_timeout_ms = 10000;

    // --- What one save leaves for the next ---
    // The record was read (or made) this run; until then the save has nothing to write.
    bool loaded = false;
    // The file as this call last took it in, so a fresh view re-reads only a changed file.
    std::optional<porticora::files::FileStamp> seen_stamp;
    std::optional<porticora::files::FileStamp> seen_ext_stamp;
    // This call's changes parked beside the booth (when a save could not lock it),
    // held while the call runs so that no other node merges them meanwhile.
    std::string parked_path;
    std::shared_ptr<porticora::files::HeldFile> parked_hold;
    bool lock_failed = false;
    bool read_only_told = false;
    // Shown on the next results screen: the vote that led there was not saved.
    const char* results_notice = nullptr;
    // The caller has a row (in memory at least) from identification on.
    bool caller_identified = false;
    // A new caller's row, in memory and not yet claimed in the file.
    bool row_unclaimed = false;
};

// The door's entry: arguments as main got them. Never returns normally.
int booth_main(int argc, char** argv);

// quorix.bbs at booth.data_path.
void booth_load(Booth& booth);
// Saves what this call changed and has not yet saved (the exit hook saves the
// call's booth with it).
void booth_save(Booth& booth);
// Takes in quorix.bbs again when it changed on disk (another node saved) and
// this call has nothing unsaved; cheap when it did not change. Returns where
// question `current` of the record before now is (-1 when it is gone).
int booth_refresh(Booth& booth, int current = -1);
// Takes a record in from the bytes of a file, as booth_load does after reading.
void booth_load_bytes(Booth& booth, std::span<const uint8_t> bytes);

// The face QUORIX_STYLE names (classic when unset); any other value ends the
// start-up with its cause. Called before the first kit call.
BoothStyle booth_style_setting();

// Saves this call's changes at once for a vote, a question or a delete; false
// (after telling the caller why) when they are not on disk.
enum class BoothChange : uint8_t { kVote, kQuestion, kDelete };
bool booth_commit_change(Booth& booth, BoothChange what);
// After the record was taken in afresh, where question q of `before` is now;
// -1 when another node deleted it.
int booth_follow_question(const Booth& booth, const BoothFile& before, int q);
// The caller has voted on question q (a caller without a row on nothing).
bool booth_caller_voted(const Booth& booth, int q);

// Finds or adds the caller and sets is_sysop; a new caller's row is
// claimed in the file before the call goes on. Ends the call with errorlevel
// 12 when the caller table is full (in memory or on disk).
void booth_identify_caller(Booth& booth);
// Its two halves. Finds or adds the caller in memory and sets is_sysop (errorlevel 12 when the
// table in memory is full); a new caller's row is then still to be claimed.
void booth_find_caller(Booth& booth);
// Claims that row in the file, after sending what the caller has been sent so far; nothing for
// a caller who has a row. The menus call it before they read a key, so the caller changes
// nothing before the row is on disk.
void booth_claim_caller_row(Booth& booth);
void booth_main_loop(Booth& booth);
// The modern face's menu and commands (booth/modern.cpp).
void booth_modern_main_loop(Booth& booth);
void booth_show_menu(const Booth& booth);
void booth_vote(Booth& booth);
void booth_view_results(Booth& booth);
void booth_add_question(Booth& booth);
void booth_delete_command(Booth& booth);
// Records the delete of question q (in use) in the journal and memory.
void booth_delete_question(Booth& booth, int q);

// The topic the caller picked from those voted on (mode 1) or not (mode 0);
// -1 when the caller chose none.
int16_t booth_choose_topic(Booth& booth, int16_t mode);
// The caller's vote for answer j of question q: recorded, saved, and the
// question's results shown.
void booth_record_vote(Booth& booth, int q, int j);
void booth_show_results(Booth& booth, int q);
