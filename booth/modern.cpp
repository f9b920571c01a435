// The booth's modern face (QUORIX_STYLE=modern): a menu that names its keys
// and the time left, one line for a wrong key instead of the whole menu again,
// help, results with the question, the total and bars, a word after every
// change, and a question reviewed before it is saved. The record, the journal
// and the saving are the classic face's (booth.cpp); only what the caller
// sees and types differs.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "booth/booth.h"
#include "booth/poll.h"
#include "porticora/porticora.h"

namespace {

constexpr uint8_t kGreen = 0x0A;
constexpr uint8_t kCyan = 0x0B;
constexpr uint8_t kRed = 0x0C;
constexpr uint8_t kYellow = 0x0E;
constexpr uint8_t kWhite = 0x0F;
constexpr uint8_t kGrey = 0x07;

// Every code page 437 glyph from the space up but 0xFF, as in the classic face.
constexpr uint8_t kTextLow = 0x20;
constexpr uint8_t kTextHigh = 0xFE;
constexpr int kTextMax = kTextSlot - 1;
constexpr int kBarMax = 20;        // cells of the longest bar
constexpr int kAnswerColumn = 28;  // wider answers get a line of their own

constexpr const char kPressAnyKey[] = "Press any key to continue...";
constexpr const char kNoTopics[] = "There are no topics yet: press A to add one.";
constexpr const char kAllVoted[] = "You have voted on every topic.";
constexpr const char kVoteFirst[] = "Vote on this topic to see its results.";
constexpr const char kSysopOnly[] = "Only the sysop may delete topics.";
constexpr const char kBoothFull[] = "The booth is full: it holds 20 topics, the most it can.";
constexpr const char kNotAdded[] = "Nothing was added.";
constexpr const char kLastAnswer[] = "That was the 20th answer, the last a question may have.";

// A vote this caller cast during the call, known by its question's words
// (other nodes may delete a question and move the rest).
struct Pick {
    std::string title, creator, question, answer;
};

// What the face keeps while the call runs.
struct Face {
    Booth& b;
    // What the caller is being asked while the door waits for the answer
    // (empty otherwise): shown again after chat, the shell, a page and the
    // warnings.
    std::string prompt;
    bool field = false;  // the prompt's answer is a field being typed
    // One line for the next prompt: what the last command did, or why not.
    std::string notice;
    std::vector<Pick> picks;
};

const char* board_name() {
    return door_state.bbs_name_as_written[0] ? door_state.bbs_name_as_written : door_state.bbs_name;
}

std::string format(const char* fmt, auto... args) {
    char text[256];
    std::snprintf(text, sizeof text, fmt, args...);
    return text;
}

// "1" or "1 to 9": the numbers a list takes.
std::string span(int high) {
    return high == 1 ? "1" : format("1 to %d", high);
}

void line(uint8_t colour, const std::string& text) {
    door_set_colour(colour);
    door_send_string(text.c_str());
    door_send_string("\n\r");
}

void heading(const std::string& text) {
    door_clear_screen();
    line(kWhite, text);
    door_send_string("\n\r");
}

// Shows the face's pending line, if any, before a prompt.
void tell(Face& f) {
    if (f.notice.empty()) return;
    line(kGreen, f.notice);
    f.notice.clear();
}

// The prompt counts as open once it is out: a warning while it goes out
// must not draw it twice.
void ask(Face& f, std::string prompt) {
    tell(f);
    door_set_colour(kCyan);
    door_send_string(prompt.c_str());
    f.prompt = std::move(prompt);
    f.field = false;
}

// The kit's redraw hook: the open prompt again after chat, the shell or a
// warning; the kit then puts back what the caller had typed in the field.
void redraw(void* face) {
    const Face& f = *static_cast<const Face*>(face);
    if (f.prompt.empty()) return;
    door_set_colour(kCyan);
    door_send_string(f.prompt.c_str());
    if (f.field) door_set_colour(kYellow);
}

void wait_for_key(Face& f) {
    ask(f, kPressAnyKey);
    door_get_key(1);
    f.prompt.clear();
    door_send_string("\n\r");
}

uint8_t key_upper(int16_t key) {
    const auto k = static_cast<uint8_t>(key);
    return k >= 'a' && k <= 'z' ? static_cast<uint8_t>(k - 'a' + 'A') : k;
}

// A key that means something to a prompt, as typed: control keys other than
// Esc are passed over, so a stray Enter prints nothing.
uint8_t read_key(Face& f) {
    for (;;) {
        const auto k = static_cast<uint8_t>(door_get_key(1));
        if (k < 0x20 && k != 0x1B) continue;
        f.prompt.clear();
        return k;
    }
}

// The key, shown where the caller typed it, and the line ended.
void echo_key(uint8_t key) {
    door_set_colour(kYellow);
    if (key >= 0x20) {
        const char text[2] = {static_cast<char>(key), '\0'};
        door_send_string(text);
    }
    door_send_string("\n\r");
}

// One field of the caller's, at most max characters from low to high;
// nullopt when the caller cancelled it with Esc.
std::optional<std::string> read_field(Face& f, int max, uint8_t low, uint8_t high, const std::string& start = {}) {
    char buffer[kTextSlot]{};
    max = std::min<int>(max, sizeof buffer - 1);
    std::snprintf(buffer, static_cast<size_t>(max) + 1, "%s", start.c_str());
    f.field = true;
    door_set_colour(kYellow);
    const int16_t length = door_edit_line(buffer, static_cast<int16_t>(max), low, high);
    f.prompt.clear();
    door_set_colour(kCyan);
    if (length < 0) return std::nullopt;
    return std::string(buffer, static_cast<size_t>(length));
}

// The width of a text field, drawn above where it is typed.
void field_guide(int indent) {
    door_set_colour(kGrey);
    door_printf("%*s", indent, "");
    door_repeat_char(door_state.ansi || door_state.avatar ? 0xC4 : '-', kTextMax);
    door_send_string("\n\r");
}

// Ignoring case, as a caller means it: ASCII and code page 437's own
// accented pairs.
uint8_t fold(uint8_t c) {
    static constexpr uint8_t kPairs[][2] = {{0x80, 0x87}, {0x9A, 0x81}, {0x90, 0x82}, {0x8E, 0x84},
                                            {0x8F, 0x86}, {0x92, 0x91}, {0x99, 0x94}, {0xA5, 0xA4}};
    if (c >= 'A' && c <= 'Z') return static_cast<uint8_t>(c - 'A' + 'a');
    for (const auto& p : kPairs)
        if (c == p[0]) return p[1];
    return c;
}

bool same_words(const std::string& a, const char* b) {
    const size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (fold(static_cast<uint8_t>(a[i])) != fold(static_cast<uint8_t>(b[i]))) return false;
    return true;
}

// --- Numbers from a list ---

// Asks until the caller types a number from 1 to high that `refuse` has no
// word against; returns it less one, or -1 for Enter or Esc. `what` names
// the things numbered ("topic").
template <typename Refuse>
int ask_number(Face& f, const std::string& prompt, const char* what, int high, Refuse refuse) {
    for (;;) {
        ask(f, prompt);
        const auto typed = read_field(f, 2, '0', '9');
        if (!typed || typed->empty()) return -1;
        const int n = std::atoi(typed->c_str());
        if (n < 1 || n > high) {
            f.notice = format("There is no %s %d: type %s.", what, n, span(high).c_str());
            continue;
        }
        const std::string why = refuse(n - 1);
        if (why.empty()) return n - 1;
        f.notice = why;
    }
}

std::string none(int) {
    return {};
}

void list_topics(const Booth& b, bool (*listed)(const Booth&, int), const char* (*remark)(const Booth&, int)) {
    for (int q = 0; q < b.record.question_count; ++q) {
        if (listed && !listed(b, q)) continue;
        door_set_colour(kGreen);
        door_printf("  %2d. %s", q + 1, b.record.title[q]);
        const char* note = remark ? remark(b, q) : nullptr;
        if (note) {
            door_set_colour(kGrey);
            door_printf("  %s", note);
        }
        door_send_string("\n\r");
    }
    door_send_string("\n\r");
}

// --- Results ---

// "This poll closed on 2026-12-01." for a closed question; empty for an open one.
std::string closed_line(const Booth& b, int q) {
    if (!booth_closed(b, q)) return {};
    const int64_t closes = booth_options(b, q).closes;
    if (closes == kExtNever || closes > booth_now()) return "This poll is closed.";
    const int64_t days = closes / 86400;
    // Civil date from days since 1970 (Howard Hinnant's algorithm).
    const int64_t z = days + 719468, era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097, yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9, y = yoe + era * 400 + (m <= 2);
    return format("This poll closed on %04lld-%02lld-%02lld.", static_cast<long long>(y), static_cast<long long>(m),
                  static_cast<long long>(d));
}

// Shares of the total in whole percent that add up to exactly 100 when there
// is a vote: each share rounded down, the points left over given to the
// largest remainders (the earlier answer first on a tie).
std::vector<int> shares(const std::vector<long>& counts) {
    long total = 0;
    for (long c : counts) total += c;
    std::vector<int> out(counts.size(), 0);
    if (total <= 0) return out;
    std::vector<long> rest(counts.size());
    int given = 0;
    for (size_t i = 0; i < counts.size(); ++i) {
        out[i] = static_cast<int>(counts[i] * 100 / total);
        rest[i] = counts[i] * 100 % total;
        given += out[i];
    }
    for (; given < 100; ++given) {
        size_t best = 0;
        for (size_t i = 1; i < rest.size(); ++i)
            if (rest[i] > rest[best]) best = i;
        ++out[best];
        rest[best] = -1;
    }
    return out;
}

int bar_cells(long count, long largest) {
    if (count <= 0 || largest <= 0) return 0;
    return static_cast<int>(std::max<long>(1, (count * kBarMax + largest / 2) / largest));
}

bool own_pick(const Face& f, int q, int j) {
    const BoothFile& r = f.b.record;
    if (const CallerPicks* own = booth_own_picks(f.b, q))
        return std::find(own->answers.begin(), own->answers.end(), j) != own->answers.end();
    return std::any_of(f.picks.begin(), f.picks.end(), [&](const Pick& p) {
        return p.title == r.title[q] && p.creator == r.creator[q] && p.question == r.question[q] &&
               p.answer == r.answer[q][j];
    });
}

// One row of the table: number, answer, votes, share, bar, and whether it is
// the caller's own.
void result_row(const std::string& number, const char* label, long votes, int share, int cells, bool own) {
    door_printf("%3s  %-*s%6ld%6d%%", number.c_str(), kAnswerColumn, label, votes, share);
    if (cells > 0) {
        door_send_string("  ");
        door_repeat_char(door_state.ansi || door_state.avatar ? 0xDB : '#', static_cast<uint8_t>(cells));
    }
    if (own) door_send_string(" (yours)");
    door_send_string("\n\r");
}

// Question q's results; `news` (what the vote that led here did) above the prompt.
void show_results(Face& f, int q, const std::string& news) {
    Booth& b = f.b;
    const char* notice = b.results_notice;
    b.results_notice = nullptr;
    if (!notice) q = booth_refresh(b, q);
    if (q < 0 || q >= b.record.question_count) {
        if (notice) f.notice = notice;
        return;
    }
    const BoothFile& r = b.record;
    door_clear_screen();
    line(kWhite, r.title[q]);
    line(kCyan, std::string("Asked by ") + r.creator[q]);
    line(kGreen, r.question[q]);
    if (const std::string closed = closed_line(b, q); !closed.empty()) line(kRed, closed);
    door_send_string("\n\r");
    const int answers = r.answer_count[q];
    std::vector<long> counts(static_cast<size_t>(answers));
    long largest = 0, total = 0;
    for (int j = 0; j < answers; ++j) {
        counts[static_cast<size_t>(j)] = std::max<long>(0, r.votes[q][j]);
        largest = std::max(largest, counts[static_cast<size_t>(j)]);
        total += counts[static_cast<size_t>(j)];
    }
    const std::vector<int> share = shares(counts);
    door_set_colour(kCyan);
    door_printf("%3s  %-*s%6s%7s\n\r", "#", kAnswerColumn, "Answer", "Votes", "Share");
    for (int j = 0; j < answers; ++j) {
        const auto i = static_cast<size_t>(j);
        const bool own = own_pick(f, q, j);
        door_set_colour(own ? kYellow : kGreen);
        // A wide answer gets a line of its own, its numbers the line below.
        const char* answer = r.answer[q][j];
        const bool wide = std::strlen(answer) > static_cast<size_t>(kAnswerColumn);
        if (wide) door_printf("%3d  %s\n\r", j + 1, answer);
        result_row(wide ? "" : std::to_string(j + 1), wide ? "" : answer, counts[i], share[i],
                   bar_cells(counts[i], largest), own);
    }
    door_set_colour(kWhite);
    result_row("", "Total", total, total > 0 ? 100 : 0, 0, false);
    door_send_string("\n\r");
    if (notice)
        line(kRed, notice);
    else if (!news.empty())
        line(kGreen, news);
    wait_for_key(f);
}

// --- Voting ---

// Listed to vote on: a first vote. A topic whose vote the caller may change
// is taken by its number too.
bool may_vote(const Booth& b, int q) {
    return booth_may_vote(b, q);
}

// Why the caller may not vote on topic q now.
std::string vote_refused(const Booth& b, int q) {
    if (booth_closed(b, q)) return format("Topic %d is closed: R shows its results.", q + 1);
    if (!booth_level_may_vote(b, q)) return format("Your level may not vote on topic %d.", q + 1);
    return format("You have voted on topic %d already: R shows its results.", q + 1);
}

// A vote for the answers (numbers from 1), through the booth's rules; then
// the results when the caller may see them.
void cast_vote(Face& f, int q, const std::vector<int>& answers) {
    Booth& b = f.b;
    const BoothFile& r = b.record;
    std::string said;
    for (const int a : answers) {
        if (!said.empty()) said += ", ";
        said += r.answer[q][a - 1];
        f.picks.push_back({r.title[q], r.creator[q], r.question[q], r.answer[q][a - 1]});
    }
    const int at = booth_cast_quietly(b, q, answers);
    const bool kept = at >= 0 && b.results_notice == nullptr;
    const std::string news = kept ? "Your vote for " + said + " is counted." : "";
    if (at >= 0 && !b.results_notice && !booth_results_visible(b, at)) {
        f.notice = news;
        return;
    }
    show_results(f, at, news);
}

// The caller's own answer: a vote for an answer that is there already
// (ignoring case), else a new answer and a vote for it. False when nothing
// was cast.
bool vote_other(Face& f, int q) {
    Booth& b = f.b;
    door_send_string("\n\r");
    line(kCyan, format("Your own answer, up to %d letters (Enter on an empty line goes back):", kTextMax));
    field_guide(3);
    ask(f, " > ");
    const auto other = read_field(f, kTextMax, kTextLow, kTextHigh);
    if (!other || other->empty()) return false;
    for (int j = 0; j < b.record.answer_count[q]; ++j) {
        if (!same_words(*other, b.record.answer[q][j])) continue;
        cast_vote(f, q, {j + 1});
        return true;
    }
    if (b.journal.add_answer(b.record, q, *other)) {
        f.notice = "This question already has 20 answers.";
        return false;
    }
    cast_vote(f, q, {b.record.answer_count[q]});
    return true;
}

// The answer numbers typed for a question of `picks` picks ("2" or "1 3" or
// "1,3"); a line saying what is wrong instead when they are not such.
std::string parse_answers(const std::string& typed, int answers, int picks, const std::string& valid,
                          std::vector<int>& out) {
    out.clear();
    size_t at = 0;
    while ((at = typed.find_first_not_of(" ,", at)) != std::string::npos) {
        const size_t end = std::min(typed.find_first_of(" ,", at), typed.size());
        const std::string word = typed.substr(at, end - at);
        at = end;
        const bool digits = word.size() <= 2 && word.find_first_not_of("0123456789") == std::string::npos;
        const int n = digits ? std::atoi(word.c_str()) : 0;
        if (n < 1 || n > answers) return "There is no answer " + (digits ? word : "\"" + word + "\"") + ": " + valid;
        if (std::find(out.begin(), out.end(), n) != out.end()) return format("Answer %d is there twice.", n);
        out.push_back(n);
    }
    if (static_cast<int>(out.size()) > picks) return format("Up to %d answers, please.", picks);
    return {};
}

// Question q's answers, then the caller's choice, until a vote is cast or the
// caller passes.
void vote_on(Face& f, int q) {
    Booth& b = f.b;
    for (;;) {
        const BoothFile& r = b.record;
        const int answers = r.answer_count[q];
        const bool other = answers < kMaxAnswers;
        const int picks = std::max(1, booth_options(b, q).picks);
        door_clear_screen();
        line(kWhite, r.title[q]);
        line(kGreen, r.question[q]);
        door_send_string("\n\r");
        for (int j = 0; j < answers; ++j) {
            door_set_colour(kGreen);
            door_printf("  %2d. %s\n\r", j + 1, r.answer[q][j]);
        }
        if (other) line(kCyan, "   O  Your own answer");
        door_send_string("\n\r");
        if (const CallerPicks* own = booth_caller_voted(b, q) ? booth_own_picks(b, q) : nullptr) {
            std::string said;
            for (const uint8_t j : own->answers)
                if (j < answers) said += (said.empty() ? "" : ", ") + std::string(r.answer[q][j]);
            line(kCyan, "You voted for " + said + ". A new vote takes its place.");
        }
        const std::string range = answers > 0 ? span(answers) : "";
        const std::string many = picks > 1 ? format(", up to %d like 1 3", std::min(picks, answers)) : "";
        const std::string prompt = std::string(picks > 1 ? "Your answers [" : "Your answer [") + range + many +
                                   (answers > 0 && other ? ", " : "") + (other ? "O for your own" : "") +
                                   ", Enter to pass]: ";
        const std::string valid = "type " + (answers > 0 ? range : "") +
                                  (answers > 0 && other ? ", or O for your own"
                                   : other              ? "O for your own"
                                                        : "") +
                                  ".";
        for (;;) {
            ask(f, prompt);
            const auto typed = read_field(f, picks > 1 ? std::min(kTextMax, picks * 3) : 2, kTextLow, 0x7E);
            if (!typed || typed->find_first_not_of(" ,") == std::string::npos) return;
            if (other && (*typed == "O" || *typed == "o")) {
                if (vote_other(f, q)) return;
                break;  // the answers again, with the caller's line if any
            }
            std::vector<int> chosen;
            f.notice = parse_answers(*typed, answers, picks, valid, chosen);
            if (!f.notice.empty()) continue;
            cast_vote(f, q, chosen);
            return;
        }
    }
}

// V: the topics the caller has not voted on. True when it drew a screen.
bool command_vote(Face& f) {
    Booth& b = f.b;
    for (bool drawn = false;; drawn = true) {
        booth_refresh(b);
        const BoothFile& r = b.record;
        if (r.question_count == 0) {
            f.notice = kNoTopics;
            return drawn;
        }
        int open = 0, voted = 0, again = 0;
        for (int q = 0; q < r.question_count; ++q) {
            open += may_vote(b, q);
            voted += booth_caller_voted(b, q);
            again += booth_may_change_vote(b, q);
        }
        if (open == 0) {
            f.notice = voted == r.question_count ? kAllVoted : "No topic is open for you to vote on.";
            return drawn;
        }
        heading("Vote on a topic");
        list_topics(b, may_vote, nullptr);
        if (again > 0) line(kCyan, "To vote again on a topic you voted on, type its number.");
        const int q = ask_number(f, "Vote on which topic? [Enter for the menu]: ", "topic", r.question_count,
                                 [&b](int t) -> std::string {
                                     return may_vote(b, t) || booth_may_change_vote(b, t) ? "" : vote_refused(b, t);
                                 });
        if (q < 0) return true;
        vote_on(f, q);
    }
}

// --- Results ---

// Why the caller may not see a topic's results yet, by its results rule: the
// remark in the list and the line when it is chosen.
struct Hidden {
    ResultsRule rule;
    const char* remark;
    const char* line;
};
constexpr Hidden kHidden[] = {
    {ResultsRule::kAfterVote, "(vote first)", kVoteFirst},
    {ResultsRule::kAfterClose, "(when it closes)", "Its results show once it closes."},
    {ResultsRule::kSysop, "(sysop only)", "Only the sysop sees its results until it closes."},
};

const Hidden* hidden(const Booth& b, int q) {
    if (booth_results_visible(b, q)) return nullptr;
    const ResultsRule rule = booth_options(b, q).results;
    for (const Hidden& h : kHidden)
        if (h.rule == rule) return &h;
    return &kHidden[0];
}

const char* results_remark(const Booth& b, int q) {
    if (const Hidden* h = hidden(b, q)) return h->remark;
    return booth_closed(b, q) ? "(closed)" : nullptr;
}

// R: every topic, and the results of those the caller may see.
bool command_results(Face& f) {
    Booth& b = f.b;
    for (bool drawn = false;; drawn = true) {
        booth_refresh(b);
        const int count = b.record.question_count;
        if (count == 0) {
            f.notice = kNoTopics;
            return drawn;
        }
        heading("Results");
        list_topics(b, nullptr, results_remark);
        const int q = ask_number(f, "See which topic? [" + span(count) + ", Enter for the menu]: ", "topic", count,
                                 [&b](int t) -> std::string {
                                     const Hidden* h = hidden(b, t);
                                     return h ? h->line : "";
                                 });
        if (q < 0) return true;
        show_results(f, q, "");
    }
}

// --- Adding a question ---

struct Draft {
    std::string title, text;
    std::vector<std::string> answers;
};

// One text field under its label and guide; nullopt when the caller
// cancelled it (Esc).
std::optional<std::string> text_field(Face& f, const char* label, const std::string& start) {
    line(kCyan, format("%s, up to %d letters:", label, kTextMax));
    field_guide(3);
    ask(f, " > ");
    return read_field(f, kTextMax, kTextLow, kTextHigh, start);
}

// The answers, one a line, until an empty one or the 20th; false when the
// caller cancelled.
bool enter_answers(Face& f, Draft& d) {
    const std::vector<std::string> before = std::move(d.answers);
    d.answers.clear();
    door_send_string("\n\r");
    line(kCyan, format("Answers, up to %d, each up to %d letters. An empty line ends them.", kMaxAnswers, kTextMax));
    field_guide(5);
    while (d.answers.size() < static_cast<size_t>(kMaxAnswers)) {
        const size_t i = d.answers.size();
        ask(f, format(" %2d> ", static_cast<int>(i) + 1));
        const auto answer = read_field(f, kTextMax, kTextLow, kTextHigh, i < before.size() ? before[i] : "");
        if (!answer) return false;
        if (!answer->empty()) {
            d.answers.push_back(*answer);
            continue;
        }
        if (!d.answers.empty()) return true;
        f.notice = "A question needs at least one answer.";
    }
    line(kCyan, kLastAnswer);
    return true;
}

void show_draft(const Draft& d) {
    heading("Your question");
    door_set_colour(kCyan);
    door_send_string(" Title:    ");
    line(kYellow, d.title);
    door_set_colour(kCyan);
    door_send_string(" Question: ");
    line(kYellow, d.text);
    door_set_colour(kCyan);
    door_send_string(" Answers:\n\r");
    for (size_t i = 0; i < d.answers.size(); ++i) {
        door_set_colour(kYellow);
        door_printf("  %2d. %s\n\r", static_cast<int>(i) + 1, d.answers[i].c_str());
    }
    door_send_string("\n\r");
}

// Where the question the caller just saved is now; -1 when it is not there.
int find_saved(const Booth& b, const Draft& d) {
    for (int q = b.record.question_count - 1; q >= 0; --q)
        if (d.title == b.record.title[q] && d.text == b.record.question[q] &&
            std::strcmp(b.record.creator[q], door_state.user_name) == 0)
            return q;
    return -1;
}

void save_draft(Face& f, const Draft& d) {
    Booth& b = f.b;
    if (b.journal.add_question(b.record, d.title, door_state.user_name, d.text, d.answers)) {
        f.notice = kBoothFull;
        return;
    }
    if (!booth_commit_change(b, BoothChange::kQuestion)) return;  // the caller was told why
    const int q = find_saved(b, d);
    f.notice = q >= 0 ? format("Saved as topic %d.", q + 1) : "Saved.";
}

// A: title, question and answers, each under its limit, then the whole
// question for review before it is saved.
bool command_add(Face& f) {
    if (!booth_may_add(f.b)) {
        f.notice = "Your level may not add questions.";
        return false;
    }
    if (f.b.record.question_count >= kMaxQuestions) {
        f.notice = kBoothFull;
        return false;
    }
    heading("Add a question");
    line(kCyan, "An empty title or question, or Esc, cancels.");
    door_send_string("\n\r");
    Draft d;
    const auto title = text_field(f, "Title", "");
    if (!title || title->empty()) {
        f.notice = kNotAdded;
        return true;
    }
    d.title = *title;
    door_send_string("\n\r");
    const auto text = text_field(f, "Question", "");
    if (!text || text->empty()) {
        f.notice = kNotAdded;
        return true;
    }
    d.text = *text;
    if (!enter_answers(f, d)) {
        f.notice = kNotAdded;
        return true;
    }
    for (bool redraw = true;;) {
        if (redraw) show_draft(d);
        redraw = true;
        // Keys typed ahead for the answers must not answer this.
        door_flush_input();
        ask(f, "[S]ave, change the [T]itle, [Q]uestion or [A]nswers, or [C]ancel: ");
        const uint8_t typed = read_key(f);
        echo_key(typed);
        const uint8_t key = key_upper(typed);
        if (key == 'S') {
            save_draft(f, d);
            return true;
        }
        if (key == 'C' || key == 0x1B) {
            f.notice = kNotAdded;
            return true;
        }
        if (key == 'T' || key == 'Q' || key == 'A') door_send_string("\n\r");
        if (key == 'T') {
            if (const auto t = text_field(f, "Title", d.title); t && !t->empty()) d.title = *t;
        } else if (key == 'Q') {
            if (const auto t = text_field(f, "Question", d.text); t && !t->empty()) d.text = *t;
        } else if (key == 'A') {
            Draft edited = d;
            if (enter_answers(f, edited)) d = edited;
        } else {
            f.notice = "Press S, T, Q, A or C.";
            redraw = false;
        }
    }
}

// --- The sysop's delete ---

bool command_delete(Face& f) {
    Booth& b = f.b;
    booth_refresh(b);
    const int count = b.record.question_count;
    if (count == 0) {
        f.notice = "There are no topics to delete.";
        return false;
    }
    heading("Delete a topic");
    list_topics(b, nullptr, nullptr);
    const int q =
        ask_number(f, "Delete which topic? [" + span(count) + ", Enter for the menu]: ", "topic", count, none);
    if (q < 0) return true;
    door_flush_input();
    ask(f, format("Delete topic %d, \"%s\", and its votes? [Y/N]: ", q + 1, b.record.title[q]));
    uint8_t typed;
    while ((typed = read_key(f)) != 0x1B && key_upper(typed) != 'Y' && key_upper(typed) != 'N') {
    }
    echo_key(typed);
    if (key_upper(typed) != 'Y') return true;
    booth_delete_question(b, q);
    if (booth_commit_change(b, BoothChange::kDelete)) f.notice = "Deleted.";
    return true;
}

// --- The menu ---

bool command_page(Face& f) {
    // The page clears this once it rings (a caller who gives no reason pages
    // nobody, and is told nothing); chat sets it again.
    door_state.chat_happened = 1;
    if (door_page_sysop()) return true;
    if (door_state.chat_happened == 0 || !door_state.sysop_available)
        f.notice = "The sysop is not available right now.";
    return true;
}

bool command_help(Face& f);

[[noreturn]] bool command_goodbye(Face&) {
    if (board_name()[0])
        door_printf("\n\rGoodbye from %s. Thanks for voting!\n\r", board_name());
    else
        door_send_string("\n\rGoodbye. Thanks for voting!\n\r");
    door_exit(BoothErrorlevel::Goodbye, kHangUp);
}

[[noreturn]] bool command_return(Face&) {
    door_printf("\n\rReturning you to %s...\n\r", board_name()[0] ? board_name() : "the BBS");
    door_exit(BoothErrorlevel::ReturnToBbs, kKeepLine);
}

struct Command {
    char key;
    const char* menu;  // its line on the menu
    const char* help;  // and on the help screen
    bool sysop_only;
    bool (*run)(Face&);  // true when it drew a screen over the menu
};

constexpr Command kCommands[] = {
    {'V', "Vote on a topic", "Vote on a topic you have not voted on yet.", false, command_vote},
    {'R', "See the results", "See how every topic stands, once you have voted on it.", false, command_results},
    {'A', "Add a question", "Ask the callers a question, with up to 20 answers.", false, command_add},
    {'P', "Page the sysop", "Ask the sysop for a chat.", false, command_page},
    {'D', "Delete a topic", "Delete a topic and its votes.", true, command_delete},
    {'G', "Goodbye (log off)", "Log off and hang up.", false, command_goodbye},
    {'Q', "Back to the BBS", "Go back to the board.", false, command_return},
    {'?', "Help", "This help.", false, command_help},
};

const Command* find_command(uint8_t key) {
    for (const Command& c : kCommands)
        if (c.key == key) return &c;
    return nullptr;
}

std::string menu_prompt(const Booth& b) {
    std::string keys;
    for (const Command& c : kCommands) {
        if (c.sysop_only && !b.is_sysop) continue;
        keys += keys.empty() ? "" : " ";
        keys += c.key;
    }
    return format("Select command [%s] (%d min left): ", keys.c_str(), door_state.minutes_left);
}

// The editing keys a caller's terminal has: a plain one cannot move a cursor.
struct EditKey {
    const char* keys;
    const char* what;
    bool moves;
};

constexpr EditKey kEditKeys[] = {
    {"Left, Right", "move along the line", true},
    {"Home, End", "go to its start or end", true},
    {"Backspace", "erase the letter before the cursor", false},
    {"Delete", "erase the letter under the cursor", true},
    {"Ctrl-U", "erase the whole line", false},
    {"Ctrl-W", "erase the word before the cursor", false},
    {"Esc", "cancel the line", false},
    {"Enter", "done", false},
};

bool command_help(Face& f) {
    heading("Help");
    for (const Command& c : kCommands) {
        if (c.sysop_only && !f.b.is_sysop) continue;
        door_set_colour(kYellow);
        door_printf("  %c  ", c.key);
        line(kGreen, c.help);
    }
    door_send_string("\n\r");
    line(kWhite, "Typing a line:");
    const bool cursor = door_state.ansi || door_state.avatar;
    for (const EditKey& k : kEditKeys) {
        if (k.moves && !cursor) continue;
        door_set_colour(kYellow);
        door_printf("  %-12s", k.keys);
        line(kGreen, k.what);
    }
    door_send_string("\n\r");
    wait_for_key(f);
    return true;
}

void show_menu(const Booth& b) {
    door_clear_screen();
    if (door_show_file("QUORIX")) return;
    door_send_string("\n\r");
    door_set_colour(kWhite);
    door_send_string("  Quorix");
    if (board_name()[0]) door_printf(" on %s", board_name());
    door_send_string("\n\r");
    line(kCyan, "  Polls by and for the callers of this board");
    door_send_string("\n\r");
    for (const Command& c : kCommands) {
        if (c.sysop_only && !b.is_sysop) continue;
        door_set_colour(kYellow);
        door_printf("    %c  ", c.key);
        line(kGreen, c.menu);
    }
    door_send_string("\n\r");
}

}  // namespace

