// Fuzz target for quorix-admin's reading side: any bytes checked, then taken
// in and exported in every form (without options, and with options, a date
// and a board's name drawn from the bytes), listed, and changed as delete,
// forget and repair change them. Aborts when a bulletin carries a control byte other than
// its own line ends and colour codes, when a JSON, CSV or HTML export carries a
// raw control byte or a text as markup, or when a repaired record is not sound.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "booth/check.h"
#include "booth/export.h"
#include "booth/ext.h"

namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "admin fuzz: %s\n", what);
        std::abort();
    }
}

bool plain_text(const std::string& s) {
    for (const char c : s)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\r') return false;
    return true;
}

// A bulletin's only control bytes: CR, LF and ESC [ digits/; m.
bool clean_bulletin(const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '\r' || c == '\n' || c >= 0x20) continue;
        if (c != 0x1B || i + 1 >= s.size() || s[i + 1] != '[') return false;
        size_t k = i + 2;
        while (k < s.size() && (std::isdigit(static_cast<unsigned char>(s[k])) || s[k] == ';')) ++k;
        if (k >= s.size() || s[k] != 'm') return false;
        i = k;
    }
    return true;
}

// Options for every question, a date and a board's name, from the bytes
// after the record (or its first bytes when there are none).
ExportView view_of(const BoothFile& rec, const uint8_t* data, size_t size, BoothExt& ext) {
    const uint8_t* p = size > kBoothFileSize ? data + kBoothFileSize : data;
    const size_t n = size > kBoothFileSize ? size - kBoothFileSize : size;
    const auto at = [&](size_t i) { return n == 0 ? uint8_t{0} : p[i % n]; };
    for (int q = 0; q < rec.question_count && q < kMaxQuestions; ++q) {
        QuestionOptions o;
        o.picks = 1 + at(4 * q) % kExtMaxPicks;
        o.results = static_cast<ResultsRule>(at(4 * q + 1) % 4);
        o.closed = (at(4 * q + 2) & 1) != 0;
        o.closes = (at(4 * q + 2) & 2) != 0 ? kExtNever : int64_t{at(4 * q + 3)} * 86400 * 365;
        o.vote_level = at(4 * q + 3);
        booth_ext_set_options(ext, rec, q, o);
        booth_ext_entry(ext, rec, q).voters = at(4 * q + 1);
    }
    std::string board(reinterpret_cast<const char*>(p), std::min<size_t>(n, 60));
    board.erase(std::find(board.begin(), board.end(), '\0'), board.end());
    return {&ext, int64_t{at(0)} * 86400 * 200, board};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (const auto& p : booth_check_bytes({data, size})) check(p.offset <= kBoothFileSize, "offset past the record");

    BoothFile rec;
    booth_record_from_bytes(rec, {data, size});
    BoothExt ext;
    for (const ExportView& v : {ExportView{}, view_of(rec, data, size, ext)}) {
        const std::string json = booth_export_json(rec, true, v), csv = booth_export_csv(rec, v),
                          html = booth_export_html(rec, v);
        check(plain_text(json) && plain_text(csv) && plain_text(html), "raw control byte in json, csv or html");
        // Every '<' in the page is the page's own: texts reach it as &lt;.
        check(html.find("<script") == std::string::npos && html.find("<img") == std::string::npos,
              "markup from a text");
        check(clean_bulletin(booth_export_ans(rec, v)), "control byte in the ANS bulletin");
        check(clean_bulletin(booth_export_asc(rec, v)) && booth_export_asc(rec, v).find('\x1B') == std::string::npos,
              "control byte in the ASC bulletin");
        check(plain_text(booth_list_text(rec, v.ext, v.as_of)), "control byte in the list");
    }
    check(plain_text(booth_callers_text(rec)), "control byte in a listing");
    for (int q = 0; q < rec.question_count; ++q) check(plain_text(booth_show_text(rec, q)), "control byte in show");

    if (rec.question_count > 0) {
        BoothFile after = rec;
        booth_record_delete(after, static_cast<int>(size % rec.question_count));
        check(after.question_count == rec.question_count - 1, "delete");
    }
    if (rec.caller_count > 0) {
        BoothFile after = rec;
        booth_record_forget(after, static_cast<int>(size % rec.caller_count));
        check(after.caller_count == rec.caller_count - 1, "forget");
    }
    BoothFile repaired = rec;
    booth_record_repair(repaired);
    check(booth_check_bytes({reinterpret_cast<const uint8_t*>(&repaired), sizeof repaired}).empty(),
          "a repaired record still has problems");
    return 0;
}
