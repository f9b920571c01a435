// The booth's results as JSON, CSV, ANS and ASC bulletins, HTML and shell text.
#include "booth/export.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "porticora/porticora.h"

namespace {

using porticora::cp437_from_unicode;
using porticora::cp437_to_unicode;
using porticora::utf8_append;

// The door's colours (PC attributes) and their ANSI colour numbers.
constexpr uint8_t kGreen = 0x0A;
constexpr uint8_t kCyan = 0x0B;
constexpr uint8_t kRed = 0x0C;
constexpr uint8_t kYellow = 0x0E;
constexpr uint8_t kGrey = 0x08;
// Maps a PC attribute's low three bits to an ANSI colour number, since the two orders differ: PC
// blue is 1, while ANSI 1 is red.
constexpr uint8_t kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Each cell stands for 5%, so 100% fills all 20 cells.
constexpr int kBarCells = 20;  // a bar of 100%, 5% a cell
// A bulletin line: "  VOTES  PCT%  BAR  answer", the answer wrapped within 79
// columns (a full 80th column makes many terminals wrap on their own).
constexpr size_t kBulletinWidth = 79;
// The sum of the bulletin line's columns before the answer, that is indent, votes, gap,
// percentage, gap, bar and gap: 37 columns. An answer with counts therefore wraps within 42
// columns.
constexpr size_t kAnswerColumn = 2 + 5 + 2 + 4 + 2 + kBarCells + 2;

// snprintf's result is clamped, so output longer than the buffer is cut at 255 bytes, and an error
// (a negative result) gives an empty string.
std::string format(const char* fmt, auto... args) {
    char buf[256];
    const int n = std::snprintf(buf, sizeof buf, fmt, args...);
    return std::string(buf, static_cast<size_t>(std::clamp(n, 0, static_cast<int>(sizeof buf) - 1)));
}

int percent(const BoothFile& rec, int q, int j) {
    return booth_percent(rec.votes[q][j], rec.total_votes[q]);
}

// A question's options as the export sees them: the defaults without ext.
QuestionOptions options_of(const ExportView& v, const BoothFile& rec, int q) {
    return v.ext ? booth_ext_options(*v.ext, rec, q) : QuestionOptions{};
}

// What a question's share column holds: of the votes (one pick each, the
// door's own percentage) or, where a caller may pick several answers, of the
// callers who voted (so the shares may add up to more than 100%).
int share(const BoothFile& rec, const ExportView& v, int q, int j) {
    // A question that allows one pick shares by votes. With several picks, the divisor is the
    // callers who voted, so three callers who each pick two answers can give shares above 100%.
    if (options_of(v, rec, q).picks <= 1) return percent(rec, q, j);
    return booth_percent(rec.votes[q][j], booth_callers_voted(rec, v.ext, q));
}

// Whether a public form (bulletin, page) may show the counts: a question whose
// rule keeps its results from the callers until it closes shows none before.
bool results_public(const QuestionOptions& o, int64_t as_of) {
    // Only the after-close and sysop rules hide counts, and only until booth_ext_closed says the
    // question is closed as of that time. Every other rule shows them at once.
    if (o.results == ResultsRule::kAfterClose || o.results == ResultsRule::kSysop) return booth_ext_closed(o, as_of);
    return true;
}

// UTC seconds as ISO 8601 with seconds, "2027-03-01T12:30:00Z".
std::string iso_time(int64_t t) {
    using namespace std::chrono;
    // The seconds are split into a calendar day and the time since midnight, which gives the date
    // and the clock fields separately.
    const sys_seconds at{seconds{t}};
    const auto day = floor<days>(at);
    const year_month_day ymd{day};
    const hh_mm_ss hms{at - day};
    return format("%04d-%02u-%02uT%02lld:%02lld:%02lldZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<long long>(hms.hours().count()), static_cast<long long>(hms.minutes().count()),
                  static_cast<long long>(hms.seconds().count()));
}

// The notes a public form gives under a question, each a sentence.
std::vector<std::string> question_notes(const BoothFile& rec, const ExportView& v, int q) {
    // There is at most one note about closing, then one about picks when more than one is allowed,
    // then one about results that are held back.
    const QuestionOptions o = options_of(v, rec, q);
    std::vector<std::string> notes;
    if (booth_ext_closed(o, v.as_of))
        notes.push_back(o.closes == kExtNever ? "Closed." : "Closed on " + booth_ext_time_text(o.closes) + ".");
    else if (o.closes != kExtNever)
        notes.push_back("Closes on " + booth_ext_time_text(o.closes) + ".");
    if (o.picks > 1)
        notes.push_back(format("Up to %d picks a caller; each share is of the callers who voted.", o.picks));
    if (!results_public(o, v.as_of))
        notes.push_back(o.results == ResultsRule::kSysop ? "Results are the sysop's until the poll closes."
                                                         : "Results are shown when the poll closes.");
    return notes;
}

// --- JSON ---

std::string json_string(const char* text) {
    std::string out = "\"";
    for (const char c : booth_text_utf8(text)) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            out += format("\\u%04x", static_cast<unsigned>(c));
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// --- CSV ---

std::string csv_field(const char* text) {
    // Every field is quoted, and each quote inside is doubled, so commas and line breaks in a text
    // stay within one field.
    std::string out = "\"";
    for (const char c : booth_text_utf8(text)) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// --- Bulletins ---

// A text from the file as bulletin bytes: CP437 kept, control bytes (ESC among
// them) never copied, so a caller's text cannot move a cursor or change colour.
std::string bulletin_text(const char* text) {
    // Control bytes become '?' and the loop stops at the first NUL. CP437 bytes above 0x7F are
    // kept, so the box and bar characters still show.
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) out += static_cast<unsigned char>(*p) < 0x20 ? '?' : *p;
    return out;
}

// The bright bit adds "1;". For example, yellow 0x0E has low bits 6, which map to ANSI 3, giving
// ESC[0;1;33m.
std::string sgr(uint8_t attr) {
    return format("\x1B[0;%s3%dm", (attr & 0x08) ? "1;" : "", kAnsiColour[attr & 0x07]);
}

// When ansi is false, colour does nothing and the box and bar use plain ASCII characters, so the
// ASC bulletin carries no escape sequences.
struct Bulletin {
    bool ansi;
    std::string out;

    void colour(uint8_t attr) {
        if (ansi) out += sgr(attr);
    }
    void line(const std::string& text) { out += text + "\r\n"; }

    void title_box(const std::string& text) {
        // The rule is two longer than the text, to cover the space on each side of it inside the
        // box.
        const std::string rule(text.size() + 2, ansi ? '\xC4' : '-');
        colour(kRed);
        if (ansi) {
            line("\xDA" + rule + "\xBF");
            out += "\xB3 ";
            colour(kGreen);
            out += text + " ";
            colour(kRed);
            line("\xB3");
            line("\xC0" + rule + "\xD9");
        } else {
            line("+" + rule + "+");
            line("| " + text + " |");
            line("+" + rule + "+");
        }
    }

    void bar(int pct) {
        // Integer division rounds down. For example, 37% gives 7 yellow cells and 13 grey ones,
        // and 100% gives 20 cells with no grey.
        const int cells = pct * kBarCells / 100;
        if (cells > 0) {
            colour(kYellow);
            out += std::string(static_cast<size_t>(cells), ansi ? '\xDB' : '#');
        }
        if (cells < kBarCells) {
            colour(kGrey);
            out += std::string(static_cast<size_t>(kBarCells - cells), ansi ? '\xB0' : '.');
        }
    }
};

// A text cut into lines of at most `width` columns, at a space where one is.
std::vector<std::string> wrapped(const std::string& text, size_t width) {
    // Always returns at least one line (empty for an empty text), so the caller's parts[0] exists.
    std::vector<std::string> lines;
    std::string rest = text;
    while (rest.size() > width) {
        const size_t space = rest.rfind(' ', width);
        // A space at position 0, or no space within the width, forces a hard cut at the width.
        // When the cut is at a space, that space is dropped. For example, "aaa bbb" at width 5
        // gives "aaa" and "bbb".
        const size_t cut = space == std::string::npos || space == 0 ? width : space;
        lines.push_back(rest.substr(0, cut));
        rest.erase(0, cut == space ? cut + 1 : cut);
    }
    lines.push_back(rest);
    return lines;
}

std::string bulletin(const BoothFile& rec, const ExportView& v, bool ansi) {
    // The ANSI form starts and ends with a reset, so colours from before the bulletin do not bleed
    // into it, and its colours do not outlast it.
    Bulletin b{ansi, ansi ? "\x1B[0m" : ""};
    b.title_box(ansi ? "Quorix \xFE Poll Results" : "Quorix - Poll Results");
    if (!v.board.empty()) {
        b.colour(kYellow);
        for (const std::string& part : wrapped(bulletin_text(v.board.c_str()), kBulletinWidth)) b.line(part);
    }
    b.colour(kCyan);
    b.line("As of " + booth_ext_time_text(v.as_of));
    if (rec.question_count == 0) {
        b.line("");
        b.line("No questions yet.");
    }
    for (int q = 0; q < rec.question_count; ++q) {
        b.line("");
        b.colour(kRed);
        b.line(format("%d. ", q + 1) + bulletin_text(rec.title[q]));
        b.colour(kCyan);
        b.line("   " + bulletin_text(rec.question[q]));
        b.colour(kRed);
        b.line("   (Created by: " + bulletin_text(rec.creator[q]) + ")");
        const std::vector<std::string> notes = question_notes(rec, v, q);
        if (!notes.empty()) b.colour(kYellow);
        for (const std::string& note : notes) b.line("   " + note);
        // Results the rule keeps back: the answers alone, under the notes.
        const bool counts = results_public(options_of(v, rec, q), v.as_of);
        // With counts, wrapped answer lines line up under the answer column. Without counts, they
        // are indented 5 columns.
        const size_t indent = counts ? kAnswerColumn : 5;
        for (int j = 0; j < rec.answer_count[q]; ++j) {
            const std::vector<std::string> parts = wrapped(bulletin_text(rec.answer[q][j]), kBulletinWidth - indent);
            b.colour(kGreen);
            if (counts) {
                const int pct = share(rec, v, q, j);
                // The bar gets the share clamped to 0..100, because a share of callers may pass
                // 100% while the bar has only 20 cells.
                b.out += format("  %5d  %3d%%  ", rec.votes[q][j], pct);
                b.bar(std::clamp(pct, 0, 100));
                b.colour(kGreen);
                b.line("  " + parts[0]);
            } else {
                b.line(std::string(indent, ' ') + parts[0]);
            }
            for (size_t k = 1; k < parts.size(); ++k) b.line(std::string(indent, ' ') + parts[k]);
        }
        // Held-back results also omit the totals line.
        if (!counts) continue;
        b.colour(kCyan);
        const int voters = booth_callers_voted(rec, v.ext, q);
        b.line(format("  %d vote%s, %d caller%s voted", rec.total_votes[q], rec.total_votes[q] == 1 ? "" : "s", voters,
                      voters == 1 ? "" : "s"));
    }
    if (ansi) b.out += "\x1B[0m";
    return b.out;
}

// --- HTML ---

std::string html_text(const char* text) {
    // Escapes the five characters that could open markup or end an attribute value, so a caller's
    // text shows as text in both the title and the body.
    std::string out;
    for (const char c : booth_text_utf8(text)) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The page's head up to its title, and from the title to the page's own header.
constexpr const char kHtmlHead[] =
    "<!DOCTYPE html>\n"
    "<html lang=\"en\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";

// A long word in a caller's text wraps anywhere rather than widen the page
// past a phone's screen; numbers never wrap.
constexpr const char kHtmlStyle[] =
    "<style>\n"
    "body { background: #000; color: #ccc; font-family: monospace; margin: 2em auto; padding: 0 1em; "
    "max-width: 60em; }\n"
    "h1 { color: #f55; border: 2px solid #f55; display: inline-block; padding: 0.2em 0.6em; margin-bottom: 0.3em; }\n"
    "header p { color: #5ff; margin: 0.2em 0; overflow-wrap: anywhere; }\n"
    "caption { color: #f55; font-weight: bold; text-align: left; padding: 0.5em 0; overflow-wrap: anywhere; }\n"
    "caption small { display: block; font-weight: normal; }\n"
    "caption small.note { color: #ff5; }\n"
    "table { border-collapse: collapse; width: 100%; margin-bottom: 2em; }\n"
    "th, td { text-align: left; padding: 0.2em 0.5em; vertical-align: middle; }\n"
    "tbody th { overflow-wrap: anywhere; }\n"
    "th.n { text-align: right; white-space: nowrap; }\n"
    "thead th, thead td { color: #5ff; border-bottom: 1px solid #5ff; }\n"
    "tbody th { color: #5f5; font-weight: normal; }\n"
    "td.n { text-align: right; color: #5f5; width: 4em; white-space: nowrap; }\n"
    "td.bar { width: 40%; }\n"
    ".bar span { display: block; height: 1em; background: #ff5; }\n"
    "tfoot td { color: #5ff; }\n"
    "@media (max-width: 32em) {\n"
    "  body { padding: 0 0.5em; }\n"
    "  th, td { padding: 0.2em 0.3em; }\n"
    "  td.n { width: auto; }\n"
    "  th.n { white-space: normal; }\n"
    "  td.bar { width: 25%; }\n"
    "}\n"
    "</style>\n"
    "</head>\n"
    "<body>\n";

}  // namespace

// Maps each byte up to the first NUL through CP437 and appends the result as UTF-8.
std::string booth_text_utf8(const char* text) {
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) utf8_append(out, cp437_to_unicode(static_cast<uint8_t>(*p)));
    return out;
}

// Decodes UTF-8 by hand. The lead byte gives the length, and the mask 0x7F >> len keeps its
// payload bits. For example, "é" (C3 A9) has length 2 and payload 0x03, then (0x03 << 6) | 0x29 =
// 0xE9. It returns nothing for a bad lead or continuation byte, a sequence cut short, a character
// without a CP437 byte, or a result byte of 0.
std::optional<std::string> booth_text_cp437(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        const size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > utf8.size()) return std::nullopt;
        char32_t ch = len == 1 ? b : b & (0x7F >> len);
        for (size_t k = 1; k < len; ++k) {
            const auto c = static_cast<unsigned char>(utf8[i + k]);
            if ((c & 0xC0) != 0x80) return std::nullopt;
            ch = (ch << 6) | (c & 0x3F);
        }
        const auto byte = len == 1 ? std::optional<uint8_t>(b) : cp437_from_unicode(ch);
        if (!byte || *byte == 0) return std::nullopt;
        out += static_cast<char>(*byte);
        i += len;
    }
    return out;
}

