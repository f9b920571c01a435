// The sysop's status line on rows 24 and 25 of the local screen, the F9 help
// row, and the save/restore of the door's window, colour and cursor around
// every drawing.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "kit/platform/services.h"
#include "kit/sysop/sysop.h"

using porticora::console;

namespace {

constexpr uint8_t kLine = 0x70;       // black on light grey
constexpr uint8_t kAttention = 0xF0;  // the same, blinking

// Row 25 is one short: a character in its last cell would scroll the screen.
constexpr const char kRow24Base[] = "                                                                                ";
constexpr const char kRow25Base[] = "Security:        Time:                                               [F9]=Help ";
static_assert(sizeof kRow24Base - 1 == kScreenCols);
static_assert(sizeof kRow25Base - 1 == 79);

void put_at(int x, int y, const char* text) {
    console().gotoxy(x, y);
    console().cputs(text);
}

// The terminal's kind with the caller's character set when it is not CP437:
// "[ANSI UTF-8]" takes the room of "[ANSI] " and "[AVT]" moves along to 52.
const char* charset_tag() {
    switch (door_state.caller_charset) {
        case kCharsetUtf8:
            return door_state.ansi ? "[ANSI UTF-8]" : "[UTF-8]     ";
        case kCharsetAscii:
            return door_state.ansi ? "[ANSI ASCII]" : "[ASCII]     ";
        default:
            return nullptr;
    }
}

void begin_drawing() {
    door_save_local();
    console().textattr(kLine);
    console().window(1, 1, kScreenCols, kScreenRows);
}

// The notice over the name, padded to the markers so no part of the name shows.
void draw_notice() {
    char text[sizeof door_state.sysop_notice];
    std::snprintf(text, sizeof text, "%-57s", door_state.sysop_notice);
    put_at(1, kStatusFirstRow, text);
}

}  // namespace

void door_sysop_notice(const char* text) {
    std::snprintf(door_state.sysop_notice, sizeof door_state.sysop_notice, "%s", text);
    if (!door_state.status_on) return;  // shown when the line is next drawn
    begin_drawing();
    draw_notice();
    door_restore_local();
}

void door_save_local() {
    door_state.saved_text_info = console().gettextinfo();
}

void door_restore_local() {
    const porticora::TextInfo& t = door_state.saved_text_info;
    console().window(t.winleft, t.wintop, t.winright, t.winbottom);
    console().textattr(t.attribute);
    console().gotoxy(t.curx, t.cury);
}

void door_draw_status() {
    auto& s = door_state;
    if (!s.status_on) return;
    begin_drawing();
    put_at(1, kStatusFirstRow, kRow24Base);
    char text[128];
    // The node, as the log gives it: at column 70, moved left as far as a
    // long number needs to end by the last column.
    const int line_length = std::snprintf(text, sizeof text, "[Line: %u]", s.node_number);
    put_at(std::min(70, kScreenCols + 1 - line_length), kStatusFirstRow, text);
    std::snprintf(text, sizeof text, "%.*s of %.*s at %u baud", static_cast<int>(sizeof s.user_name - 1), s.user_name,
                  static_cast<int>(sizeof s.user_location - 1), s.user_location, s.baud_rate);
    put_at(1, kStatusFirstRow, text);
    if (s.sysop_notice[0]) draw_notice();
    put_at(1, kStatusLastRow, kRow25Base);
    console().poke(kScreenCols, kStatusLastRow, porticora::Cell{' ', kLine});
    std::snprintf(text, sizeof text, "%u", s.user_security);
    put_at(11, kStatusLastRow, text);
    std::snprintf(text, sizeof text, "%d mins", s.minutes_left);
    put_at(24, kStatusLastRow, text);
    if (const char* tag = charset_tag()) {
        put_at(40, kStatusLastRow, tag);
        if (s.avatar) put_at(52, kStatusLastRow, "[AVT]");
    } else {
        if (s.ansi) put_at(40, kStatusLastRow, "[ANSI]");
        if (s.avatar) put_at(47, kStatusLastRow, "[AVT]");
    }
    if (s.sn_flag) put_at(35, kStatusLastRow, "[SN]");
    if (s.want_chat) {
        console().textattr(kAttention);
        put_at(57, kStatusLastRow, "[Want-Chat]");
    }
    if (!s.user_keyboard_on) {
        console().textattr(kAttention);
        put_at(58, kStatusFirstRow, "[Keyboard]");
    }
    door_restore_local();
}

void door_refresh_status() {
    auto& s = door_state;
    begin_drawing();
    char text[32];
    std::snprintf(text, sizeof text, "%d mins   ", s.minutes_left);
    put_at(24, kStatusLastRow, text);
    console().gotoxy(35, kStatusLastRow);
    console().cputs(s.sn_flag ? "[SN] " : "     ");
    if (const char* tag = charset_tag()) {
        console().cputs(tag);
        console().cputs(s.avatar ? "[AVT]" : "     ");
    } else {
        console().cputs(s.ansi ? "[ANSI] " : "       ");
        console().cputs(s.avatar ? "[AVT] " : "      ");
    }
    if (!s.user_keyboard_on) console().textattr(kAttention);
    put_at(58, kStatusFirstRow, s.user_keyboard_on ? "          " : "[Keyboard]");
    console().textattr(s.want_chat ? kAttention : kLine);
    put_at(57, kStatusLastRow, s.want_chat ? "[Want-Chat]" : "           ");
    door_restore_local();
}

void door_show_status_help() {
    door_state.status_on = 0;
    door_state.help_shown = 1;
    begin_drawing();
    // One row's worth: a longer text would wrap onto row 25 and, past its end,
    // scroll the whole screen.
    const char* help = door_state.help_row_text ? door_state.help_row_text : "";
    console().gotoxy(1, 24);
    console().cputs(std::string_view(help, strnlen(help, kScreenCols)));
    // Row 25 keeps what the status line last showed there.
    door_restore_local();
}
