// The booth's journal of this call's changes and their replay onto a fresh copy.
#include "booth/journal.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

// Entry index 0 gives origin -1, index 1 gives -2, and so on. Loaded questions use their slot,
// which is never negative, so the two kinds of origin never collide; -origin-1 turns an origin
// back into its index.
Origin entry_origin(size_t index) {
    return -static_cast<int>(index) - 1;
}

// One replay of entries onto a copy of the record (the file at the save, or
// memory as the call goes): where the loaded questions and this call's
// additions stand on the copy as the entries are applied one by one.
class Replay {
public:
    // slot_of_ and answer_of_ refer into `places`. When that is the journal's memory_, the places
    // found by one record() call are still there for the next.
    Replay(const BoothFile& loaded, BoothFile& disk, ReplayPlaces& places, BoothExt* ext)
        : loaded_(loaded),
          disk_(disk),
          slot_of_(places.slot_of),
          answer_of_(places.answer_of),
          places_(places),
          ext_(ext) {}

    // A copy read afresh: the loaded questions found on it, and the caller's row.
    void begin(const char* name) {
        // Only replay() calls begin. The memory path gets its slots from start() and its row from
        // vote() or picks_entry().
        match_loaded_questions();
        if (name != nullptr) {
            places_.name_given = true;
            // This may add the caller to the copy. A negative row means the name is neither
            // present nor could be added.
            places_.row = booth_journal_caller_row(disk_, name);
        }
    }

    bool row_missing() const { return places_.name_given && places_.row < 0; }

    // Applies entry `self` (its own origin); why not, when it no longer applies.
    std::optional<ReplayDrop> apply(const JournalEntry& e, Origin self) {
        switch (e.kind) {
            case JournalEntry::Kind::kAddQuestion:
                return add_question(e, self);
            case JournalEntry::Kind::kAddAnswer:
                return add_answer(e, self);
            case JournalEntry::Kind::kVote:
                return vote(e);
            case JournalEntry::Kind::kDeleteQuestion:
                return delete_question(e);
            case JournalEntry::Kind::kVotePicks:
                return vote_picks(e);
            case JournalEntry::Kind::kChangeVote:
                return change_vote(e);
        }
        // Reached only for a kind value outside the enum.
        return ReplayDrop::kQuestionGone;
    }

private:
    // A loaded question is found by title, creator and text; the n-th of
    // several equal ones in the loaded file is the n-th equal one on disk.
    void match_loaded_questions() {
        // nth counts the equal questions before q in the loaded file, and q takes the nth equal
        // one on disk. Example: loaded slots 0 and 2 are equal, and disk has them at 1 and 4, so 0
        // maps to 1 and 2 (nth 1) maps to 4. With no match, q stays out of slot_of_ and later
        // counts as gone.
        for (int q = 0; q < loaded_.question_count; ++q) {
            int nth = 0;
            for (int p = 0; p < q; ++p) nth += booth_record_same_question(loaded_, p, loaded_, q);
            for (int d = 0; d < disk_.question_count; ++d) {
                if (!booth_record_same_question(loaded_, q, disk_, d)) continue;
                if (nth-- == 0) {
                    slot_of_[q] = d;
                    break;
                }
            }
        }
    }

    int slot(Origin o) const {
        auto it = slot_of_.find(o);
        return it == slot_of_.end() ? -1 : it->second;
    }

    // A negative answer origin is an answer added in this call and is found in answer_of_. A
    // non-negative one is a place on the question as loaded; it is kept only if the copy still has
    // that place and, for a loaded question, the same text there.
    int answer_index(Origin qo, int q, Origin ao) const {
        if (ao < 0) {
            auto it = answer_of_.find(ao);
            return it == answer_of_.end() ? -1 : it->second;
        }
        if (ao >= disk_.answer_count[q]) return -1;
        // An answer of a loaded question keeps its place: answers are only appended.
        if (qo >= 0 && std::strcmp(loaded_.answer[qo][ao], disk_.answer[q][ao]) != 0) return -1;
        return ao;
    }