// Counts the callers whose flag for question q is not 0.
int booth_voters(const BoothFile& rec, int q) {
    int n = 0;
    for (int u = 0; u < rec.caller_count; ++u) n += rec.voted[u][q] != 0;
    return n;
}

// The larger of the callers flagged in the record and the voters held in the question's ext entry.
// Without ext, or without an entry, only the flags count.
int booth_callers_voted(const BoothFile& rec, const BoothExt* ext, int q) {
    const int marked = booth_voters(rec, q);
    const ExtEntry* e = ext ? booth_ext_find(*ext, rec, q) : nullptr;
    return e ? std::max(marked, static_cast<int>(e->voters)) : marked;
}

// Every element but the first is preceded by a comma, and an empty array closes as "[]".
std::string booth_export_json(const BoothFile& rec, bool with_callers, const ExportView& v) {
    // Version 1 as it always was for a booth without quorix.ext; version 2
    // adds the options, and the date they are judged at.
    std::string out = format("{\n  \"format\": \"quorix-booth\",\n  \"version\": %d,\n", v.ext ? 2 : 1);
    if (v.ext) out += "  \"as_of\": \"" + iso_time(v.as_of) + "\",\n";
    out += format("  \"caller_count\": %d,\n  \"questions\": [", rec.caller_count);
    for (int q = 0; q < rec.question_count; ++q) {
        out += q == 0 ? "\n" : ",\n";
        out += format("    {\n      \"number\": %d,\n", q + 1);
        out += "      \"title\": " + json_string(rec.title[q]) + ",\n";
        out += "      \"text\": " + json_string(rec.question[q]) + ",\n";
        out += "      \"creator\": " + json_string(rec.creator[q]) + ",\n";
        const int voters = booth_callers_voted(rec, v.ext, q);
        out += format("      \"total_votes\": %d,\n      \"voters\": %d,\n", rec.total_votes[q], voters);
        if (v.ext) {
            const QuestionOptions o = options_of(v, rec, q);
            out += format("      \"picks\": %d,\n      \"closes\": ", o.picks) +
                   (o.closes == kExtNever ? "null" : "\"" + iso_time(o.closes) + "\"") +
                   format(",\n      \"closed\": %s,\n      \"results\": \"%s\",\n      \"vote_level\": %d,\n",
                          booth_ext_closed(o, v.as_of) ? "true" : "false", booth_ext_results_name(o.results),
                          o.vote_level);
        }
        out += "      \"answers\": [";
        for (int j = 0; j < rec.answer_count[q]; ++j) {
            out += j == 0 ? "\n" : ",\n";
            out += format("        { \"number\": %d, \"text\": ", j + 1) + json_string(rec.answer[q][j]) +
                   format(", \"votes\": %d, \"percent\": %d", rec.votes[q][j], percent(rec, q, j));
            // Only with ext: each answer's votes as a share of the callers who voted, beside the
            // share of the votes.
            if (v.ext) out += format(", \"percent_of_voters\": %d", booth_percent(rec.votes[q][j], voters));
            out += " }";
        }
        out += rec.answer_count[q] == 0 ? "]\n    }" : "\n      ]\n    }";
    }
    out += rec.question_count == 0 ? "]" : "\n  ]";
    if (with_callers) {
        out += ",\n  \"callers\": [";
        for (int u = 0; u < rec.caller_count; ++u) {
            out += u == 0 ? "\n" : ",\n";
            out += "    { \"name\": " + json_string(rec.caller_name[u]) + ", \"voted_on\": [";
            bool first = true;
            // Lists only the questions in use, numbered from 1.
            for (int q = 0; q < rec.question_count; ++q) {
                if (rec.voted[u][q] == 0) continue;
                out += format(first ? "%d" : ", %d", q + 1);
                first = false;
            }
            out += "] }";
        }
        out += rec.caller_count == 0 ? "]" : "\n  ]";
    }
    return out + "\n}\n";
}

