// The booth's results as JSON, CSV, ANS and ASC bulletins, HTML and shell text.
#include "booth/export.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "porticora/porticora.h"

namespace {

using porticora::cp437_to_unicode;
using porticora::utf8_append;

// The door's colours (PC attributes) and their ANSI colour numbers.
constexpr uint8_t kGreen = 0x0A;
constexpr uint8_t kCyan = 0x0B;
constexpr uint8_t kRed = 0x0C;
constexpr uint8_t kYellow = 0x0E;
constexpr uint8_t kGrey = 0x08;
constexpr uint8_t kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr int kBarCells = 50;  // a bar of 100%

std::string format(const char* fmt, auto... args) {
    char buf[256];
    const int n = std::snprintf(buf, sizeof buf, fmt, args...);
    return std::string(buf, static_cast<size_t>(std::clamp(n, 0, static_cast<int>(sizeof buf) - 1)));
}

int percent(const BoothFile& rec, int q, int j) {
    return booth_percent(rec.votes[q][j], rec.total_votes[q]);
}

// A damaged total can make any percentage; drawings stay within 0..100.
int drawn_percent(const BoothFile& rec, int q, int j) {
    return std::clamp(percent(rec, q, j), 0, 100);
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
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) out += static_cast<unsigned char>(*p) < 0x20 ? '?' : *p;
    return out;
}

std::string sgr(uint8_t attr) {
    return format("\x1B[0;%s3%dm", (attr & 0x08) ? "1;" : "", kAnsiColour[attr & 0x07]);
}

struct Bulletin {
    bool ansi;
    std::string out;

    void colour(uint8_t attr) {
        if (ansi) out += sgr(attr);
    }
    void line(const std::string& text) { out += text + "\r\n"; }

    void title_box(const std::string& text) {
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
        const int cells = pct * kBarCells / 100;
        out += "       ";
        if (cells > 0) {
            colour(kYellow);
            out += std::string(static_cast<size_t>(cells), ansi ? '\xDB' : '#');
        }
        if (cells < kBarCells) {
            colour(kGrey);
            out += std::string(static_cast<size_t>(kBarCells - cells), ansi ? '\xB0' : '.');
        }
        line("");
    }
};

std::string bulletin(const BoothFile& rec, bool ansi) {
    Bulletin b{ansi, ansi ? "\x1B[0m" : ""};
    b.title_box(ansi ? "Quorix \xFE Poll Results" : "Quorix - Poll Results");
    if (rec.question_count == 0) {
        b.colour(kCyan);
        b.line("");
        b.line("No questions yet.");
    }
    for (int q = 0; q < rec.question_count; ++q) {
        b.line("");
        b.colour(kRed);
        b.line(format("%d. ", q + 1) + bulletin_text(rec.title[q]));
        b.line("(Created by: " + bulletin_text(rec.creator[q]) + ")");
        for (int j = 0; j < rec.answer_count[q]; ++j) {
            b.colour(kGreen);
            b.line(format("  %-3d  %3d%%   ", rec.votes[q][j], percent(rec, q, j)) + bulletin_text(rec.answer[q][j]));
            b.bar(drawn_percent(rec, q, j));
        }
        b.colour(kCyan);
        const int voters = booth_voters(rec, q);
        b.line(format("  %d vote%s, %d caller%s voted", rec.total_votes[q], rec.total_votes[q] == 1 ? "" : "s", voters,
                      voters == 1 ? "" : "s"));
    }
    if (ansi) b.out += "\x1B[0m";
    return b.out;
}

// --- HTML ---

std::string html_text(const char* text) {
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

constexpr const char kHtmlHead[] =
    "<!DOCTYPE html>\n"
    "<html lang=\"en\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
    "<title>Poll results</title>\n"
    "<style>\n"
    "body { background: #000; color: #ccc; font-family: monospace; margin: 2em auto; max-width: 60em; }\n"
    "h1 { color: #f55; border: 2px solid #f55; display: inline-block; padding: 0.2em 0.6em; }\n"
    "caption { color: #f55; font-weight: bold; text-align: left; padding: 0.5em 0; }\n"
    "caption small { display: block; font-weight: normal; }\n"
    "table { border-collapse: collapse; width: 100%; margin-bottom: 2em; }\n"
    "th, td { text-align: left; padding: 0.2em 0.5em; vertical-align: middle; }\n"
    "thead th, thead td { color: #5ff; border-bottom: 1px solid #5ff; }\n"
    "tbody th { color: #5f5; font-weight: normal; }\n"
    "td.n { text-align: right; color: #5f5; width: 4em; }\n"
    "td.bar { width: 40%; }\n"
    ".bar span { display: block; height: 1em; background: #ff5; }\n"
    "tfoot td { color: #5ff; }\n"
    "</style>\n"
    "</head>\n"
    "<body>\n"
    "<main>\n"
    "<h1>Poll results</h1>\n";

}  // namespace

std::string booth_text_utf8(const char* text) {
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) utf8_append(out, cp437_to_unicode(static_cast<uint8_t>(*p)));
    return out;
}

