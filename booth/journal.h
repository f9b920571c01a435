// What this call changed in the booth, kept beside the record in memory so the
// save can apply the same changes to whatever another node has written since
// the load. Questions and answers are followed by where they came from (a slot
// of the loaded file, or an addition of this call), never by slot number alone.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "booth/ext.h"
#include "booth/record.h"

// Where a question or an answer came from. For a question: >= 0 the slot it
// had in the file as loaded; < 0 added by journal entry -(origin + 1). For an
// answer: >= 0 its place in the question as the question came to this call
// (loaded, or added with its answers); < 0 added by entry -(origin + 1).
using Origin = int;

// A vote of several picks, and a vote changed, name their answers as kVote
// does, one origin each. Their replay keeps the caller's picks (and a first
// vote the question's voters) in quorix.ext when the replay is given it; a
// change takes off the picks quorix.ext holds for the caller on that copy and
// adds the new ones, so it is exact on any node's copy.
struct JournalEntry {
    enum class Kind : uint8_t { kAddQuestion, kAddAnswer, kVote, kDeleteQuestion, kVotePicks, kChangeVote };
    Kind kind = Kind::kVote;
    Origin question = 0;  // kAddAnswer, kVote, kDeleteQuestion, kVotePicks, kChangeVote
    Origin answer = 0;    // kVote
    // kAddQuestion: the slot's texts and answers; kAddAnswer: answers[0].
    std::string title, creator, text;
    std::vector<std::string> answers;
    std::vector<Origin> picks;  // kVotePicks, kChangeVote: one origin per answer picked
};

// Why a change of the journal was left out by a replay.
enum class ReplayDrop : uint8_t {
    kQuestionsFull,  // the booth has its 20 questions: a question added meanwhile elsewhere
    kAnswersFull,    // the question has its 20 answers
    kNoRow,          // the caller table is full: the caller has no row to vote with
    kQuestionGone,   // the question (or the answer) was deleted meanwhile
    kAlreadyVoted,   // the same caller voted on it on another node
    kPicksUnknown,   // a vote to change whose picks quorix.ext does not hold (or no vote)
};

struct ReplayOutcome {
    int applied = 0;
    bool row_missing = false;  // a caller was named and has no row on disk (the table is full)
    std::vector<std::pair<JournalEntry::Kind, ReplayDrop>> dropped;
    bool dropped_any(ReplayDrop why) const {
        for (const auto& d : dropped)
            if (d.second == why) return true;
        return false;
    }
};

// What a replay left out, for the log: "an added question (the booth has 20 questions), ...".
std::string booth_replay_drops(const ReplayOutcome& outcome);

// Where the entries replayed so far have put things on one copy of the record.
struct ReplayPlaces {
    int row = -1;             // the caller's row on the copy
    bool name_given = false;  // a caller was named
    // Question origin -> its slot on the copy as it stands now.
    std::map<Origin, int> slot_of;
    // Answers added by entries -> their place in their question on the copy.
    std::map<Origin, int> answer_of;
};

// A change is written once: a command records its entry here, and the replay
// that applies the entries to the file at the save applies it to memory too,
// so what the caller sees is what the save writes.
class BoothJournal {
public:
    // A fresh journal for a record just loaded (or just saved): memory is that
    // record, every slot its own origin.
    void start(const BoothFile& loaded);

    // The caller's changes, named by their slots in the record in memory
    // (`mem`, which started as the loaded record and has taken every entry
    // since). Each is kept as an entry and replayed onto mem; what the replay
    // left out is said, and the entry stays for the save to try on disk.
    std::optional<ReplayDrop> add_question(BoothFile& mem, const std::string& title, const std::string& creator,
                                           const std::string& text, const std::vector<std::string>& answers);
    std::optional<ReplayDrop> add_answer(BoothFile& mem, int q, const std::string& text);
    // `row` is the caller's row in mem. ext, when given, is quorix.ext as
    // memory has it: the caller's picks are kept there, and a delete forgets
    // the question's entry.
    std::optional<ReplayDrop> vote(BoothFile& mem, int row, int q, int j, BoothExt* ext = nullptr);
    // A first vote of several answers (places in question q), or a vote changed to these.
    std::optional<ReplayDrop> vote_picks(BoothFile& mem, int row, int q, const std::vector<int>& answers,
                                         BoothExt* ext = nullptr);
    std::optional<ReplayDrop> change_vote(BoothFile& mem, int row, int q, const std::vector<int>& answers,
                                          BoothExt* ext = nullptr);
    std::optional<ReplayDrop> delete_question(BoothFile& mem, int q, BoothExt* ext = nullptr);

    // A journal as it was parked: the record it was made against and its entries.
    void restore(const BoothFile& loaded, std::vector<JournalEntry> entries);

    bool empty() const { return entries_.empty(); }
    const std::vector<JournalEntry>& entries() const { return entries_; }
    const BoothFile& loaded() const { return loaded_; }

    // Applies this call's changes to disk, a record read afresh (sanitised).
    // The caller is `name` (nullptr: no caller row, so no vote applies); the
    // caller's row is added when missing and there is room. A change that no
    // longer applies is left out and said why in the outcome.
    // ext, when given, is quorix.ext as read with disk (reconciled with it).
    ReplayOutcome replay(BoothFile& disk, const char* name, BoothExt* ext = nullptr) const;

private:
    std::optional<ReplayDrop> record(BoothFile& mem, JournalEntry e, BoothExt* ext);
    std::optional<ReplayDrop> picks_entry(BoothFile& mem, JournalEntry::Kind kind, int row, int q,
                                          const std::vector<int>& answers, BoothExt* ext);
    // The origin of memory's question slot q; of answer j of it. nullopt: no such slot.
    std::optional<Origin> question_origin(int q) const;
    Origin answer_origin(Origin question, int j) const;

    BoothFile loaded_{};
    std::vector<JournalEntry> entries_;
    ReplayPlaces memory_;
};

// The caller's row in rec, added when missing and there is room; -1 when not.
int booth_journal_caller_row(BoothFile& rec, const char* name);
