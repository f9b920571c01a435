// The shared question's text form: encoder and strict parser.
#include "net/poll_form.h"

#include <array>
#include <cstdio>
#include <set>

namespace {

// The form's first line is this text followed by the version; the parser finds the form by this
// prefix.
constexpr std::string_view kMarker = "Quorix shared poll, form ";
// A name's index in kResults and kMarks is the PollResults or PollMark value it stands for, both
// when encoding and when parsing. Moving a name changes which value the text means.
constexpr std::array<std::string_view, 4> kResults = {"after-vote", "always", "after-close", "sysop"};
constexpr std::array<std::string_view, 3> kMarks = {"open", "closed", "deleted"};

// CRC-32 (IEEE 802.3, as zip and PNG use), small and rarely called.
uint32_t crc32(std::string_view s) {
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : s) {
        c ^= b;
        // This is reflected and bitwise. 0u - (c & 1u) is all ones when the low bit is set and
        // zero otherwise, so the polynomial is XORed in without a branch.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// Text a line can carry and give back unchanged: no control characters (CR,
// LF, ^A and the rest would end the line or turn it into a kludge).
bool text_ok(std::string_view s, size_t max, bool may_be_empty) {
    // max counts bytes. Bytes from 0x80 up pass, so text in another character set keeps its bytes.
    if (s.size() > max || (s.empty() && !may_be_empty)) return false;
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

// Only ASCII letters are folded, so answers that differ only in ASCII case count as one; all other
// bytes compare exactly.
std::string fold(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

bool days_ok(int y, int m, int d) {
    // February is allowed 29 days here, and the leap rule below takes the 29th back. Year 1900
    // fails, being divisible by 100 but not 400, and year 2000 passes.
    static constexpr int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12 || d < 1 || d > kDays[m - 1]) return false;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m != 2 || d <= 28 || leap;
}

bool minute_ok(const PollUtcMinute& t) {
    // Years 1980 to 9999 fit the four digits the form writes.
    return t.year >= 1980 && t.year <= 9999 && days_ok(t.year, t.month, t.day) && t.hour >= 0 && t.hour <= 23 &&
           t.minute >= 0 && t.minute <= 59;
}

// Decimal without sign or leading zeros, at most max.
bool number(std::string_view s, uint64_t max, uint64_t& out) {
    // Refusing leading zeros gives each number one spelling ("7", never "07"), while "0" itself
    // passes. Allowing at most 18 digits keeps v below 10^18, so v * 10 cannot overflow a
    // uint64_t.
    if (s.empty() || s.size() > 18 || (s.size() > 1 && s[0] == '0')) return false;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v > max) return false;
    out = v;
    return true;
}

// Exactly `digits` digits.
bool fixed(std::string_view s, int& out) {
    // Any non-empty run of digits is taken, leading zeros included, as "05" needs. The width comes
    // from the substrings parse_minute passes, which its length check fixes.
    out = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        out = out * 10 + (c - '0');
    }
    return !s.empty();
}

std::optional<PollUtcMinute> parse_minute(std::string_view s) {
    // YYYY-MM-DD HH:MM
    if (s.size() != 16 || s[4] != '-' || s[7] != '-' || s[10] != ' ' || s[13] != ':') return std::nullopt;
    // Separators are checked first, then each field, then the calendar: a month of 13, an hour of
    // 24 or a 30th of February all fail minute_ok.
    PollUtcMinute t;
    if (!fixed(s.substr(0, 4), t.year) || !fixed(s.substr(5, 2), t.month) || !fixed(s.substr(8, 2), t.day) ||
        !fixed(s.substr(11, 2), t.hour) || !fixed(s.substr(14, 2), t.minute) || !minute_ok(t))
        return std::nullopt;
    return t;
}

std::optional<std::pair<FtnAddress, uint32_t>> parse_key(std::string_view s) {
    // The first # splits the key, so "1:2/3#42" gives origin 1:2/3 and serial 42. Serial 0 is
    // refused, as poll_form_encode refuses it, and anything above 0xFFFFFFFF fails number.
    const size_t hash = s.find('#');
    if (hash == std::string_view::npos) return std::nullopt;
    auto origin = ftn_address_parse(s.substr(0, hash));
    uint64_t serial = 0;
    if (!origin || !number(s.substr(hash + 1), 0xFFFFFFFFu, serial) || serial == 0) return std::nullopt;
    return std::pair{*origin, static_cast<uint32_t>(serial)};
}

// Lines of text: CR, LF or CR LF end one.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string_view::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end;
        // CR LF is one line end and LF CR is two. A trailing line end adds no empty last line.
        if (at < text.size() && text[at] == '\r') ++at;
        if (at < text.size() && text[at] == '\n') ++at;
    }
    return lines;
}

