// quorix.ext: what quorix.bbs has no room for, in a file of its own beside it
// (quorix.bbs keeps its 39204-byte layout for other nodes, older doors and the
// sysop's tools). Per question: its options, how many callers voted, and each
// caller's own picks for votes cast since the file exists (never exported).
// Without the file, or without an entry for a question, the question has the
// defaults, which are the booth as it always was.
//
// An entry names its question as the journal does: by title, creator and
// text, and which of several equal questions it is (the n-th, counted from
// the first slot), never by slot number alone. A pair of files half written
// by a kill, or a delete that moved the slots down, can then only leave an
// entry that names no question (dropped by the next reconcile), never one
// that names the wrong one.
//
// Format, version 1 (integers little-endian):
//   "QXEXTDAT"            8 bytes
//   version               u16 = 1
//   section count         u16, at most kExtMaxSections
//   each section          u16 tag, u32 length (at most kExtMaxBytes), then
//                         that many bytes; tags ascending, none twice
//   checksum              u32, FNV-1a of every byte before it
// Section tag 1, questions:
//   entry count           u16, at most kExtMaxEntries
//   each entry            title, creator, text: each a u8 length and its
//                         bytes (no NUL; shorter than the record's slot)
//                         nth          u8, < 20: which of the equal questions
//                         picks        u8, 1..20
//                         results      u8: 0 after-vote, 1 always,
//                                      2 after-close, 3 sysop
//                         flags        u8: bit 0 closed for good; the rest 0
//                         closes       i64, UTC seconds since 1970, from 0
//                                      to kExtLatest, or kExtNever
//                         vote level   u16
//                         voters       u16, callers who voted on it
//                         caller count u8, at most 200, then each caller:
//                           row u8 (< 200, none twice), name (u8 length and
//                           its bytes, < 36, no NUL), pick count u8 (1..20),
//                           that many answer places u8 (< 20, ascending)
//   No two entries name the same question.
// Section tag 256, the counts the callers' picks were written against (only
// when an entry has callers' picks):
//   entry count           u16, as in the questions section
//   each entry, in order  u8 0 (none) or 1, then for 1 a u32: FNV-1a of the
//                         question's answer count, each answer's count and its
//                         total (i16 each) in quorix.bbs as this file was
//                         written. quorix.bbs is replaced first and this file
//                         after it: a kill between the two, or a program that
//                         writes quorix.bbs alone, leaves counts that differ,
//                         and the picks of that question are then not trusted
//                         (taking them off could take off what was never added).
// Other tags are a later door's (the per-board vote vectors of shared polls
// will be one): this version keeps such a section byte for byte when it
// writes the file. A later version that a door of this one cannot read
// raises the version number; such a file is "newer", neither damaged nor
// written over. Anything else (a wrong count, a text too long, bytes left
// over, a checksum that differs) is damaged: nothing is taken from it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "booth/record.h"

inline constexpr uint16_t kExtVersion = 1;
inline constexpr size_t kExtMaxBytes = 4u << 20;
inline constexpr size_t kExtMaxSections = 16;
inline constexpr size_t kExtMaxEntries = 64;
inline constexpr int kExtMaxPicks = kMaxAnswers;
inline constexpr uint16_t kExtQuestionsTag = 1;
inline constexpr uint16_t kExtCountsTag = 256;
inline constexpr int64_t kExtNever = INT64_MAX;
inline constexpr int64_t kExtLatest = 253402300799;  // 9999-12-31 23:59:59 UTC

enum class ResultsRule : uint8_t { kAfterVote, kAlways, kAfterClose, kSysop };

struct QuestionOptions {
    int picks = 1;               // different answers a caller may choose
    int64_t closes = kExtNever;  // UTC seconds; from then on nobody votes
    bool closed = false;         // closed for good (by the sysop, or once the time passed)
    ResultsRule results = ResultsRule::kAfterVote;
    uint16_t vote_level = 0;  // the lowest security level that may vote
    bool operator==(const QuestionOptions&) const = default;
};

// What names a question: its texts as the record holds them, and which of
// several equal ones it is.
struct QuestionKey {
    std::string title, creator, text;
    int nth = 0;
    bool operator==(const QuestionKey&) const = default;
};

// A caller's own picks on a question: the caller's row in quorix.bbs and name
// (a row that no longer holds that name is looked up again by the name).
struct CallerPicks {
    int row = 0;
    std::string name;
    std::vector<uint8_t> answers;  // places of the answers, ascending
    bool operator==(const CallerPicks&) const = default;
};