    std::optional<ReplayDrop> add_question(const JournalEntry& e, Origin self) {
        if (disk_.question_count >= kMaxQuestions) return ReplayDrop::kQuestionsFull;  // filled up meanwhile
        // The new question takes the first free slot, and every caller's voted mark for that slot
        // is cleared, so nobody starts out having voted on it.
        const int n = disk_.question_count;
        booth_copy_text(disk_.creator[n], e.creator.c_str());
        disk_.total_votes[n] = 0;
        for (int u = 0; u < disk_.caller_count; ++u) disk_.voted[u][n] = 0;
        booth_copy_text(disk_.title[n], e.title.c_str());
        booth_copy_text(disk_.question[n], e.text.c_str());
        disk_.answer_count[n] = 0;
        for (const std::string& a : e.answers) {
            // Answers past kMaxAnswers are left off without a drop being reported.
            if (disk_.answer_count[n] >= kMaxAnswers) break;
            disk_.votes[n][disk_.answer_count[n]] = 0;
            booth_copy_text(disk_.answer[n][disk_.answer_count[n]], a.c_str());
            ++disk_.answer_count[n];
        }
        ++disk_.question_count;
        slot_of_[self] = n;
        return std::nullopt;
    }

    std::optional<ReplayDrop> add_answer(const JournalEntry& e, Origin self) {
        const int q = slot(e.question);
        // A question of this call that has no slot is one whose add was dropped because the booth
        // was full. A loaded question with no slot was deleted.
        if (q < 0) return e.question < 0 ? ReplayDrop::kQuestionsFull : ReplayDrop::kQuestionGone;
        if (disk_.answer_count[q] >= kMaxAnswers) return ReplayDrop::kAnswersFull;
        const int j = disk_.answer_count[q];
        disk_.votes[q][j] = 0;
        booth_copy_text(disk_.answer[q][j], e.answers.empty() ? "" : e.answers.front().c_str());
        ++disk_.answer_count[q];
        // Later votes for this answer find its place through self.
        answer_of_[self] = j;
        return std::nullopt;
    }

    std::optional<ReplayDrop> vote(const JournalEntry& e) {
        const int q = slot(e.question);
        // A question of this call that did not fit was told as such.
        if (q < 0) return e.question < 0 ? ReplayDrop::kQuestionsFull : ReplayDrop::kQuestionGone;
        // The row comes from begin() on a replay, or from the vote call on the memory path.
        const int row = places_.row;
        if (row < 0) return ReplayDrop::kNoRow;
        const int j = answer_index(e.question, q, e.answer);
        if (j < 0) {
            // An answer of this call that did not fit; else one deleted with its question.
            if (e.answer < 0 && answer_of_.find(e.answer) == answer_of_.end()) return ReplayDrop::kAnswersFull;
            return ReplayDrop::kQuestionGone;
        }
        // Already voted: the same caller on another node at the same time.
        if (disk_.voted[row][q] != 0) return ReplayDrop::kAlreadyVoted;
        // The vote is counted on the record, and keep_picks records the pick in quorix.ext with
        // first set, so the question's voter count goes up by one.
        booth_record_count_vote(disk_, row, q, j);
        keep_picks(q, {j}, true);
        return std::nullopt;
    }

    // The places of a vote's answers on the copy; why not, when one is gone.
    std::optional<ReplayDrop> places_of(const JournalEntry& e, int q, std::vector<int>& out) const {
        for (const Origin a : e.picks) {
            const int j = answer_index(e.question, q, a);
            if (j < 0) {
                if (a < 0 && answer_of_.find(a) == answer_of_.end()) return ReplayDrop::kAnswersFull;
                return ReplayDrop::kQuestionGone;
            }
            out.push_back(j);
        }
        // Duplicate picks collapse: places {3,1,3} become {1,3}, so each answer is counted once.
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        if (out.empty()) return ReplayDrop::kQuestionGone;
        return std::nullopt;
    }

