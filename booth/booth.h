// Quorix, the voting booth: its record and working values, the routines of
// the main menu, voting and results, and loading and saving quorix.bbs.
#pragma once

#include <cstdint>
#include <span>

#include "booth/journal.h"
#include "booth/record.h"

// The booth's one record, quorix.bbs in memory.
extern BoothFile booth_file;

// Working values beside the record (not stored).
extern int16_t booth_user_index;
extern int16_t booth_is_sysop;
extern int16_t booth_command;
extern int16_t booth_current_question;
extern int16_t booth_answer_choice;
extern char booth_input[80];

// This call's changes, replayed onto the file as it stands at the save.
extern BoothJournal booth_journal;

// The door's entry: arguments as main got them. Never returns normally.
int booth_main(int argc, char** argv);

// Program-start state: an empty record, no caller, an empty journal.
void booth_reset();

// quorix.bbs in the current directory.
void booth_load();
// Saves what this call changed and has not yet saved (the exit hook).
void booth_save();
// Takes in quorix.bbs again when it changed on disk (another node saved) and
// this call has nothing unsaved; cheap when it did not change.
void booth_refresh();
// Takes a record in from the bytes of a file, as booth_load does after reading.
void booth_load_bytes(std::span<const uint8_t> bytes);
// Name of the data file; tests point it elsewhere.
extern const char* booth_data_path;
// How long a save waits for another node's save to finish, in milliseconds.
extern int booth_lock_timeout_ms;

// Finds or adds the caller and sets booth_is_sysop; ends the call with
// errorlevel 12 when the caller table is full.
void booth_identify_caller();
void booth_main_loop();
void booth_show_menu();
void booth_vote();
void booth_view_results();
void booth_add_question();
void booth_delete_command();
void booth_delete_question();

void booth_choose_topic(int16_t mode);
int16_t booth_enter_answer();
void booth_record_vote();
void booth_show_results();