// Writes one row per answer, with CRLF line endings. A question without answers gives no rows.
std::string booth_export_csv(const BoothFile& rec, const ExportView& v) {
    // The options' columns come after today's, and only with quorix.ext.
    std::string out = "question,title,answer,text,votes,percent";
    out += v.ext ? ",percent_of_voters,voters,picks,closes,closed,results,vote_level\r\n" : "\r\n";
    for (int q = 0; q < rec.question_count; ++q) {
        const QuestionOptions o = options_of(v, rec, q);
        const int voters = booth_callers_voted(rec, v.ext, q);
        for (int j = 0; j < rec.answer_count[q]; ++j) {
            out += format("%d,", q + 1) + csv_field(rec.title[q]) + format(",%d,", j + 1) +
                   csv_field(rec.answer[q][j]) + format(",%d,%d", rec.votes[q][j], percent(rec, q, j));
            if (v.ext)
                out += format(",%d,%d,%d,", booth_percent(rec.votes[q][j], voters), voters, o.picks) +
                       (o.closes == kExtNever ? "" : iso_time(o.closes)) +
                       format(",%s,%s,%d", booth_ext_closed(o, v.as_of) ? "yes" : "no",
                              booth_ext_results_name(o.results), o.vote_level);
            out += "\r\n";
        }
    }
    return out;
}