// Lines a tosser, the writer or a mail program puts around the form.
bool around_form(std::string_view line, bool first) {
    // AREA: is allowed only on the message's first line; after the form, the parser passes first
    // as false, so it counts as foreign text.
    return line.empty() || line[0] == '\x01' || (first && line.substr(0, 5) == "AREA:") ||
           line.substr(0, 8) == "SEEN-BY:" || line == "---" || line.substr(0, 4) == "--- " ||
           line.substr(0, 11) == " * Origin: ";
}

}  // namespace

std::string poll_form_key(const PollForm& f) {
    // The serial is written in decimal, which is the form parse_key reads back.
    return ftn_address_format(f.key_origin) + "#" + std::to_string(f.key_serial);
}

std::optional<std::string> poll_form_encode(const PollForm& f, std::string* why) {
    auto fail = [&](std::string reason) -> std::optional<std::string> {
        if (why) *why = std::move(reason);
        return std::nullopt;
    };
    // Every check runs before any text is built, so an invalid form gives only nothing and why,
    // never a partial text.
    if (f.key_serial == 0) return fail("question serial 0");
    if (f.sequence == 0 || f.sequence > kPollFormMaxSequence) return fail("sequence out of range");
    if (!text_ok(f.title, kPollFormMaxText, false)) return fail("title empty, too long or with control characters");
    if (!text_ok(f.question, kPollFormMaxText, true)) return fail("question too long or with control characters");
    if (!text_ok(f.creator, kPollFormMaxName, true)) return fail("creator too long or with control characters");
    if (f.picks < 1 || f.picks > 20) return fail("picks out of range");
    if (f.closes && !minute_ok(*f.closes)) return fail("closing time not a real date and time");
    if (f.voters > kPollFormMaxCount) return fail("voters out of range");
    if (f.votes.size() > kPollFormMaxAnswers) return fail("too many answers");
    std::set<std::string> seen;
    for (const PollVote& v : f.votes) {
        if (!text_ok(v.answer, kPollFormMaxText, false))
            return fail("answer empty, too long or with control characters");
        if (v.count > kPollFormMaxCount) return fail("count out of range");
        // Duplicates are found after fold, so "Yes" and "yes" are refused as the same answer, as
        // the parser refuses them.
        if (!seen.insert(fold(v.answer)).second) return fail("answer \"" + v.answer + "\" twice");
    }

    std::string s;
    // Each line ends with CR alone, and the CRC below covers each line together with its CR.
    auto line = [&](std::string_view a, std::string_view b = {}) {
        s.append(a);
        s.append(b);
        s += '\r';
    };
    line(kMarker, std::to_string(kPollFormVersion));
    line("Key: ", poll_form_key(f));
    line("From: ", ftn_address_format(f.from));
    line("Sequence: ", std::to_string(f.sequence));
    line("Title: ", f.title);
    line("Question: ", f.question);
    line("Creator: ", f.creator);
    line("Picks: ", std::to_string(f.picks));
    if (f.closes) {
        char buf[24];
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", f.closes->year, f.closes->month, f.closes->day,
                      f.closes->hour, f.closes->minute);
        line("Closes: ", buf);
    } else {
        // With no second part, the line reads "Closes: never", and the parser takes "never" as its
        // value.
        line("Closes: never");
    }
    line("Results: ", kResults[static_cast<size_t>(f.results)]);
    line("Mark: ", kMarks[static_cast<size_t>(f.mark)]);
    line("Voters: ", std::to_string(f.voters));
    // The count, then one space, then the answer. The parser splits at the first space, so spaces
    // inside the answer survive.
    for (const PollVote& v : f.votes) line("Vote: ", std::to_string(v.count) + " " + v.answer);
    char crc[16];
    // Covers every line from the marker through the last Vote, CRs included, as eight lowercase
    // hex digits the parser compares as text.
    std::snprintf(crc, sizeof crc, "%08x", crc32(s));
    line("End: ", crc);
    return s;
}

