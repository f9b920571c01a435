// The booth's results in forms that live outside the door: JSON and CSV for
// other programs, ANS and ASC bulletins a BBS shows at logon, and one HTML
// page for its web server; and the plain text a sysop reads in a shell.
// Every text from the file is escaped for the form it lands in.
#pragma once

#include <string>

#include "booth/record.h"

// Texts of the file as UTF-8, with the glyph the PC draws for each byte, so
// that control bytes and ESC reach no terminal or document as such.
std::string booth_text_utf8(const char* text);

// How many callers of the table are marked as having voted on question q.
int booth_voters(const BoothFile& rec, int q);

// The whole booth as JSON (schema in docs/quorix-admin.md); caller names only
// when with_callers is set.
std::string booth_export_json(const BoothFile& rec, bool with_callers);

// One row per answer: question number, title, answer number, answer, votes,
// percent; CR LF line ends, every text field quoted.
std::string booth_export_csv(const BoothFile& rec);

// Results bulletin for ANSI callers: the door's colours, a CP437 title box and
// bars of CP437 blocks; CR LF line ends.
std::string booth_export_ans(const BoothFile& rec);

// The same bulletin for plain-text callers, drawn as the door draws its plain
// title box: ASCII only where the door chooses, no colour codes.
std::string booth_export_asc(const BoothFile& rec);

// One self-contained HTML page: no scripts, nothing fetched from elsewhere.
std::string booth_export_html(const BoothFile& rec);

// What the admin tool prints in a shell (UTF-8, LF line ends).
std::string booth_list_text(const BoothFile& rec);
std::string booth_show_text(const BoothFile& rec, int q);
std::string booth_callers_text(const BoothFile& rec);

// Removes caller row u, moving later rows (names and flags) up one place.
// The caller's votes stay counted: which answer was theirs is not recorded.
void booth_record_forget(BoothFile& rec, int u);