    // The question's place, the caller's row and the answers' places an entry
    // of picks names; why it is dropped when one of them is missing.
    std::optional<ReplayDrop> picks_target(const JournalEntry& e, int& q, int& row, std::vector<int>& js) {
        q = slot(e.question);
        if (q < 0) return e.question < 0 ? ReplayDrop::kQuestionsFull : ReplayDrop::kQuestionGone;
        row = places_.row;
        if (row < 0) return ReplayDrop::kNoRow;
        return places_of(e, q, js);
    }

    std::optional<ReplayDrop> vote_picks(const JournalEntry& e) {
        int q = -1, row = -1;
        std::vector<int> js;
        if (const auto why = picks_target(e, q, row, js)) return why;
        if (disk_.voted[row][q] != 0) return ReplayDrop::kAlreadyVoted;
        // Each pick adds one to its answer and to the total, which stays the sum.
        for (const int j : js) booth_record_count_vote(disk_, row, q, j);
        keep_picks(q, js, true);
        return std::nullopt;
    }

    std::optional<ReplayDrop> change_vote(const JournalEntry& e) {
        int q = -1, row = -1;
        std::vector<int> js;
        if (const auto why = picks_target(e, q, row, js)) return why;
        CallerPicks* had = own_picks(q);
        // Only picks this copy holds are taken off: never a count the caller did not add.
        if (disk_.voted[row][q] == 0 || had == nullptr) return ReplayDrop::kPicksUnknown;
        // Each old pick takes one off its answer and one off the total, matching the one-per-pick
        // that vote_picks adds. Both stay at zero or above, and a pick past the current answer
        // count is skipped.
        for (const uint8_t a : had->answers) {
            if (a >= disk_.answer_count[q]) continue;
            if (disk_.votes[q][a] > 0) --disk_.votes[q][a];
            if (disk_.total_votes[q] > 0) --disk_.total_votes[q];
        }
        for (const int j : js) booth_record_count_vote(disk_, row, q, j);
        // first is false: a changed vote does not add to the voter count.
        keep_picks(q, js, false);
        return std::nullopt;
    }

    // The caller's picks on question q of the copy, as quorix.ext holds them.
    CallerPicks* own_picks(int q) {
        // A match needs the entry's key and both the row and the name. A caller whose row has
        // moved is therefore not found, and the change is dropped as kPicksUnknown.
        if (ext_ == nullptr || places_.row < 0) return nullptr;
        const QuestionKey key = booth_question_key(disk_, q);
        for (ExtEntry& entry : ext_->entries) {
            if (!(entry.key == key)) continue;
            for (CallerPicks& c : entry.callers)
                if (c.row == places_.row && c.name == disk_.caller_name[places_.row]) return &c;
        }
        return nullptr;
    }

    void keep_picks(int q, const std::vector<int>& js, bool first) {
        if (ext_ == nullptr || places_.row < 0) return;
        // booth_ext_entry makes a default entry when the question has none.
        ExtEntry& entry = booth_ext_entry(*ext_, disk_, q);
        // The voter count stops at UINT16_MAX instead of wrapping.
        if (first && entry.voters < UINT16_MAX) ++entry.voters;
        const std::string name = disk_.caller_name[places_.row];
        // Any earlier picks under the same row or the same name are removed first, so each caller
        // has one set of picks per question.
        std::erase_if(entry.callers, [&](const CallerPicks& c) { return c.row == places_.row || c.name == name; });
        CallerPicks c;
        c.row = places_.row;
        c.name = name;
        for (const int j : js) c.answers.push_back(static_cast<uint8_t>(j));
        std::sort(c.answers.begin(), c.answers.end());
        entry.callers.push_back(std::move(c));
    }

    std::optional<ReplayDrop> delete_question(const JournalEntry& e) {
        const int q = slot(e.question);
        if (q < 0) return ReplayDrop::kQuestionGone;  // another node deleted it already
        // booth_ext_forget_question needs the record as it was before the delete, so it runs
        // before booth_record_delete.
        if (ext_ != nullptr) booth_ext_forget_question(*ext_, disk_, q);
        booth_record_delete(disk_, q);
        // Slots follow the shift down. After a delete of slot 2, the origin at 2 is removed, 3
        // becomes 2 and 4 becomes 3; lower slots stay.
        for (auto it = slot_of_.begin(); it != slot_of_.end();) {
            if (it->second == q) {
                it = slot_of_.erase(it);
                continue;
            }
            if (it->second > q) --it->second;
            ++it;
        }
        return std::nullopt;
    }