std::optional<PollForm> poll_form_parse(std::string_view text, std::string* why) {
    std::string reason;
    auto fail = [&](std::string r) -> std::optional<PollForm> {
        if (why) *why = std::move(r);
        return std::nullopt;
    };
    // The extra 4096 bytes leave room for the lines around the form. The form itself is held to
    // kPollFormMaxBytes at the end.
    if (text.size() > kPollFormMaxBytes + 4096) return fail("message too long");
    const std::vector<std::string_view> lines = split_lines(text);
    size_t i = 0;
    for (; i < lines.size() && lines[i].substr(0, kMarker.size()) != kMarker; ++i)
        if (!around_form(lines[i], i == 0)) return fail("line " + std::to_string(i + 1) + ": text before the form");
    if (i == lines.size()) return fail("no Quorix form in the message");
    const size_t start = i;
    uint64_t version = 0;
    // The version must be plain decimal, with no leading zero and nothing after it.
    if (!number(lines[i].substr(kMarker.size()), 999999, version)) return fail("form version not a number");
    if (version != kPollFormVersion) return fail("form version " + std::to_string(version) + " not understood");

    // Rebuilt from the parsed lines with CR after each, whatever line ends the message arrived
    // with. A form whose CRs were turned into CR LF or LF still matches its check value.
    std::string canonical;  // the form's lines as the CRC covers them
    // Each call moves to the next line and needs exactly "Label: " there. The fields must
    // therefore come in the order poll_form_encode writes them, with nothing in between; on
    // failure the reason is left for fail.
    auto take = [&](std::string_view label, std::string_view& value) -> bool {
        ++i;
        if (i >= lines.size()) {
            reason = "form cut short before \"" + std::string(label) + "\"";
            return false;
        }
        if (lines[i].substr(0, label.size()) != label || lines[i].substr(label.size(), 2) != ": ") {
            reason = "line " + std::to_string(i + 1) + ": \"" + std::string(label) + ": \" expected";
            return false;
        }
        value = lines[i].substr(label.size() + 2);
        return true;
    };
    // Reports the current line, so it is called only after take has moved i to the line at fault.
    auto bad = [&](std::string_view what) { return fail("line " + std::to_string(i + 1) + ": " + std::string(what)); };

    canonical.append(lines[start]);
    canonical += '\r';
    PollForm f;
    std::string_view v;
    uint64_t n = 0;
    // Called only after a field is accepted, so canonical holds exactly the lines the CRC covers
    // so far.
    auto keep = [&] {
        canonical.append(lines[i]);
        canonical += '\r';
    };
    if (!take("Key", v)) return fail(reason);
    auto key = parse_key(v);
    if (!key) return bad("question key not ORIGIN#SERIAL");
    f.key_origin = key->first;
    f.key_serial = key->second;
    keep();
    if (!take("From", v)) return fail(reason);
    auto from = ftn_address_parse(v);
    if (!from) return bad("sender not an FTN address");
    f.from = *from;
    keep();
    if (!take("Sequence", v)) return fail(reason);
    if (!number(v, kPollFormMaxSequence, n) || n == 0) return bad("sequence not a number from 1");
    f.sequence = n;
    keep();
    if (!take("Title", v)) return fail(reason);
    if (!text_ok(v, kPollFormMaxText, false)) return bad("title empty, too long or with control characters");
    f.title = v;
    keep();
    if (!take("Question", v)) return fail(reason);
    if (!text_ok(v, kPollFormMaxText, true)) return bad("question too long or with control characters");
    f.question = v;
    keep();
    if (!take("Creator", v)) return fail(reason);
    if (!text_ok(v, kPollFormMaxName, true)) return bad("creator too long or with control characters");
    f.creator = v;
    keep();
    if (!take("Picks", v)) return fail(reason);
    if (!number(v, 20, n) || n == 0) return bad("picks not 1 to 20");
    f.picks = static_cast<int>(n);
    keep();
    if (!take("Closes", v)) return fail(reason);
    if (v != "never") {
        f.closes = parse_minute(v);
        if (!f.closes) return bad("closing time neither \"never\" nor YYYY-MM-DD HH:MM");
    }
    keep();
    if (!take("Results", v)) return fail(reason);
    // A linear search of the names; its index becomes the enum value, and a name not found leaves
    // r at the array's size.
    size_t r = 0;
    while (r < kResults.size() && kResults[r] != v) ++r;
    if (r == kResults.size()) return bad("results mode unknown");
    f.results = static_cast<PollResults>(r);
    keep();
    if (!take("Mark", v)) return fail(reason);
    size_t m = 0;
    while (m < kMarks.size() && kMarks[m] != v) ++m;
    if (m == kMarks.size()) return bad("mark neither open, closed nor deleted");
    f.mark = static_cast<PollMark>(m);
    keep();
    if (!take("Voters", v)) return fail(reason);
    if (!number(v, kPollFormMaxCount, n)) return bad("voters not a number in range");
    f.voters = static_cast<uint32_t>(n);
    keep();
    std::set<std::string> seen;
    for (;;) {
        // Vote lines are optional and open-ended. The next line is peeked, so a form with no votes
        // goes straight to End, and take cannot fail here because the label was just seen.
        if (i + 1 < lines.size() && lines[i + 1].substr(0, 6) == "Vote: ") {
            take("Vote", v);
            // This runs before the line is parsed, so the first answer past the limit fails.
            if (f.votes.size() == kPollFormMaxAnswers) return bad("more than 64 answers");
            const size_t space = v.find(' ');
            // "Vote: 3 Yes please" gives count 3 and answer "Yes please". "Vote: 03 Yes" fails,
            // since number refuses leading zeros.
            if (space == std::string_view::npos || !number(v.substr(0, space), kPollFormMaxCount, n))
                return bad("vote not COUNT ANSWER");
            PollVote vote{std::string(v.substr(space + 1)), static_cast<uint32_t>(n)};
            if (!text_ok(vote.answer, kPollFormMaxText, false))
                return bad("answer empty, too long or with control characters");
            if (!seen.insert(fold(vote.answer)).second) return bad("answer given twice");
            f.votes.push_back(std::move(vote));
            keep();
            continue;
        }
        break;
    }
    if (!take("End", v)) return fail(reason);
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", crc32(canonical));
    // Compared as text, so a check value in uppercase hex fails even when its number agrees.
    if (v != crc) return bad("check value does not match: the form was changed or cut");
    // Everything after End must be lines around_form allows, AREA: not among them, so text
    // appended after the form is refused.
    for (++i; i < lines.size(); ++i)
        if (!around_form(lines[i], false)) return bad("text after the form");
    // Measured on the canonical form, CRs included, not on the whole message.
    if (canonical.size() > kPollFormMaxBytes) return fail("form too long");
    return f;
}