std::string booth_export_ans(const BoothFile& rec, const ExportView& v) {
    return bulletin(rec, v, true);
}

std::string booth_export_asc(const BoothFile& rec, const ExportView& v) {
    return bulletin(rec, v, false);
}

std::string booth_export_html(const BoothFile& rec, const ExportView& v) {
    const std::string as_of = booth_ext_time_text(v.as_of);
    // The board's name is escaped once and used in both the title and the header. An empty name
    // gives the plain title "Poll results".
    const std::string board = html_text(v.board.c_str());
    std::string out = kHtmlHead;
    out += "<title>" + (board.empty() ? "Poll results" : board + " poll results") + " as of " + as_of + "</title>\n";
    out += kHtmlStyle;
    out += "<header>\n<h1>Poll results</h1>\n";
    if (!board.empty()) out += "<p>" + board + "</p>\n";
    out += "<p>As of <time datetime=\"" + iso_time(v.as_of) + "\">" + as_of + "</time></p>\n</header>\n<main>\n";
    if (rec.question_count == 0) out += "<p>No questions yet.</p>\n";
    for (int q = 0; q < rec.question_count; ++q) {
        const QuestionOptions o = options_of(v, rec, q);
        out += "<table>\n<caption>" + format("%d. ", q + 1) + html_text(rec.title[q]) + "<small>" +
               html_text(rec.question[q]) + " (created by " + html_text(rec.creator[q]) + ")</small>";
        for (const std::string& note : question_notes(rec, v, q))
            out += "<small class=\"note\">" + html_text(note.c_str()) + "</small>";
        out += "</caption>\n";
        // Held-back results get a one-column table of answers only, with no votes, shares or
        // footer.
        if (!results_public(o, v.as_of)) {
            // The answers alone: the rule keeps the counts back until it closes.
            out += "<thead><tr><th scope=\"col\">Answer</th></tr></thead>\n<tbody>\n";
            if (rec.answer_count[q] == 0) out += "<tr><td>No answers yet.</td></tr>\n";
            for (int j = 0; j < rec.answer_count[q]; ++j)
                out += "<tr><th scope=\"row\">" + html_text(rec.answer[q][j]) + "</th></tr>\n";
            out += "</tbody>\n</table>\n";
            continue;
        }
        out += std::string(
                   "<thead><tr><th scope=\"col\">Answer</th><th scope=\"col\" class=\"n\">Votes</th><th scope=\"col\" "
                   "class=\"n\">") +
               (o.picks > 1 ? "Share of callers" : "Share") + "</th><td></td></tr></thead>\n<tbody>\n";
        // A colspan of 4 spans the answer, votes and share cells and the empty bar cell.
        if (rec.answer_count[q] == 0) out += "<tr><td colspan=\"4\">No answers yet.</td></tr>\n";
        for (int j = 0; j < rec.answer_count[q]; ++j) {
            const int pct = share(rec, v, q, j);
            out += "<tr><th scope=\"row\">" + html_text(rec.answer[q][j]) + "</th>" +
                   format("<td class=\"n\">%d</td><td class=\"n\">%d%%</td>", rec.votes[q][j], pct) +
                   format("<td class=\"bar\" aria-hidden=\"true\"><span style=\"width: %d%%\"></span></td></tr>\n",
                          std::clamp(pct, 0, 100));
        }
        const int voters = booth_callers_voted(rec, v.ext, q);
        out += format("</tbody>\n<tfoot><tr><td colspan=\"4\">%d vote%s, %d caller%s voted</td></tr></tfoot>\n",
                      rec.total_votes[q], rec.total_votes[q] == 1 ? "" : "s", voters, voters == 1 ? "" : "s");
        out += "</table>\n";
    }
    return out + "</main>\n</body>\n</html>\n";
}