    const BoothFile& loaded_;
    BoothFile& disk_;
    std::map<Origin, int>& slot_of_;
    std::map<Origin, int>& answer_of_;
    ReplayPlaces& places_;
    BoothExt* ext_;
};

}  // namespace

// The existing row of the name, or else a newly added one; negative when the table has no room.
int booth_journal_caller_row(BoothFile& rec, const char* name) {
    const int row = booth_record_find_caller(rec, name);
    return row >= 0 ? row : booth_record_add_caller(rec, name);
}

void BoothJournal::start(const BoothFile& loaded) {
    loaded_ = loaded;
    entries_.clear();
    // Memory is the loaded record itself: every question is where it was loaded.
    memory_ = ReplayPlaces{};
    // Loaded slot q has origin q, so on the memory copy every loaded question is at its own slot.
    for (int q = 0; q < loaded_.question_count; ++q) memory_.slot_of[q] = q;
}

// The entries are taken as given and not applied here; memory_ starts from the loaded places, as
// after start().
void BoothJournal::restore(const BoothFile& loaded, std::vector<JournalEntry> entries) {
    start(loaded);
    entries_ = std::move(entries);
}

std::optional<ReplayDrop> BoothJournal::record(BoothFile& mem, JournalEntry e, BoothExt* ext) {
    // The origin comes from the index the entry will have, so an add recorded here can be named by
    // later entries.
    const Origin self = entry_origin(entries_.size());
    entries_.push_back(std::move(e));
    // A new Replay over the persistent memory_ applies only this entry to mem.
    Replay onto_memory(loaded_, mem, memory_, ext);
    return onto_memory.apply(entries_.back(), self);
}

std::optional<Origin> BoothJournal::question_origin(int q) const {
    // A linear search of the slot map; nullopt when no known question now stands at q.
    for (const auto& [origin, slot] : memory_.slot_of)
        if (slot == q) return origin;
    return std::nullopt;
}

Origin BoothJournal::answer_origin(Origin question, int j) const {
    // An answer added in this call to that same question is named by its negative origin. Any
    // other place j is taken as one the question already had.
    for (const auto& [origin, place] : memory_.answer_of)
        if (place == j && entries_[static_cast<size_t>(-origin - 1)].question == question) return origin;
    return j;  // the question had it when it came to this call
}

std::optional<ReplayDrop> BoothJournal::add_question(BoothFile& mem, const std::string& title,
                                                     const std::string& creator, const std::string& text,
                                                     const std::vector<std::string>& answers) {
    JournalEntry e;
    e.kind = JournalEntry::Kind::kAddQuestion;
    e.title = title;
    e.creator = creator;
    e.text = text;
    e.answers = answers;
    return record(mem, std::move(e), nullptr);
}

std::optional<ReplayDrop> BoothJournal::add_answer(BoothFile& mem, int q, const std::string& text) {
    const auto question = question_origin(q);
    if (!question) return ReplayDrop::kQuestionGone;
    JournalEntry e;
    e.kind = JournalEntry::Kind::kAddAnswer;
    e.question = *question;
    e.answers.push_back(text);
    return record(mem, std::move(e), nullptr);
}

std::optional<ReplayDrop> BoothJournal::vote(BoothFile& mem, int row, int q, int j, BoothExt* ext) {
    const auto question = question_origin(q);
    // Only the range of j is checked here; whether the question has that answer is left to
    // answer_index when the entry is applied.
    if (!question || j < 0 || j >= kMaxAnswers) return ReplayDrop::kQuestionGone;
    // The memory path has no begin(), so the row is set before each vote.
    memory_.row = row;
    JournalEntry e;
    e.kind = JournalEntry::Kind::kVote;
    e.question = *question;
    e.answer = answer_origin(*question, j);
    return record(mem, std::move(e), ext);
}

