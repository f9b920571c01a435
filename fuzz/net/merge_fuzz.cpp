// Fuzz target for what net read merges: any message text (sealed with a right
// End line, as in poll_form_fuzz, so the fields behind it are reached) merged
// into a board that owns a shared question with votes of its own and knows
// another board's. Whatever the message says, the record stays in range, its
// totals are the sums of its counts, the state reads back, and this board's
// own votes are what they were.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "booth/shared_polls.h"
#include "fuzz/net/sealed_form.h"

namespace {

struct Board {
    BoothFile rec{};
    BoothExt ext;
    Board() {
        std::memset(static_cast<void*>(&rec), 0, sizeof rec);
        rec.question_count = 1;
        std::strcpy(rec.title[0], "Pizza");
        std::strcpy(rec.creator[0], "Ann");
        std::strcpy(rec.question[0], "Top?");
        rec.answer_count[0] = 3;
        const char* answers[] = {"Cheese", "Ham", "Olives"};
        for (int j = 0; j < 3; ++j) std::strcpy(rec.answer[0][j], answers[j]);
        rec.votes[0][0] = 5;  // 3 of them from 1:1/2
        rec.votes[0][1] = 2;
        rec.total_votes[0] = 7;
        rec.caller_count = 1;
        std::strcpy(rec.caller_name[0], "Bob");
        rec.voted[0][0] = 1;
        SharedState st;
        st.address = FtnAddress{1, 1, 1, 0};
        shared_share(st, rec, 0);
        st.questions[0].vectors.push_back({FtnAddress{1, 1, 2, 0}, 4, 3, {{"Cheese", 3}}});
        shared_to_ext(ext, st);
    }
};

uint64_t own_total(Board& b) {
    std::string why;
    SharedState st = *shared_from_ext(b.ext, &why);
    BoothFile rec = b.rec;
    BoothExt ext = b.ext;
    SharedMerge m(rec, ext, st);
    m.finish();
    uint64_t n = 0;
    for (const PollForm& f : m.post(true))
        if (f.key_serial == 1 && f.key_origin == FtnAddress{1, 1, 1, 0})
            for (const PollVote& v : f.votes) n += v.count;
    return n;
}

void merge(const std::string& text) {
    std::string why;
    const auto form = poll_form_parse(text, &why);
    if (!form) return;
    Board b;
    const uint64_t before = own_total(b);
    SharedState st = *shared_from_ext(b.ext, &why);
    SharedMerge m(b.rec, b.ext, st);
    m.merge(*form, std::nullopt, "fuzz");
    m.finish();
    shared_to_ext(b.ext, st);
    const auto back = shared_from_ext(b.ext, &why);
    if (!back || !(*back == st)) {
        std::fprintf(stderr, "the state does not read back: %s\n", why.c_str());
        std::abort();
    }
    if (b.rec.question_count < 0 || b.rec.question_count > kMaxQuestions) std::abort();
    bool clamped = false;
    for (int q = 0; q < b.rec.question_count; ++q) {
        if (b.rec.answer_count[q] < 0 || b.rec.answer_count[q] > kMaxAnswers) std::abort();
        long sum = 0;
        for (int j = 0; j < b.rec.answer_count[q]; ++j) {
            sum += b.rec.votes[q][j];
            clamped |= b.rec.votes[q][j] == 32767;
            if (std::memchr(b.rec.answer[q][j], 0, kTextSlot) == nullptr) std::abort();
        }
        clamped |= b.rec.total_votes[q] == 32767;
        if (!clamped && sum != b.rec.total_votes[q]) {
            std::fprintf(stderr, "question %d: total %d, counts %ld\n", q, b.rec.total_votes[q], sum);
            std::abort();
        }
    }
    // Counts cut at the record's limit are the one case where this board's
    // own can no longer be told apart (said in the log when it happens).
    if (!clamped && own_total(b) != before) {
        std::fprintf(stderr, "this board's own votes changed: %llu -> %llu\n", static_cast<unsigned long long>(before),
                     static_cast<unsigned long long>(own_total(b)));
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    merge(text);
    if (const auto whole = fuzz_form::sealed(text)) merge(*whole);
    return 0;
}