// The closed marker appears only with ext, judged at the given time.
std::string booth_list_text(const BoothFile& rec, const BoothExt* ext, int64_t now) {
    if (rec.question_count == 0) return "No questions.\n";
    std::string out = "  #  Answers  Votes  Title (creator)\n";
    for (int q = 0; q < rec.question_count; ++q) {
        out += format("%3d  %7d  %5d  ", q + 1, rec.answer_count[q], rec.total_votes[q]) +
               booth_text_utf8(rec.title[q]) + " (" + booth_text_utf8(rec.creator[q]) + ")";
        if (ext && booth_ext_closed(booth_ext_options(*ext, rec, q), now)) out += " [closed]";
        out += "\n";
    }
    return out;
}

// Shows shares of the votes and a voter count from the record's flags alone, without ext. q must
// be a question in use.
std::string booth_show_text(const BoothFile& rec, int q) {
    std::string out = format("Question %d: ", q + 1) + booth_text_utf8(rec.title[q]) + "\n";
    out += booth_text_utf8(rec.question[q]) + "\n(Created by: " + booth_text_utf8(rec.creator[q]) + ")\n\n";
    for (int j = 0; j < rec.answer_count[q]; ++j)
        out += format("  %2d.  %-3d  %3d%%   ", j + 1, rec.votes[q][j], percent(rec, q, j)) +
               booth_text_utf8(rec.answer[q][j]) + "\n";
    const int voters = booth_voters(rec, q);
    out += format("\n%d vote%s; %d caller%s voted.\n", rec.total_votes[q], rec.total_votes[q] == 1 ? "" : "s", voters,
                  voters == 1 ? "" : "s");
    return out;
}

