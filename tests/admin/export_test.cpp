// The booth's results in each outside form: exact bytes for a fixture booth
// with and without question options, every text escaped for its form, damaged
// counts drawn within bounds, bulletins within 79 columns, and the shell
// listings and the caller table's forget.
#include "booth/export.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <regex>
#include <string>

#include "tests/support/booth_records.h"

using booth_records::empty_record;

namespace {

std::string data_file(const std::string& name) {
    std::ifstream in(std::string(ADMIN_DATA_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

BoothFile booth_file(const std::string& name) {
    const std::string bytes = data_file(name);
    EXPECT_EQ(bytes.size(), kBoothFileSize);
    BoothFile rec;
    booth_record_from_bytes(rec, {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    return rec;
}

BoothFile sample() {
    return booth_file("sample.bbs");
}

// The date every fixture export is made for.
int64_t as_of() {
    return *booth_ext_parse_time("2026-12-13T17:44");
}

ExportView dated() {
    return {nullptr, as_of(), ""};
}

// options.bbs with the options README.md gives it: 1 multi-pick (3), closing
// after the date, results always; 2 closed by then, vote level 10; 3 results
// for the sysop only; 4 the defaults.
BoothExt options_ext(const BoothFile& rec) {
    BoothExt ext;
    QuestionOptions o;
    o.picks = 3;
    o.closes = *booth_ext_parse_time("2027-01-31");
    o.results = ResultsRule::kAlways;
    EXPECT_TRUE(booth_ext_set_options(ext, rec, 0, o));
    o = {};
    o.closes = *booth_ext_parse_time("2026-06-30T18:00");
    o.vote_level = 10;
    EXPECT_TRUE(booth_ext_set_options(ext, rec, 1, o));
    o = {};
    o.results = ResultsRule::kSysop;
    EXPECT_TRUE(booth_ext_set_options(ext, rec, 2, o));
    return ext;
}

// Bytes with the bulletin's colour codes taken out.
std::string plain(const std::string& bulletin) {
    return std::regex_replace(bulletin, std::regex("\x1B\\[[0-9;]*m"), "");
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

// Without quorix.ext, JSON and CSV are the bytes they always were (the
// options never appear), and the bulletins and the page carry the date.
INSTANTIATE_TEST_SUITE_P(
    Formats, ExportGolden,
    ::testing::Values(Golden{"sample.json", [](const BoothFile& r) { return booth_export_json(r, false); }},
                      Golden{"sample-callers.json", [](const BoothFile& r) { return booth_export_json(r, true); }},
                      Golden{"sample.csv", [](const BoothFile& r) { return booth_export_csv(r); }},
                      Golden{"sample.ans", [](const BoothFile& r) { return booth_export_ans(r, dated()); }},
                      Golden{"sample.asc", [](const BoothFile& r) { return booth_export_asc(r, dated()); }},
                      Golden{"sample.html", [](const BoothFile& r) { return booth_export_html(r, dated()); }}),
    [](const auto& param_info) {
        std::string name = param_info.param.file;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

class OptionsGolden : public ::testing::TestWithParam<Golden> {};

// options.bbs with its options, for "Caf\x82 Night Owl": the same files the
// command line must give (cli_test), each form's fields and marks byte for byte.
TEST_P(OptionsGolden, OptionsGiveTheKeptBytes) {
    const Golden& g = GetParam();
    const std::string expected = data_file(g.file);
    ASSERT_FALSE(expected.empty()) << g.file;
    EXPECT_EQ(g.make(booth_file("options.bbs")), expected) << g.file;
}

ExportView with_options(const BoothFile& rec) {
    static BoothExt ext;
    ext = options_ext(rec);
    return {&ext, as_of(), "Caf\x82 Night Owl"};
}

INSTANTIATE_TEST_SUITE_P(
    Formats, OptionsGolden,
    ::testing::Values(Golden{"options.json",
                             [](const BoothFile& r) { return booth_export_json(r, false, with_options(r)); }},
                      Golden{"options.csv", [](const BoothFile& r) { return booth_export_csv(r, with_options(r)); }},
                      Golden{"options.ans", [](const BoothFile& r) { return booth_export_ans(r, with_options(r)); }},
                      Golden{"options.asc", [](const BoothFile& r) { return booth_export_asc(r, with_options(r)); }},
                      Golden{"options.html", [](const BoothFile& r) { return booth_export_html(r, with_options(r)); }}),
    [](const auto& param_info) {
        std::string name = param_info.param.file;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

// The date decides what is closed, and so what a public form may show: the
// same booth a day before question 2 closes, and after question 3 closes.
TEST(ExportOptions, TheDateDecidesWhatIsClosedAndWhatIsShown) {
    const BoothFile rec = booth_file("options.bbs");
    BoothExt ext = options_ext(rec);
    const ExportView before{&ext, *booth_ext_parse_time("2026-06-29T18:00"), ""};
    const std::string asc = booth_export_asc(rec, before);
    EXPECT_NE(asc.find("As of 2026-06-29 18:00 UTC\r\n"), std::string::npos);
    EXPECT_NE(asc.find("   Closes on 2026-06-30 18:00 UTC.\r\n      2   66%  #############.......  Yes\r\n"),
              std::string::npos)
        << asc;
    EXPECT_NE(booth_export_json(rec, false, before)
                  .find("\"closed\": false,\n      \"results\": \"after-vote\",\n"
                        "      \"vote_level\": 10,"),
              std::string::npos);
    EXPECT_NE(booth_export_csv(rec, before).find(",2026-06-30T18:00:00Z,no,after-vote,10\r\n"), std::string::npos);
    EXPECT_EQ(booth_list_text(rec, &ext, before.as_of).find("[closed]"), std::string::npos);

    // Closed for good by the sysop: the sysop's results are everyone's now.
    QuestionOptions o = booth_ext_options(ext, rec, 2);
    o.closed = true;
    o.closes = *booth_ext_parse_time("2026-12-01T09:15");
    ASSERT_TRUE(booth_ext_set_options(ext, rec, 2, o));
    const ExportView after{&ext, as_of(), ""};
    EXPECT_NE(booth_export_asc(rec, after)
                  .find("   (Created by: Ann Caller)\r\n   Closed on 2026-12-01 09:15 UTC.\r\n"
                        "      1   33%  ######..............  Ann\r\n"),
              std::string::npos);
    const std::string html = booth_export_html(rec, after);
    EXPECT_NE(html.find("<small class=\"note\">Closed on 2026-12-01 09:15 UTC.</small></caption>\n<thead><tr><th "
                        "scope=\"col\">Answer</th><th scope=\"col\" class=\"n\">Votes</th>"),
              std::string::npos);
    EXPECT_EQ(booth_list_text(rec, &ext, after.as_of),
              "  #  Answers  Votes  Title (creator)\n"
              "  1        4     10  Languages (Jane Doe)\n"
              "  2        2      3  Best year (Bob) [closed]\n"
              "  3        2      3  Sysop of the year (Ann Caller) [closed]\n"
              "  4        3      4  Modems (Bob)\n");
    EXPECT_EQ(booth_list_text(rec, nullptr, after.as_of), booth_list_text(rec));
}

// Callers who voted: the larger of the table's marks and quorix.ext's count,
// each of which misses some (a forgotten caller; votes from before the file).
TEST(ExportOptions, CallersWhoVotedAndTheSharesOfAMultiPickQuestion) {
    const BoothFile rec = booth_file("options.bbs");
    BoothExt ext = options_ext(rec);
    EXPECT_EQ(booth_callers_voted(rec, nullptr, 0), 4);
    EXPECT_EQ(booth_callers_voted(rec, &ext, 0), 4);
    booth_ext_entry(ext, rec, 0).voters = 5;  // one caller since forgotten
    booth_ext_entry(ext, rec, 3).voters = 2;  // counted since the file exists
    EXPECT_EQ(booth_callers_voted(rec, &ext, 0), 5);
    EXPECT_EQ(booth_callers_voted(rec, &ext, 3), 4);
    const ExportView v{&ext, as_of(), ""};
    // Up to 3 picks: each share is of the 5 callers, and the shares add up past 100%.
    EXPECT_NE(booth_export_asc(rec, v).find("      4   80%  ################....  C\r\n"
                                            "      3   60%  ############........  Pascal\r\n"),
              std::string::npos);
    EXPECT_NE(booth_export_json(rec, false, v).find("\"voters\": 5,\n      \"picks\": 3,"), std::string::npos);
    EXPECT_NE(booth_export_json(rec, false, v)
                  .find("{ \"number\": 1, \"text\": \"C\", \"votes\": 4, \"percent\": 40, \"percent_of_voters\": 80 }"),
              std::string::npos);
    // One pick: the share stays the door's share of the votes.
    EXPECT_NE(
        booth_export_html(rec, v).find("<th scope=\"row\">14400</th><td class=\"n\">2</td><td class=\"n\">50%</td>"),
        std::string::npos);
}

// Every line of a bulletin within 79 columns with the longest texts the file
// holds, every answer's bar on its own line (20 cells), and the text
// wrapped under the answer column.
TEST(ExportBulletin, LongestTextsStayWithin79ColumnsWithTheBarOnTheAnswersLine) {
    BoothFile rec = empty_record();
    rec.question_count = 2;
    for (int q = 0; q < 2; ++q) {
        std::memset(rec.title[q], 'T', kTextSlot - 1);
        std::memset(rec.creator[q], 'C', kNameSlot - 1);
        std::memset(rec.question[q], 'Q', kTextSlot - 1);
        rec.answer_count[q] = 2;
        std::memset(rec.answer[q][1], 'b', kTextSlot - 1);  // one word: cut at the column's end
        rec.votes[q][0] = 32767;
        rec.total_votes[q] = 32767;
    }
    booth_copy_text(rec.answer[0][0], "a few words that run on past the edge of the column here");
    booth_copy_text(rec.answer[1][0], "x");
    BoothExt ext;
    QuestionOptions o;
    o.picks = 20;
    o.closes = *booth_ext_parse_time("9999-12-31T23:59");
    ASSERT_TRUE(booth_ext_set_options(ext, rec, 1, o));
    const std::string board(60, 'B');
    for (const bool ansi : {true, false}) {
        const ExportView v{&ext, as_of(), board};
        const std::string b = plain(ansi ? booth_export_ans(rec, v) : booth_export_asc(rec, v));
        size_t lines = 0;
        for (size_t at = 0, end; (end = b.find("\r\n", at)) != std::string::npos; at = end + 2, ++lines)
            EXPECT_LE(end - at, 79u) << ansi << " " << b.substr(at, end - at);
        EXPECT_GT(lines, 20u);
        const std::string full(20, ansi ? '\xDB' : '#'), none(20, ansi ? '\xB0' : '.');
        EXPECT_NE(b.find("\r\n  32767  100%  " + full + "  a few words that run on past the edge of\r\n" +
                         std::string(37, ' ') + "the column here\r\n      0    0%  " + none + "  " +
                         std::string(42, 'b') + "\r\n" + std::string(37, ' ') + std::string(17, 'b') + "\r\n"),
                  std::string::npos)
            << b;
        EXPECT_NE(
            b.find("   Closes on 9999-12-31 23:59 UTC.\r\n   Up to 20 picks a caller; each share is of the callers "
                   "who voted.\r\n"),
            std::string::npos);
        EXPECT_NE(b.find("\r\n" + board + "\r\nAs of 2026-12-13 17:44 UTC\r\n"), std::string::npos);
    }
}

// A board's name typed in a UTF-8 shell, as the code page a bulletin is in.
TEST(ExportBoard, NamesInCodePage437OrNothing) {
    struct Case {
        std::string typed;
        std::optional<std::string> cp437;
    } cases[] = {
        {"Night Owl", "Night Owl"},
        {"Caf\xC3\xA9 \xE2\x96\x88", "Caf\x82 \xDB"},
        {"Snow \xE2\x98\x83", std::nullopt},  // a snowman: not in the code page
        {"Caf\xC3", std::nullopt},            // cut short
        {"Caf\xC3\x28", std::nullopt},        // not a continuation byte
        {"Latin-1 \xE9", std::nullopt},       // not UTF-8 at all
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(booth_text_cp437(c.typed), c.cp437) << c.typed;
}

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
    const ExportView v{nullptr, as_of(), e.text};  // the board's name is escaped as any text
    const std::string json = booth_export_json(rec, true), csv = booth_export_csv(rec),
                      html = booth_export_html(rec, v);
    EXPECT_NE(json.find(e.json), std::string::npos) << json;
    EXPECT_NE(csv.find(e.csv), std::string::npos) << csv;
    EXPECT_NE(html.find(e.html), std::string::npos) << html;
    // No text reaches a page as markup, nor a JSON or CSV file as a raw control byte.
    EXPECT_EQ(html.find("<b>"), std::string::npos);
    for (const std::string* out : {&json, &csv, &html})
        for (const char c : *out)
            EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n' || c == '\r') << e.name << int(c);
    EXPECT_NE(html.find("<title>" + e.html), std::string::npos);
    EXPECT_NE(html.find(" poll results as of 2026-12-13 17:44 UTC</title>"), std::string::npos);
    for (const std::string& b : {booth_export_ans(rec, v), booth_export_asc(rec, v)}) {
        EXPECT_NE(plain(b).find("\r\n" + e.bulletin + "\r\nAs of "), std::string::npos) << b;  // the board's line
        EXPECT_NE(b.find("1. " + e.bulletin + "\r\n"), std::string::npos) << b;
        // The only control bytes are line ends and the bulletin's own colour codes.
        for (const char c : plain(b))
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
    const std::string html = booth_export_html(rec, dated());
    EXPECT_NE(html.find("<td class=\"n\">900%</td><td class=\"bar\" aria-hidden=\"true\"><span style=\"width: 100%\">"),
              std::string::npos);
    EXPECT_NE(html.find("<td class=\"n\">-300%</td><td class=\"bar\" aria-hidden=\"true\"><span style=\"width: 0%\">"),
              std::string::npos);
    EXPECT_NE(html.find("<td class=\"n\">0%</td>"), std::string::npos);
    for (const bool ansi : {true, false}) {
        const std::string b = plain(ansi ? booth_export_ans(rec, dated()) : booth_export_asc(rec, dated()));
        // Every answer's line holds a bar of exactly 20 cells before its text.
        const char full = ansi ? '\xDB' : '#', none = ansi ? '\xB0' : '.';
        for (const std::string& line : {"\r\n      9  900%  " + std::string(20, full) + "  A\r\n",
                                        "\r\n     -3  -300%  " + std::string(20, none) + "  A\r\n",
                                        "\r\n      5    0%  " + std::string(20, none) + "  A\r\n"})
            EXPECT_NE(b.find(line), std::string::npos) << ansi << line << b;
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
    EXPECT_NE(booth_export_asc(empty, dated()).find("As of 2026-12-13 17:44 UTC\r\n\r\nNo questions yet.\r\n"),
              std::string::npos);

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
