// The booth's results in forms that live outside the door: JSON and CSV for
// other programs, ANS and ASC bulletins a BBS shows at logon, and one HTML
// page for its web server; and the plain text a sysop reads in a shell.
// Every text from the file is escaped for the form it lands in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "booth/ext.h"
#include "booth/record.h"

// Texts of the file as UTF-8, with the glyph the PC draws for each byte, so
// that control bytes and ESC reach no terminal or document as such.
std::string booth_text_utf8(const char* text);

// The other way: a text typed in a UTF-8 shell as code page 437 bytes;
// nothing when it is not UTF-8 or holds a character the code page lacks.
std::optional<std::string> booth_text_cp437(const std::string& utf8);

// How many callers of the table are marked as having voted on question q.
int booth_voters(const BoothFile& rec, int q);

// How many callers voted on question q, as well as the files tell: the larger
// of the table's marks (which lose a caller the sysop forgot) and the count
// quorix.ext keeps (which starts with the file). Without ext, the marks.
int booth_callers_voted(const BoothFile& rec, const BoothExt* ext, int q);

// What an export shows besides the record.
struct ExportView {
    const BoothExt* ext = nullptr;  // quorix.ext as read; nullptr when the booth has none
    int64_t as_of = 0;              // UTC seconds the export is dated; closing is judged then
    std::string board;              // the BBS's name in code page 437; "" for none
};

// The whole booth as JSON (schema in docs/quorix-admin.md); caller names only
// when with_callers is set. With quorix.ext, version 2: the options too.
std::string booth_export_json(const BoothFile& rec, bool with_callers, const ExportView& view = {});

// One row per answer: question number, title, answer number, answer, votes,
// percent, and with quorix.ext the question's options; CR LF line ends, every
// text field quoted.
std::string booth_export_csv(const BoothFile& rec, const ExportView& view = {});

// Results bulletin for ANSI callers: the door's colours, a CP437 title box and
// bars of CP437 blocks; CR LF line ends, 79 columns at most.
std::string booth_export_ans(const BoothFile& rec, const ExportView& view);

// The same bulletin for plain-text callers, drawn as the door draws its plain
// title box: ASCII only where the door chooses, no colour codes.
std::string booth_export_asc(const BoothFile& rec, const ExportView& view);

// One self-contained HTML page: no scripts, nothing fetched from elsewhere.
std::string booth_export_html(const BoothFile& rec, const ExportView& view);

// What the admin tool prints in a shell (UTF-8, LF line ends). The list marks
// the questions closed at `now` when ext is given.
std::string booth_list_text(const BoothFile& rec, const BoothExt* ext = nullptr, int64_t now = 0);
std::string booth_show_text(const BoothFile& rec, int q);
std::string booth_callers_text(const BoothFile& rec);

// Removes caller row u, moving later rows (names and flags) up one place.
// The caller's votes stay counted: which answer was theirs is not recorded.
void booth_record_forget(BoothFile& rec, int u);
