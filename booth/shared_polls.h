// Questions shared with other boards through an FTN echo area: what this board
// knows of each (one vote vector per board, the owner's options and marks,
// its own sequence and last post), kept in quorix.ext's section 2, and the
// merge that keeps quorix.bbs's counts the sums over every board.
//
// Section tag 2 (integers little-endian; texts a u8 length and their bytes):
//   version            u8 = 1
//   address            u8 0 (none) or 1, then zone, net, node, point u16
//   next serial        u32, from 1: the serial the next question shared here gets
//   msgbase            u16 length (at most 4096) and the path last read
//   last read          u32: the highest message number read there
//   refused            u32: messages refused since the address was set
//   question count     u16, at most kSharedMaxQuestions, then each:
//     owner            zone, net, node, point u16; serial u32 (not 0)
//     title, creator, text, nth   as quorix.ext names a question
//     flags            u8: bit 0 placed (it has had a slot here), 1 closed by
//                      its owner, 2 deleted by its owner, 3 deleted here,
//                      4 the owner's options known; the rest 0
//     picks u8 (1..20), closes i64 (as quorix.ext), results u8 (0..3)
//     base             u8 (0..20): the owner's first answers, in its order
//     next sequence    u64, 1..kPollFormMaxSequence + 1
//     posted           u32: digest of the last form this board posted
//     waiting          u8 count (at most kPollFormMaxAnswers), each a text
//     vector count     u8, then each: from (4 x u16), sequence u64 (from 1),
//                      voters u32, vote count u8 (at most kPollFormMaxAnswers),
//                      each: text, count u32 (at most kPollFormMaxCount)
//   No two questions with one key, no vector from this board or twice from one
//   board, no answer twice (A-Z folded) in one vector; nothing left over.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "booth/ext.h"
#include "booth/record.h"
#include "net/address.h"
#include "net/poll_form.h"

inline constexpr uint16_t kExtSharedTag = 2;
inline constexpr uint8_t kSharedVersion = 1;
inline constexpr size_t kSharedMaxQuestions = 1024;
inline constexpr size_t kSharedMaxOrigins = 255;
inline constexpr size_t kSharedMaxPath = 4096;
// The most the merge lets the section grow to (quorix.ext holds 4 MiB).
inline constexpr size_t kSharedMaxBytes = 2u << 20;

// One board's state for one question, as its last message said it.
struct SharedVector {
    FtnAddress from;
    uint64_t sequence = 0;
    uint32_t voters = 0;
    std::vector<PollVote> votes;
    bool operator==(const SharedVector&) const = default;
};

struct SharedQuestion {
    FtnAddress owner;
    uint32_t serial = 0;
    QuestionKey key;       // its slot here
    bool placed = false;   // it has a slot here (or had one)
    bool closed = false;   // the owner closed it: for good
    bool deleted = false;  // the owner deleted it: for good
    bool gone = false;     // deleted here on a board that is not its owner
    bool owner_known = false;
    int picks = 1;
    int64_t closes = kExtNever;
    ResultsRule results = ResultsRule::kAfterVote;
    int base = 0;
    uint64_t next_sequence = 1;
    uint32_t posted = 0;
    std::vector<std::string> waiting;   // answers with no place here yet
    std::vector<SharedVector> vectors;  // other boards', ascending by address
    bool operator==(const SharedQuestion&) const = default;
};

struct SharedState {
    std::optional<FtnAddress> address;
    uint32_t next_serial = 1;
    std::string msgbase;
    uint32_t last_read = 0;
    uint32_t refused = 0;
    std::vector<SharedQuestion> questions;
    bool operator==(const SharedState&) const = default;
};

std::vector<uint8_t> shared_encode(const SharedState& st);
std::optional<SharedState> shared_decode(std::span<const uint8_t> bytes, std::string* why);

// The state in ext's section 2 (empty when there is none); nothing with *why
// when the section is damaged, and then nothing may be written over it.
std::optional<SharedState> shared_from_ext(const BoothExt& ext, std::string* why);
void shared_to_ext(BoothExt& ext, const SharedState& st);

// "1:1/2#17".
std::string shared_key_text(const SharedQuestion& sq);
bool shared_same_text(const std::string& a, const std::string& b);  // A-Z folded

// Marks question q of rec shared, owned by this board. "" or why not.
std::string shared_share(SharedState& st, const BoothFile& rec, int q);

// What one locked pass over the booth did.
struct SharedOutcome {
    int applied = 0;                 // messages that replaced a board's state
    int old = 0;                     // a sequence already had (duplicates, late arrivals)
    int own = 0;                     // this board's own messages, come back
    int refused = 0;                 // malformed, hostile or not matching what is known
    int added = 0;                   // questions that arrived and got a slot
    int deleted = 0;                 // questions deleted by their owner
    std::vector<std::string> notes;  // one line each, for the log
};

// One locked pass: made with the booth's record and quorix.ext as the lock
// found them (it takes this board's own vectors from them first: the record's
// counts less the other boards'), merges messages, then writes the sums, the
// order of the answers, arrivals, the owner's options and deletions back.
class SharedMerge {
public:
    SharedMerge(BoothFile& rec, BoothExt& ext, SharedState& st);

    // One message's form (already parsed); `msgid_from`, when the message had
    // a MSGID, is its address, which must be the form's sender.
    void merge(const PollForm& f, const std::optional<FtnAddress>& msgid_from, const std::string& where);

    // Writes everything back into rec and ext (call once, after the merges).
    SharedOutcome finish();

    // After finish: the forms this board posts (all of them, or those whose
    // state changed since the last post), each with its new sequence; the
    // state records them as posted.
    std::vector<PollForm> post(bool all);

private:
    struct Own {
        std::map<std::string, std::pair<std::string, uint32_t>> counts;  // folded -> text, count
        uint32_t voters = 0;
    };
    void place(SharedQuestion& sq, size_t index);
    void owner_options(SharedQuestion& sq, int q);
    PollForm form_of(const SharedQuestion& sq, size_t index) const;
    std::vector<std::string> order_of(const SharedQuestion& sq, const std::map<std::string, std::string>& texts) const;

    BoothFile& rec_;
    BoothExt& ext_;
    SharedState& st_;
    FtnAddress self_;
    size_t bytes_;                                 // the state's size in the section, as it grows
    std::vector<Own> own_;                         // per question of st_
    std::vector<std::vector<std::string>> lists_;  // its answers in order, placed then waiting
    SharedOutcome out_;
};

// What quorix-admin net status prints.
std::string shared_status_text(const SharedState& st, const BoothFile& rec);
