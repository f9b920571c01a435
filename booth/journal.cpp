// The booth's journal of this call's changes and their replay onto a fresh copy.
#include "booth/journal.h"

#include <algorithm>
#include <cstring>

namespace {

bool same_question(const BoothFile& a, int qa, const BoothFile& b, int qb) {
    return std::strcmp(a.title[qa], b.title[qb]) == 0 && std::strcmp(a.creator[qa], b.creator[qb]) == 0 &&
           std::strcmp(a.question[qa], b.question[qb]) == 0;
}

Origin entry_origin(size_t index) {
    return -static_cast<int>(index) - 1;
}

}  // namespace

void BoothJournal::start(const BoothFile& loaded) {
    loaded_ = loaded;
    entries_.clear();
    for (int q = 0; q < kMaxQuestions; ++q) {
        question_origin_[q] = q;
        for (int j = 0; j < kMaxAnswers; ++j) answer_origin_[q][j] = j;
    }
}

void BoothJournal::restore(const BoothFile& loaded, std::vector<JournalEntry> entries) {
    start(loaded);
    entries_ = std::move(entries);
}

void BoothJournal::add_question(const BoothFile& mem, int slot) {
    if (slot < 0 || slot >= kMaxQuestions) return;
    JournalEntry e;
    e.kind = JournalEntry::Kind::kAddQuestion;
    e.title = mem.title[slot];
    e.creator = mem.creator[slot];
    e.text = mem.question[slot];
    for (int j = 0; j < mem.answer_count[slot]; ++j) e.answers.emplace_back(mem.answer[slot][j]);
    question_origin_[slot] = entry_origin(entries_.size());
    for (int j = 0; j < kMaxAnswers; ++j) answer_origin_[slot][j] = j;
    entries_.push_back(std::move(e));
}

void BoothJournal::add_answer(const BoothFile& mem, int q, int j) {
    if (q < 0 || q >= kMaxQuestions || j < 0 || j >= kMaxAnswers) return;
    JournalEntry e;
    e.kind = JournalEntry::Kind::kAddAnswer;
    e.question = question_origin_[q];
    e.answers.emplace_back(mem.answer[q][j]);
    answer_origin_[q][j] = entry_origin(entries_.size());
    entries_.push_back(std::move(e));
}

void BoothJournal::vote(int q, int j) {
    if (q < 0 || q >= kMaxQuestions || j < 0 || j >= kMaxAnswers) return;
    JournalEntry e;
    e.kind = JournalEntry::Kind::kVote;
    e.question = question_origin_[q];
    e.answer = answer_origin_[q][j];
    entries_.push_back(std::move(e));
}

void BoothJournal::delete_question(int q) {
    if (q < 0 || q >= kMaxQuestions) return;
    JournalEntry e;
    e.kind = JournalEntry::Kind::kDeleteQuestion;
    e.question = question_origin_[q];
    entries_.push_back(std::move(e));
    // The memory record's slots move down; their origins follow.
    std::move(question_origin_ + q + 1, question_origin_ + kMaxQuestions, question_origin_ + q);
    std::memmove(answer_origin_[q], answer_origin_[q + 1], (kMaxQuestions - 1 - q) * sizeof answer_origin_[0]);
}

int BoothJournal::replay(BoothFile& disk, const char* name) const {
    // Question origin -> slot in disk as it stands now.
    std::map<Origin, int> slot_of;
    // Answers added by entries -> their place in their question on disk.
    std::map<Origin, int> answer_of;

    // A loaded question is found by title, creator and text; the n-th of
    // several equal ones in the loaded file is the n-th equal one on disk.
    for (int q = 0; q < loaded_.question_count; ++q) {
        int nth = 0;
        for (int p = 0; p < q; ++p) nth += same_question(loaded_, p, loaded_, q);
        for (int d = 0; d < disk.question_count; ++d) {
            if (!same_question(loaded_, q, disk, d)) continue;
            if (nth-- == 0) {
                slot_of[q] = d;
                break;
            }
        }
    }
    auto slot = [&](Origin o) {
        auto it = slot_of.find(o);
        return it == slot_of.end() ? -1 : it->second;
    };
    auto answer_index = [&](Origin qo, int q, Origin ao) {
        if (ao < 0) {
            auto it = answer_of.find(ao);
            return it == answer_of.end() ? -1 : it->second;
        }
        if (ao >= disk.answer_count[q]) return -1;
        // An answer of a loaded question keeps its place: answers are only appended.
        if (qo >= 0 && std::strcmp(loaded_.answer[qo][ao], disk.answer[q][ao]) != 0) return -1;
        return ao;
    };

    int row = -1;
    if (name != nullptr) {
        row = booth_record_find_caller(disk, name);
        if (row < 0) row = booth_record_add_caller(disk, name);
    }

    int applied = 0;
    for (size_t i = 0; i < entries_.size(); ++i) {
        const JournalEntry& e = entries_[i];
        switch (e.kind) {
            case JournalEntry::Kind::kAddQuestion: {
                if (disk.question_count >= kMaxQuestions) break;  // the booth filled up meanwhile
                const int n = disk.question_count;
                booth_copy_text(disk.creator[n], e.creator.c_str());
                disk.total_votes[n] = 0;
                for (int u = 0; u < disk.caller_count; ++u) disk.voted[u][n] = 0;
                booth_copy_text(disk.title[n], e.title.c_str());
                booth_copy_text(disk.question[n], e.text.c_str());
                disk.answer_count[n] = 0;
                for (const std::string& a : e.answers) {
                    if (disk.answer_count[n] >= kMaxAnswers) break;
                    disk.votes[n][disk.answer_count[n]] = 0;
                    booth_copy_text(disk.answer[n][disk.answer_count[n]], a.c_str());
                    ++disk.answer_count[n];
                }
                ++disk.question_count;
                slot_of[entry_origin(i)] = n;
                ++applied;
                break;
            }
            case JournalEntry::Kind::kAddAnswer: {
                const int q = slot(e.question);
                if (q < 0 || disk.answer_count[q] >= kMaxAnswers) break;
                const int j = disk.answer_count[q];
                disk.votes[q][j] = 0;
                booth_copy_text(disk.answer[q][j], e.answers.front().c_str());
                ++disk.answer_count[q];
                answer_of[entry_origin(i)] = j;
                ++applied;
                break;
            }
            case JournalEntry::Kind::kVote: {
                const int q = slot(e.question);
                if (q < 0 || row < 0) break;
                const int j = answer_index(e.question, q, e.answer);
                // Already voted: the same caller on another node at the same time.
                if (j < 0 || disk.voted[row][q] != 0) break;
                booth_record_count_vote(disk, row, q, j);
                ++applied;
                break;
            }
            case JournalEntry::Kind::kDeleteQuestion: {
                const int q = slot(e.question);
                if (q < 0) break;  // another node deleted it already
                booth_record_delete(disk, q);
                for (auto it = slot_of.begin(); it != slot_of.end();) {
                    if (it->second == q) {
                        it = slot_of.erase(it);
                        continue;
                    }
                    if (it->second > q) --it->second;
                    ++it;
                }
                ++applied;
                break;
            }
        }
    }
    return applied;
}