std::string booth_callers_text(const BoothFile& rec) {
    if (rec.caller_count == 0) return "No callers.\n";
    std::string out = "  #  Name                                 Voted on\n";
    for (int u = 0; u < rec.caller_count; ++u) {
        std::string name = booth_text_utf8(rec.caller_name[u]);
        // Pads by characters, not bytes, so the column lines up in a UTF-8 terminal.
        size_t chars = 0;
        // Counts characters as the bytes that are not UTF-8 continuation bytes, so the
        // 35-character name column lines up.
        for (const char c : name) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        if (chars < 35) name.append(35 - chars, ' ');
        std::string voted;
        for (int q = 0; q < rec.question_count; ++q)
            if (rec.voted[u][q] != 0) voted += format(voted.empty() ? "%d" : " %d", q + 1);
        out += format("%3d  ", u + 1) + name + "  " + (voted.empty() ? "-" : voted) + "\n";
    }
    return out;
}

// Moves the rows after u down by one. For example, with 5 callers and u = 1, rows 2 to 4 move to 1
// to 3 and the count becomes 4. A u out of range changes nothing.
void booth_record_forget(BoothFile& rec, int u) {
    if (u < 0 || u >= rec.caller_count) return;
    const size_t moved = static_cast<size_t>(rec.caller_count - 1 - u);
    std::memmove(rec.caller_name[u], rec.caller_name[u + 1], moved * sizeof rec.caller_name[0]);
    std::memmove(rec.voted[u], rec.voted[u + 1], moved * sizeof rec.voted[0]);
    --rec.caller_count;
}
