// What this call changed in the booth, kept beside the record in memory so the
// save can apply the same changes to whatever another node has written since
// the load. Questions and answers are followed by where they came from (a slot
// of the loaded file, or an addition of this call), never by slot number alone.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "booth/record.h"

// Where a question or an answer came from. For a question: >= 0 the slot it
// had in the file as loaded; < 0 added by journal entry -(origin + 1). For an
// answer: >= 0 its place in the question as the question came to this call
// (loaded, or added with its answers); < 0 added by entry -(origin + 1).
using Origin = int;

struct JournalEntry {
    enum class Kind : uint8_t { kAddQuestion, kAddAnswer, kVote, kDeleteQuestion };
    Kind kind = Kind::kVote;
    Origin question = 0;  // kAddAnswer, kVote, kDeleteQuestion
    Origin answer = 0;    // kVote
    // kAddQuestion: the slot's texts and answers; kAddAnswer: answers[0].
    std::string title, creator, text;
    std::vector<std::string> answers;
};

class BoothJournal {
public:
    // A fresh journal for a record just loaded: every slot is its own origin.
    void start(const BoothFile& loaded);

    // Record a change that the caller made to the record in memory. Each keeps
    // the origins of the memory slots current.
    void add_question(const BoothFile& mem, int slot);  // slot just counted in
    void add_answer(const BoothFile& mem, int q, int j);
    void vote(int q, int j);
    void delete_question(int q);

    // A journal as it was parked: the record it was made against and its entries.
    void restore(const BoothFile& loaded, std::vector<JournalEntry> entries);

    bool empty() const { return entries_.empty(); }
    const std::vector<JournalEntry>& entries() const { return entries_; }
    const BoothFile& loaded() const { return loaded_; }

    // Applies this call's changes to disk, a record read afresh (sanitised).
    // The caller is `name` (nullptr: no caller row, so no vote applies). A change that no longer
    // applies is dropped. Returns the number of entries applied.
    int replay(BoothFile& disk, const char* name) const;

private:
    BoothFile loaded_{};
    std::vector<JournalEntry> entries_;
    Origin question_origin_[kMaxQuestions]{};
    Origin answer_origin_[kMaxQuestions][kMaxAnswers]{};
};
