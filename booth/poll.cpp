// The options of quorix.ext applied to this call's caller.
#include "booth/poll.h"

#include <algorithm>
#include <cstring>

#include "porticora/porticora.h"
// The clock and the settings as the kit itself reads them: through the
// platform's service table, which the tests' doubles stand in for.
#include "kit/platform/services.h"

namespace {

// 1193182 / 65536 ticks a second, as the kit counts them.
constexpr int64_t kTickNumerator = 65536;
// Seconds are ticks × 65536 / 1193182 in integer arithmetic: 1821 ticks give 100 seconds.
constexpr int64_t kTickDenominator = 1193182;

// Pairs the host's UTC seconds with the tick count read at the same moment, so later times can be
// counted forward from ticks.
struct NowAnchor {
    bool set = false;
    int64_t utc = 0;
    uint32_t ticks = 0;
};
// This is file-scope state shared by every call here; the first booth_now call sets it.
NowAnchor anchor;

// q is bounded by both the record's question count and the array size.
bool in_use(const Booth& b, int q) {
    return q >= 0 && q < b.record.question_count && q < kMaxQuestions;
}

bool voted(const Booth& b, int q) {
    // A caller with no valid row counts as not having voted.
    if (b.caller_row < 0 || b.caller_row >= kMaxCallers || !in_use(b, q)) return false;
    return b.record.voted[b.caller_row][q] != 0;
}

}  // namespace

void booth_now_restart() {
    anchor.set = true;
    anchor.utc = porticora::host().utc_seconds();
    anchor.ticks = porticora::tick_clock().ticks();
}

int64_t booth_now() {
    if (!anchor.set) booth_now_restart();
    // Unsigned subtraction keeps the elapsed count right when the 32-bit counter wraps: an anchor
    // of 0xFFFFFFF0 and a reading of 0x10 give 0x20.
    const uint32_t elapsed = porticora::tick_clock().ticks() - anchor.ticks;
    const int64_t by_ticks = anchor.utc + static_cast<int64_t>(elapsed) * kTickNumerator / kTickDenominator;
    // The result is the later of the tick-based time and the host clock, so it never falls behind
    // the host.
    return std::max(by_ticks, porticora::host().utc_seconds());
}

QuestionOptions booth_options(const Booth& b, int q) {
    return booth_ext_options(b.ext, b.record, q);
}

bool booth_closed(const Booth& b, int q) {
    return booth_ext_closed(booth_options(b, q), booth_now());
}

bool booth_level_may_vote(const Booth& b, int q) {
    return door_state.user_security >= booth_options(b, q).vote_level;
}

bool booth_may_vote(const Booth& b, int q) {
    // in_use comes first, so the later checks only ever see a valid q.
    return in_use(b, q) && !voted(b, q) && !booth_closed(b, q) && booth_level_may_vote(b, q);
}

bool booth_may_change_vote(const Booth& b, int q) {
    return in_use(b, q) && voted(b, q) && !booth_closed(b, q) && booth_level_may_vote(b, q) &&
           booth_own_picks(b, q) != nullptr;
}

bool booth_results_visible(const Booth& b, int q) {
    if (!in_use(b, q)) return false;
    const QuestionOptions o = booth_options(b, q);
    // A closed question shows its results whatever the rule says.
    if (booth_ext_closed(o, booth_now())) return true;
    switch (o.results) {
        case ResultsRule::kAlways:
            return true;
        case ResultsRule::kAfterVote:
            return voted(b, q);
        case ResultsRule::kAfterClose:
            return false;
        case ResultsRule::kSysop:
            return b.is_sysop;
    }
    // This is reached only for a rule value outside the enum; it then treats that value like
    // kAfterVote.
    return voted(b, q);
}

const CallerPicks* booth_own_picks(const Booth& b, int q) {
    if (!voted(b, q)) return nullptr;
    const ExtEntry* e = booth_ext_find(b.ext, b.record, q);
    if (e == nullptr) return nullptr;
    for (const CallerPicks& c : e->callers)
        if (c.row == b.caller_row && c.name == b.record.caller_name[b.caller_row]) return &c;
    return nullptr;
}

bool booth_may_add(const Booth& b) {
    return door_state.user_security >= b.add_level;
}

int booth_new_topics(const Booth& b) {
    int n = 0;
    for (int q = 0; q < b.record.question_count && q < kMaxQuestions; ++q) n += booth_may_vote(b, q);
    return n;
}

bool booth_answers_valid(const Booth& b, int q, const std::vector<int>& answers) {
    if (!in_use(b, q) || answers.empty() || answers.size() > static_cast<size_t>(booth_options(b, q).picks))
        return false;
    for (size_t i = 0; i < answers.size(); ++i) {
        // Answers are numbered from 1. Each answer is also compared with the ones before it, so a
        // duplicate fails.
        if (answers[i] < 1 || answers[i] > b.record.answer_count[q]) return false;
        if (std::find(answers.begin(), answers.begin() + static_cast<std::ptrdiff_t>(i), answers[i]) !=
            answers.begin() + static_cast<std::ptrdiff_t>(i))
            return false;
    }
    return true;
}

std::optional<uint16_t> booth_add_level_setting(const std::optional<std::string>& value) {
    // An unset setting gives level 0, so any caller may add.
    if (!value) return uint16_t{0};
    const std::string& v = *value;
    // At most five digits means stol cannot overflow; a value such as "70000" is then refused by
    // the 65535 check.
    if (v.empty() || v.size() > 5 || !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const long n = std::stol(v);
    if (n > 65535) return std::nullopt;
    return static_cast<uint16_t>(n);
}

void booth_read_settings(Booth& b) {
    const auto add_level = door_setting("QUORIX_ADD_LEVEL");
    const auto level = booth_add_level_setting(add_level);
    // add_level is dereferenced only here, where level can be empty only because a value was set.
    if (!level)
        door_startup_failure("QUORIX_ADD_LEVEL is not a security level.",
                             "QUORIX_ADD_LEVEL=\"" + *add_level + "\": a number from 0 to 65535 is wanted");
    b.add_level = *level;
}
