// A question's options as they bear on this call's caller: whether it is
// closed, who may vote or change a vote, who sees its results, who may add a
// question, and the caller's own picks. Without quorix.ext every question has
// the defaults, and each answer is the booth's as it always was.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "booth/booth.h"
#include "booth/ext.h"

// UTC seconds by the kit's clock: the time of day when the booth was loaded,
// moved on by the tick clock since (so PORTICORA_CLOCK_RATE speeds it up for
// trying closing dates), never behind the time of day.
int64_t booth_now();
// Takes the time of day and the tick count afresh (booth_load does).
void booth_now_restart();

QuestionOptions booth_options(const Booth& b, int q);
// Closed for good, or its closing time has come.
bool booth_closed(const Booth& b, int q);
// The caller's security level reaches the question's vote level.
bool booth_level_may_vote(const Booth& b, int q);
// Open, the caller's level, and not voted on yet.
bool booth_may_vote(const Booth& b, int q);
// Open, the caller's level, voted, and the caller's own picks known.
bool booth_may_change_vote(const Booth& b, int q);
// The results rule for this caller: a closed question's are everyone's;
// always: everyone's; after-vote: a caller who voted; after-close: nobody's
// until it closes; sysop: the sysop's until it closes.
bool booth_results_visible(const Booth& b, int q);
// The caller's own picks on question q as quorix.ext keeps them; nullptr when
// not known (no vote, a vote from before the file, or a file left alone).
const CallerPicks* booth_own_picks(const Booth& b, int q);
// The caller's level reaches QUORIX_ADD_LEVEL.
bool booth_may_add(const Booth& b);
// Open questions this caller may vote on and has not.
int booth_new_topics(const Booth& b);

// A first or a changed vote on question q: answers are answer numbers
// (1..the question's answers), at least one, at most its picks, none twice.
// Recorded, saved, and the results shown (when the rule lets the caller see
// them) as booth_record_vote does. Nothing happens when the vote is not
// allowed now (closed, level, voted and no change possible) or the answers
// are not such.
void booth_cast(Booth& b, int q, const std::vector<int>& answers);
// The same without any screen: where question q is after the save (another
// node may have deleted one before it), -1 when it is gone or nothing was
// cast. A line for the caller, when the vote was not kept, is left in
// b.results_notice.
int booth_cast_quietly(Booth& b, int q, const std::vector<int>& answers);
// The answers are such as booth_cast takes for question q.
bool booth_answers_valid(const Booth& b, int q, const std::vector<int>& answers);

// The booth's own settings from the environment (QUORIX_ADD_LEVEL); one set
// to what it cannot be is a start-up failure with its cause.
void booth_read_settings(Booth& b);
// QUORIX_ADD_LEVEL as set: a number from 0 to 65535, 0 when unset; nothing
// when it is set to anything else.
std::optional<uint16_t> booth_add_level_setting(const std::optional<std::string>& value);