std::optional<ReplayDrop> BoothJournal::picks_entry(BoothFile& mem, JournalEntry::Kind kind, int row, int q,
                                                    const std::vector<int>& answers, BoothExt* ext) {
    const auto question = question_origin(q);
    // An empty pick list is refused here, before anything is recorded.
    if (!question || answers.empty()) return ReplayDrop::kQuestionGone;
    memory_.row = row;
    JournalEntry e;
    e.kind = kind;
    e.question = *question;
    for (const int j : answers) {
        if (j < 0 || j >= kMaxAnswers) return ReplayDrop::kQuestionGone;
        e.picks.push_back(answer_origin(*question, j));
    }
    return record(mem, std::move(e), ext);
}

std::optional<ReplayDrop> BoothJournal::vote_picks(BoothFile& mem, int row, int q, const std::vector<int>& answers,
                                                   BoothExt* ext) {
    return picks_entry(mem, JournalEntry::Kind::kVotePicks, row, q, answers, ext);
}

std::optional<ReplayDrop> BoothJournal::change_vote(BoothFile& mem, int row, int q, const std::vector<int>& answers,
                                                    BoothExt* ext) {
    return picks_entry(mem, JournalEntry::Kind::kChangeVote, row, q, answers, ext);
}

std::optional<ReplayDrop> BoothJournal::delete_question(BoothFile& mem, int q, BoothExt* ext) {
    const auto question = question_origin(q);
    if (!question) return ReplayDrop::kQuestionGone;
    JournalEntry e;
    e.kind = JournalEntry::Kind::kDeleteQuestion;
    e.question = *question;
    return record(mem, std::move(e), ext);
}

// The places start empty and are found afresh on this copy. The entries are applied in the order
// they were recorded, and each one counts as applied or goes into the dropped list with its
// reason.
ReplayOutcome BoothJournal::replay(BoothFile& disk, const char* name, BoothExt* ext) const {
    ReplayPlaces places;
    Replay replay(loaded_, disk, places, ext);
    replay.begin(name);
    ReplayOutcome out;
    out.row_missing = replay.row_missing();
    for (size_t i = 0; i < entries_.size(); ++i) {
        const auto why = replay.apply(entries_[i], entry_origin(i));
        if (why)
            out.dropped.emplace_back(entries_[i].kind, *why);
        else
            ++out.applied;
    }
    return out;
}

// Builds one comma-separated phrase per dropped entry, for example "a vote (the question was
// deleted), a delete (the question was deleted)". A vote and a multi-pick vote read the same.
std::string booth_replay_drops(const ReplayOutcome& outcome) {
    std::string out;
    for (const auto& [kind, why] : outcome.dropped) {
        if (!out.empty()) out += ", ";
        switch (kind) {
            case JournalEntry::Kind::kAddQuestion:
                out += "an added question";
                break;
            case JournalEntry::Kind::kAddAnswer:
                out += "an added answer";
                break;
            case JournalEntry::Kind::kVote:
            case JournalEntry::Kind::kVotePicks:
                out += "a vote";
                break;
            case JournalEntry::Kind::kChangeVote:
                out += "a changed vote";
                break;
            case JournalEntry::Kind::kDeleteQuestion:
                out += "a delete";
                break;
        }
        switch (why) {
            case ReplayDrop::kQuestionsFull:
                out += " (the booth has its 20 questions)";
                break;
            case ReplayDrop::kAnswersFull:
                out += " (the question has its 20 answers)";
                break;
            case ReplayDrop::kNoRow:
                out += " (the caller table is full)";
                break;
            case ReplayDrop::kQuestionGone:
                out += " (the question was deleted)";
                break;
            case ReplayDrop::kAlreadyVoted:
                out += " (already voted on another node)";
                break;
            case ReplayDrop::kPicksUnknown:
                out += " (the earlier picks are not known)";
                break;
        }
    }
    return out;
}