struct ExtEntry {
    QuestionKey key;
    QuestionOptions options;
    uint16_t voters = 0;
    std::vector<CallerPicks> callers;
    // The question's counts as the picks were written against (see the format).
    std::optional<uint32_t> counts_stamp;
    bool operator==(const ExtEntry&) const = default;
};

// A section this version does not know, kept as it came.
struct ExtSection {
    uint16_t tag = 0;
    std::vector<uint8_t> body;
    bool operator==(const ExtSection&) const = default;
};

struct BoothExt {
    std::vector<ExtEntry> entries;
    std::vector<ExtSection> others;  // ascending tags, none of them kExtQuestionsTag or kExtCountsTag
    bool operator==(const BoothExt&) const = default;
};

struct ExtDecoded {
    std::optional<BoothExt> ext;  // nothing: damaged or newer
    bool newer = false;           // written by a later version: leave it alone
    std::string why;              // what is wrong, for the log and quorix-admin check
};

// The key of question q of a record: the texts in its slots, as the journal
// compares them, and how many equal questions come before it.
QuestionKey booth_question_key(const BoothFile& rec, int q);
// The same from a question's fields alone (as a journal entry carries them).
QuestionKey booth_question_key(const char* title, const char* creator, const char* text, int nth);

// Any ext gives a file that reads back: values out of range are brought in,
// a caller's picks sorted, and a second entry for one question left out.
std::vector<uint8_t> booth_ext_encode(const BoothExt& ext);
ExtDecoded booth_ext_decode(std::span<const uint8_t> bytes);

// The slot in rec of the question an entry names; -1 when none.
int booth_ext_slot(const BoothFile& rec, const QuestionKey& key);

// The entry of question q of rec, or nullptr; its options, or the defaults.
const ExtEntry* booth_ext_find(const BoothExt& ext, const BoothFile& rec, int q);
QuestionOptions booth_ext_options(const BoothExt& ext, const BoothFile& rec, int q);

// The entry of question q, made with the defaults when it has none (for a q
// that is no question of rec, one that names none, dropped by a reconcile).
ExtEntry& booth_ext_entry(BoothExt& ext, const BoothFile& rec, int q);

// Sets question q's options (an entry left with the defaults and nothing else
// is dropped). False when q is no question of rec or the options are out of
// range.
bool booth_ext_set_options(BoothExt& ext, const BoothFile& rec, int q, const QuestionOptions& options);
bool booth_ext_options_valid(const QuestionOptions& options);

// Question q of `before` is being deleted: its entry goes, and equal
// questions after it, which become one earlier among the equal ones, keep
// theirs. Call with the record as it was before the delete.
void booth_ext_forget_question(BoothExt& ext, const BoothFile& before, int q);

// Brings ext in line with rec: drops entries that name no question of rec,
// entries left with nothing but the defaults, and picks of callers rec no
// longer has or of answers the question no longer has; a caller whose row
// moved gets the row that holds the name now. How many entries were dropped.
int booth_ext_reconcile(BoothExt& ext, const BoothFile& rec);

// The stamp of question q's counts in rec.
uint32_t booth_ext_counts_stamp(const BoothFile& rec, int q);
// Drops the callers' picks of every entry whose stamp does not match its
// question's counts in rec (or that has none): quorix.bbs changed without
// this file. How many entries lost their picks.
int booth_ext_check_counts(BoothExt& ext, const BoothFile& rec);
// Stamps every entry that has callers' picks with its question's counts in
// rec (the record as it is written beside this file); the others get none.
void booth_ext_stamp_counts(BoothExt& ext, const BoothFile& rec);

// Whether a question with these options is closed at `now` (UTC seconds).
bool booth_ext_closed(const QuestionOptions& options, int64_t now);

// "YYYY-MM-DD" (00:00 UTC) or "YYYY-MM-DDTHH:MM" as UTC seconds; nothing when
// it is no such date between 1970 and 9999.
std::optional<int64_t> booth_ext_parse_time(const std::string& text);
// UTC seconds as "YYYY-MM-DD HH:MM UTC".
std::string booth_ext_time_text(int64_t t);
const char* booth_ext_results_name(ResultsRule rule);
std::optional<ResultsRule> booth_ext_results_rule(const std::string& name);

// The options of a question, one per line, as quorix-admin show prints them.
std::string booth_ext_options_text(const QuestionOptions& options, int64_t now);