int booth_voters(const BoothFile& rec, int q) {
    int n = 0;
    for (int u = 0; u < rec.caller_count; ++u) n += rec.voted[u][q] != 0;
    return n;
}

std::string booth_export_json(const BoothFile& rec, bool with_callers) {
    std::string out = "{\n  \"format\": \"quorix-booth\",\n  \"version\": 1,\n";
    out += format("  \"caller_count\": %d,\n  \"questions\": [", rec.caller_count);
    for (int q = 0; q < rec.question_count; ++q) {
        out += q == 0 ? "\n" : ",\n";
        out += format("    {\n      \"number\": %d,\n", q + 1);
        out += "      \"title\": " + json_string(rec.title[q]) + ",\n";
        out += "      \"text\": " + json_string(rec.question[q]) + ",\n";
        out += "      \"creator\": " + json_string(rec.creator[q]) + ",\n";
        out += format("      \"total_votes\": %d,\n      \"voters\": %d,\n      \"answers\": [", rec.total_votes[q],
                      booth_voters(rec, q));
        for (int j = 0; j < rec.answer_count[q]; ++j) {
            out += j == 0 ? "\n" : ",\n";
            out += format("        { \"number\": %d, \"text\": ", j + 1) + json_string(rec.answer[q][j]) +
                   format(", \"votes\": %d, \"percent\": %d }", rec.votes[q][j], percent(rec, q, j));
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

std::string booth_export_csv(const BoothFile& rec) {
    std::string out = "question,title,answer,text,votes,percent\r\n";
    for (int q = 0; q < rec.question_count; ++q)
        for (int j = 0; j < rec.answer_count[q]; ++j)
            out += format("%d,", q + 1) + csv_field(rec.title[q]) + format(",%d,", j + 1) +
                   csv_field(rec.answer[q][j]) + format(",%d,%d\r\n", rec.votes[q][j], percent(rec, q, j));
    return out;
}

std::string booth_export_ans(const BoothFile& rec) {
    return bulletin(rec, true);
}

std::string booth_export_asc(const BoothFile& rec) {
    return bulletin(rec, false);
}

std::string booth_export_html(const BoothFile& rec) {
    std::string out = kHtmlHead;
    if (rec.question_count == 0) out += "<p>No questions yet.</p>\n";
    for (int q = 0; q < rec.question_count; ++q) {
        out += "<table>\n<caption>" + format("%d. ", q + 1) + html_text(rec.title[q]) + "<small>" +
               html_text(rec.question[q]) + " (created by " + html_text(rec.creator[q]) + ")</small></caption>\n";
        out +=
            "<thead><tr><th scope=\"col\">Answer</th><th scope=\"col\">Votes</th><th scope=\"col\">Share</th>"
            "<td></td></tr></thead>\n<tbody>\n";
        if (rec.answer_count[q] == 0) out += "<tr><td colspan=\"4\">No answers yet.</td></tr>\n";
        for (int j = 0; j < rec.answer_count[q]; ++j)
            out += "<tr><th scope=\"row\">" + html_text(rec.answer[q][j]) + "</th>" +
                   format("<td class=\"n\">%d</td><td class=\"n\">%d%%</td>", rec.votes[q][j], percent(rec, q, j)) +
                   format("<td class=\"bar\" aria-hidden=\"true\"><span style=\"width: %d%%\"></span></td></tr>\n",
                          drawn_percent(rec, q, j));
        const int voters = booth_voters(rec, q);
        out += format("</tbody>\n<tfoot><tr><td colspan=\"4\">%d vote%s, %d caller%s voted</td></tr></tfoot>\n",
                      rec.total_votes[q], rec.total_votes[q] == 1 ? "" : "s", voters, voters == 1 ? "" : "s");
        out += "</table>\n";
    }
    return out + "</main>\n</body>\n</html>\n";
}

std::string booth_list_text(const BoothFile& rec) {
    if (rec.question_count == 0) return "No questions.\n";
    std::string out = "  #  Answers  Votes  Title (creator)\n";
    for (int q = 0; q < rec.question_count; ++q)
        out += format("%3d  %7d  %5d  ", q + 1, rec.answer_count[q], rec.total_votes[q]) +
               booth_text_utf8(rec.title[q]) + " (" + booth_text_utf8(rec.creator[q]) + ")\n";
    return out;
}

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
        for (const char c : name) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        if (chars < 35) name.append(35 - chars, ' ');
        std::string voted;
        for (int q = 0; q < rec.question_count; ++q)
            if (rec.voted[u][q] != 0) voted += format(voted.empty() ? "%d" : " %d", q + 1);
        out += format("%3d  ", u + 1) + name + "  " + (voted.empty() ? "-" : voted) + "\n";
    }
    return out;
}

void booth_record_forget(BoothFile& rec, int u) {
    if (u < 0 || u >= rec.caller_count) return;
    const size_t moved = static_cast<size_t>(rec.caller_count - 1 - u);
    std::memmove(rec.caller_name[u], rec.caller_name[u + 1], moved * sizeof rec.caller_name[0]);
    std::memmove(rec.voted[u], rec.voted[u + 1], moved * sizeof rec.voted[0]);
    --rec.caller_count;
}
