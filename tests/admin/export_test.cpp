// The booth's results in each outside form: exact bytes for a fixture booth,
// every text escaped for its form, damaged counts drawn within bounds, and the
// shell listings and the caller table's forget.
#include "booth/export.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <string>

#include "tests/support/booth_records.h"

using booth_records::empty_record;

namespace {

std::string data_file(const std::string& name) {
    std::ifstream in(std::string(ADMIN_DATA_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

BoothFile sample() {
    const std::string bytes = data_file("sample.bbs");
    EXPECT_EQ(bytes.size(), kBoothFileSize);
    BoothFile rec;
    booth_record_from_bytes(rec, {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    return rec;
}

// One question whose title, question, creator and only answer are `text`.
BoothFile with_text(const std::string& text) {
    BoothFile rec = empty_record();
    rec.question_count = 1;
    booth_copy_text(rec.title[0], text.c_str());
    booth_copy_text(rec.creator[0], text.c_str());
    booth_copy_text(rec.question[0], text.c_str());
    rec.answer_count[0] = 1;
    booth_copy_text(rec.answer[0][0], text.c_str());
    rec.votes[0][0] = 1;
    rec.total_votes[0] = 1;
    rec.caller_count = 1;
    booth_copy_text(rec.caller_name[0], text.c_str());
    rec.voted[0][0] = 1;
    return rec;
}

struct Golden {
    const char* file;
    std::function<std::string(const BoothFile&)> make;
};

void PrintTo(const Golden& c, std::ostream* os) {
    *os << c.file;
}

class ExportGolden : public ::testing::TestWithParam<Golden> {};

// The fixture's expected files were checked by eye (the page in a browser,
// the bulletin in a terminal) before they were kept.
TEST_P(ExportGolden, FixtureBoothGivesTheKeptBytes) {
    const Golden& g = GetParam();
    const std::string expected = data_file(g.file);
    ASSERT_FALSE(expected.empty()) << g.file;
    EXPECT_EQ(g.make(sample()), expected) << g.file;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ExportGolden,
    ::testing::Values(Golden{"sample.json", [](const BoothFile& r) { return booth_export_json(r, false); }},
                      Golden{"sample-callers.json", [](const BoothFile& r) { return booth_export_json(r, true); }},
                      Golden{"sample.csv", booth_export_csv}, Golden{"sample.ans", booth_export_ans},
                      Golden{"sample.asc", booth_export_asc}, Golden{"sample.html", booth_export_html}),
    [](const auto& param_info) {
        std::string name = param_info.param.file;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

// Texts a caller or a hand-edited file may hold, and what each form makes of them.
struct Escape {
    const char* name;
    std::string text;
    std::string json, csv, html, bulletin;  // each must appear in its form
};

void PrintTo(const Escape& c, std::ostream* os) {
    *os << c.name;
}

const Escape kEscapes[] = {
    {"Quotes", "say \"hi\"", "\"say \\\"hi\\\"\"", "\"say \"\"hi\"\"\"", "say &quot;hi&quot;", "say \"hi\""},
    {"Markup", "<b>&amp;</b>", "\"<b>&amp;</b>\"", "\"<b>&amp;</b>\"", "&lt;b&gt;&amp;amp;&lt;/b&gt;", "<b>&amp;</b>"},
    {"CommaAndApostrophe", "a,b 'c'", "\"a,b 'c'\"", "\"a,b 'c'\"", "a,b &#39;c&#39;", "a,b 'c'"},
    {"Backslash", "C:\\DOS", "\"C:\\\\DOS\"", "\"C:\\DOS\"", "C:\\DOS", "C:\\DOS"},
    {"Escape", "x\x1B[2Jy", "\"x\xE2\x86\x90[2Jy\"", "\"x\xE2\x86\x90[2Jy\"", "x\xE2\x86\x90[2Jy", "x?[2Jy"},
    {"ControlBytes", "a\x07\x08\x0D\x0A\x16\x01z",
     "\"a\xE2\x80\xA2\xE2\x97\x98\xE2\x99\xAA\xE2\x97\x99\xE2\x96\xAC\xE2\x98\xBAz\"",
     "\"a\xE2\x80\xA2\xE2\x97\x98\xE2\x99\xAA\xE2\x97\x99\xE2\x96\xAC\xE2\x98\xBAz\"", "a\xE2\x80\xA2", "a??????z"},
    {"CodePage437", "Caf\x82 \xDB", "\"Caf\xC3\xA9 \xE2\x96\x88\"", "\"Caf\xC3\xA9 \xE2\x96\x88\"",
     "Caf\xC3\xA9 \xE2\x96\x88", "Caf\x82 \xDB"},
};

class ExportEscape : public ::testing::TestWithParam<Escape> {};

TEST_P(ExportEscape, EachFormEscapesTheText) {
    const Escape& e = GetParam();
    const BoothFile rec = with_text(e.text);
    const std::string json = booth_export_json(rec, true), csv = booth_export_csv(rec), html = booth_export_html(rec);
    EXPECT_NE(json.find(e.json), std::string::npos) << json;
    EXPECT_NE(csv.find(e.csv), std::string::npos) << csv;
    EXPECT_NE(html.find(e.html), std::string::npos) << html;
    // No text reaches a page as markup, nor a JSON or CSV file as a raw control byte.
    EXPECT_EQ(html.find("<b>"), std::string::npos);
    for (const std::string* out : {&json, &csv, &html})
        for (const char c : *out)
            EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n' || c == '\r') << e.name << int(c);
    for (const std::string& b : {booth_export_ans(rec), booth_export_asc(rec)}) {
        EXPECT_NE(b.find(e.bulletin), std::string::npos) << b;
        // The only control bytes are line ends and the bulletin's own colour codes.
        const std::string plain = std::regex_replace(b, std::regex("\x1B\\[[0-9;]*m"), "");
        for (const char c : plain)
            EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n' || c == '\r') << e.name << int(c);
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, ExportEscape, ::testing::ValuesIn(kEscapes),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(ExportBounds, DamagedTotalsNeverDrawOutsideTheBar) {
    BoothFile rec = empty_record();
    rec.question_count = 3;
    for (int q = 0; q < 3; ++q) {
        booth_copy_text(rec.title[q], "T");
        rec.answer_count[q] = 1;
        booth_copy_text(rec.answer[q][0], "A");
    }
    rec.votes[0][0] = 9, rec.total_votes[0] = 1;   // 900%
    rec.votes[1][0] = -3, rec.total_votes[1] = 1;  // -300%
    rec.votes[2][0] = 5, rec.total_votes[2] = 0;   // no total: 0%, as the door says
    const std::string html = booth_export_html(rec);
    EXPECT_NE(html.find("<td class=\"n\">900%</td><td class=\"bar\" aria-hidden=\"true\"><span style=\"width: 100%\">"),
              std::string::npos);
    EXPECT_NE(html.find("<td class=\"n\">-300%</td><td class=\"bar\" aria-hidden=\"true\"><span style=\"width: 0%\">"),
              std::string::npos);
    EXPECT_NE(html.find("<td class=\"n\">0%</td>"), std::string::npos);
    for (const bool ansi : {true, false}) {
        const std::string b = ansi ? booth_export_ans(rec) : booth_export_asc(rec);
        const std::string plain = std::regex_replace(b, std::regex("\x1B\\[[0-9;]*m"), "");
        // Every bar line is the indent and exactly 50 cells.
        size_t bars = 0;
        for (size_t at = 0; (at = plain.find("\r\n       ", at)) != std::string::npos; ++bars) {
            at += 2;
            EXPECT_EQ(plain.find("\r\n", at) - at, 57u) << ansi;
        }
        EXPECT_EQ(bars, 3u);
    }
}

BoothFile full_record() {
    BoothFile rec = empty_record();
    rec.question_count = kMaxQuestions;
    for (int q = 0; q < kMaxQuestions; ++q) {
        std::memset(rec.title[q], 'T', kTextSlot - 1);
        std::memset(rec.creator[q], 'C', kNameSlot - 1);
        std::memset(rec.question[q], 'Q', kTextSlot - 1);
        rec.answer_count[q] = kMaxAnswers;
        for (int j = 0; j < kMaxAnswers; ++j) {
            std::memset(rec.answer[q][j], 'a' + j, kTextSlot - 1);
            rec.votes[q][j] = 10;
        }
        rec.total_votes[q] = 200;
    }
    rec.caller_count = kMaxCallers;
    for (int u = 0; u < kMaxCallers; ++u) {
        std::snprintf(rec.caller_name[u], kNameSlot, "Caller %d", u + 1);
        std::memset(rec.voted[u], 1, kMaxQuestions);
    }
    return rec;
}

TEST(ExportSizes, EmptyAndFullBooths) {
    const BoothFile empty = empty_record();
    EXPECT_EQ(booth_export_json(empty, true),
              "{\n  \"format\": \"quorix-booth\",\n  \"version\": 1,\n  \"caller_count\": 0,\n  \"questions\": [],\n"
              "  \"callers\": []\n}\n");
    EXPECT_EQ(booth_export_csv(empty), "question,title,answer,text,votes,percent\r\n");
    EXPECT_EQ(booth_list_text(empty), "No questions.\n");
    EXPECT_EQ(booth_callers_text(empty), "No callers.\n");
    EXPECT_NE(booth_export_asc(empty).find("No questions yet."), std::string::npos);

    const BoothFile full = full_record();
    const std::string csv = booth_export_csv(full);
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1 + kMaxQuestions * kMaxAnswers);
    const std::string json = booth_export_json(full, true);
    EXPECT_NE(json.find("{ \"name\": \"Caller 200\", \"voted_on\": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, "
                        "16, 17, 18, 19, 20] }\n  ]\n}\n"),
              std::string::npos);
    EXPECT_NE(json.find("\"votes\": 10, \"percent\": 5 }"), std::string::npos);
    const std::string list = booth_list_text(full);
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 1 + kMaxQuestions);
    EXPECT_NE(list.find(" 20       20    200  " + std::string(59, 'T') + " (" + std::string(35, 'C') + ")\n"),
              std::string::npos);
}

TEST(ExportCallers, JsonNamesCallersOnlyWhenAsked) {
    const BoothFile rec = sample();
    EXPECT_EQ(booth_export_json(rec, false).find("Jane Doe\", \"voted_on\""), std::string::npos);
    EXPECT_NE(booth_export_json(rec, true).find("{ \"name\": \"Jane Doe\", \"voted_on\": [1, 2] }"), std::string::npos);
}

TEST(ShellText, ListShowAndCallersOfTheFixture) {
    const BoothFile rec = sample();
    EXPECT_EQ(booth_list_text(rec),
              "  #  Answers  Votes  Title (creator)\n"
              "  1        3      7  Best editor (Jane Doe)\n"
              "  2        2      1  Caf\xC3\xA9 <night> & day (Ann Caller)\n"
              "  3        0      0  Empty one (Bob)\n");
    // The door's percentages: rounded down, so 42 + 28 + 28 = 98.
    EXPECT_EQ(booth_show_text(rec, 0),
              "Question 1: Best editor\n"
              "Which editor do you use most?\n"
              "(Created by: Jane Doe)\n\n"
              "   1.  3     42%   vi\n"
              "   2.  2     28%   Emacs\n"
              "   3.  2     28%   \"Edit\", the DOS one\n\n"
              "7 votes; 7 callers voted.\n");
    // A terminal gets the glyph of ESC, never ESC itself.
    EXPECT_NE(booth_show_text(rec, 1).find("Tea \xE2\x86\x90[2J\xE2\x86\x90[31mRED\n"), std::string::npos);
    const std::string callers = booth_callers_text(rec);
    EXPECT_EQ(callers.substr(0, callers.find('\n', callers.find('\n') + 1) + 1),
              "  #  Name                                 Voted on\n"
              "  1  Jane Doe                             1 2\n");
}

struct ForgetCase {
    int row;
    const char* after;  // the rows left, name:flags
};

void PrintTo(const ForgetCase& c, std::ostream* os) {
    *os << "row_" << (c.row < 0 ? "minus_" : "") << std::abs(c.row);
}

class Forget : public ::testing::TestWithParam<ForgetCase> {};

TEST_P(Forget, RemovesTheRowAndMovesTheFlagsWithTheirNames) {
    BoothFile rec = empty_record();
    rec.question_count = 2;
    rec.caller_count = 3;
    const char* names[] = {"Ann", "Bob", "Cid"};
    for (int u = 0; u < 3; ++u) {
        booth_copy_text(rec.caller_name[u], names[u]);
        rec.voted[u][0] = u != 1;
        rec.voted[u][1] = u == 1;
    }
    rec.total_votes[0] = 2;
    booth_record_forget(rec, GetParam().row);
    std::string rows;
    for (int u = 0; u < rec.caller_count; ++u)
        rows += std::string(rec.caller_name[u]) + ":" + char('0' + rec.voted[u][0]) + char('0' + rec.voted[u][1]) + " ";
    EXPECT_EQ(rows, GetParam().after);
    EXPECT_EQ(rec.total_votes[0], 2);  // the votes stay counted
}

INSTANTIATE_TEST_SUITE_P(Rows, Forget,
                         ::testing::Values(ForgetCase{0, "Bob:01 Cid:10 "}, ForgetCase{1, "Ann:10 Cid:10 "},
                                           ForgetCase{2, "Ann:10 Bob:01 "}, ForgetCase{3, "Ann:10 Bob:01 Cid:10 "},
                                           ForgetCase{-1, "Ann:10 Bob:01 Cid:10 "}),
                         [](const auto& param_info) { return ::testing::PrintToString(param_info.param); });

}  // namespace