BoothStyle booth_style_setting() {
    const auto value = door_setting("QUORIX_STYLE");
    if (!value || value->empty() || *value == "classic") return BoothStyle::kClassic;
    if (*value == "modern") return BoothStyle::kModern;
    // The sysop's own setting, shown back safely: no control bytes, not endless.
    std::string shown;
    for (const char c : value->substr(0, 40)) shown += static_cast<uint8_t>(c) < 0x20 || c == 0x7F ? '?' : c;
    door_startup_failure("Invalid QUORIX_STYLE.", "QUORIX_STYLE=\"" + shown + (value->size() > 40 ? "...\"" : "\"") +
                                                      ": it takes classic or modern");
}

void booth_modern_main_loop(Booth& b) {
    Face f{b, {}, false, {}, {}};
    // The hook must not reach this face once the call has unwound.
    struct Unhook {
        ~Unhook() { door_set_redraw_hook({}); }
    } unhook;
    door_set_redraw_hook({redraw, &f});
    if (const int n = booth_new_topics(b); n > 0)
        f.notice = format("You have %d new topic%s to vote on.", n, n == 1 ? "" : "s");
    for (bool redraw = true;;) {
        if (redraw) show_menu(b);
        ask(f, menu_prompt(b));
        booth_claim_caller_row(b);
        const uint8_t key = read_key(f);
        echo_key(key);
        const Command* c = find_command(key_upper(key));
        if (!c || (c->sysop_only && !b.is_sysop)) {
            if (c)
                f.notice = kSysopOnly;
            else if (key != 0x1B)
                f.notice = format("No command \"%c\": press ? for help.", key);
            redraw = false;
            continue;
        }
        redraw = c->run(f);
    }
}
