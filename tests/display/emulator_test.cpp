// The local terminal emulator, fed bytes and read back as screen cells: one
// table per language, each case fed byte by byte and once more as a display
// file, which must give the same screen and the same bytes to the caller.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kit/term/screen_ops.h"
#include "tests/display/display_support.h"

namespace porticora::testing {
namespace {

std::string csi(const std::string& body) {
    return "\x1b[" + body;
}
// Takes the row first, as the sequence does, while EmuCase stores column then row: at(5, 10) is
// ESC[5;10H.
std::string at(int row, int col) {
    return csi(std::to_string(row) + ";" + std::to_string(col) + "H");
}
std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s.push_back(static_cast<char>(b));
    return s;
}
// Rows 1-23 labelled "r01".."r23", then the cursor placed at (col, row).
std::string labelled_rows(int row, int col) {
    std::string s;
    // Each row gets its own label, such as "r05", so a scroll's result shows which rows moved
    // where.
    for (int r = 1; r <= 23; ++r) s += at(r, 1) + (r < 10 ? "r0" : "r") + std::to_string(r);
    return s + at(row, col);
}
std::vector<std::string> labelled(const std::vector<int>& labels) {
    std::vector<std::string> rows;
    // A 0 stands for a blank row.
    for (int l : labels) rows.push_back(l == 0 ? "" : (l < 10 ? "r0" : "r") + std::to_string(l));
    return rows;
}
// Drops trailing empty rows before joining with '\n', giving the same form window_text does.
std::string joined(std::vector<std::string> rows) {
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    std::string s;
    for (size_t i = 0; i < rows.size(); ++i) s += (i ? "\n" : "") + rows[i];
    return s;
}
std::string labelled_screen(const std::vector<int>& labels) {
    return joined(labelled(labels));
}
std::vector<int> range(int from, int to) {
    std::vector<int> v;
    for (int i = from; i <= to; ++i) v.push_back(i);
    return v;
}
std::vector<int> join(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// Eighty distinct bytes from '!' (0x21) to 'p' (0x70), so any shift or cut of a full row shows
// which cells moved.
const std::string kAlpha80 = [] {
    std::string s;
    for (int i = 0; i < 80; ++i) s.push_back(static_cast<char>('!' + i));
    return s;
}();

struct AttrAt {
    int x, y;
    uint8_t attr;
};

struct EmuCase {
    const char* name;
    std::string input;
    std::string screen;  // window_text form
    int col, row;        // cursor afterwards
    uint8_t attr;        // current attribute afterwards
    // Cells whose attribute is checked; when sent is nullopt the caller must get the input
    // unchanged.
    std::vector<AttrAt> attrs = {};
    std::optional<std::string> sent = std::nullopt;  // default: the input unchanged
};

void PrintTo(const EmuCase& c, std::ostream* os) {
    *os << c.name;
}

// Moves clamp at the edges, but a target outside the 23-row window is ignored: from row 20, 99
// down clamps to 25 and the cursor stays. SGR maps ANSI colour order onto the PC attribute's bit
// order, so 31 red is 4 and 34 blue is 1; 1;33;44 is 0x1E and reverse swaps it to 0xE1; 287 keeps
// its low 8 bits, 31, so 1;287 gives 0x0C. A fourth digit or an eleventh separator ends the
// sequence, and later bytes are drawn as text.
const std::vector<EmuCase> kAnsiCases = {
    {"cuu_clamps_at_row_1", at(3, 1) + csi("5A"), "", 1, 1, 0x07},
    {"cuu_zero_moves_nothing", at(3, 4) + csi("0A"), "", 4, 3, 0x07},
    {"cuu_default_is_one", at(3, 4) + csi("A"), "", 4, 2, 0x07},
    {"cud_moves", at(20, 1) + csi("3B"), "", 1, 23, 0x07},
    {"cud_clamped_to_25_lies_outside_window", at(20, 1) + csi("99B"), "", 1, 20, 0x07},
    {"cud_to_row_24_ignored", at(23, 7) + csi("B"), "", 7, 23, 0x07},
    {"cuf_clamps_at_80", csi("200C"), "", 80, 1, 0x07},
    {"cuf_moves", csi("5C") + "x", "     x", 7, 1, 0x07},
    {"cub_255_reaches_column_1", at(1, 50) + csi("255D"), "", 1, 1, 0x07},
    {"cub_empty_parameter_is_255", at(1, 50) + csi(";D"), "", 1, 1, 0x07},
    {"cup_none_is_home", at(5, 5) + csi("H"), "", 1, 1, 0x07},
    {"cup_row_only", csi("10H"), "", 1, 10, 0x07},
    {"cup_empty_row_is_1", at(4, 4) + csi(";5H"), "", 5, 1, 0x07},
    {"hvp_same_as_cup", csi("7;9f"), "", 9, 7, 0x07},
    {"cup_third_parameter_ignored", csi("7;9;3H"), "", 9, 7, 0x07},
    {"cup_below_window_ignored", at(2, 2) + csi("24;1H"), "", 2, 2, 0x07},
    {"cup_past_column_80_ignored", at(2, 2) + csi("3;81H"), "", 2, 2, 0x07},
    {"ed_2_clears_in_current_attribute",
     "abc" + csi("44m") + csi("2J"),
     "",
     1,
     1,
     0x17,
     {{1, 1, 0x17}, {80, 23, 0x17}}},
    {"ed_other_forms_do_nothing", "abc" + csi("J") + csi("0J") + csi("1J"), "abc", 4, 1, 0x07},
    {"el_from_cursor_to_edge",
     "abcdef" + at(1, 3) + csi("41m") + csi("K"),
     "ab",
     3,
     1,
     0x47,
     {{2, 1, 0x07}, {3, 1, 0x47}, {80, 1, 0x47}, {1, 2, 0x07}}},
    {"el_ignores_parameters", "abcdef" + at(1, 3) + csi("1K"), "ab", 3, 1, 0x07},
    {"sgr_bright_red_on_blue", csi("1;31;44m") + "x", "x", 2, 1, 0x1C, {{1, 1, 0x1C}}},
    {"sgr_reverse_swaps_nibbles", csi("1;33;44m") + csi("7m"), "", 1, 1, 0xE1},
    {"sgr_none_is_reset", csi("1;5;44m") + csi("m"), "", 1, 1, 0x07},
    {"sgr_0_resets", csi("1;44;0m"), "", 1, 1, 0x07},
    {"sgr_2_clears_intensity", csi("1;32m") + csi("2m"), "", 1, 1, 0x02},
    {"sgr_4_makes_foreground_blue", csi("1;33;41m") + csi("4m"), "", 1, 1, 0x49},
    {"sgr_5_sets_blink", csi("5m"), "", 1, 1, 0x87},
    {"sgr_8_is_black_on_black", csi("1;44m") + csi("8m"), "", 1, 1, 0x00},
    {"sgr_all_colours_mapped",
     csi("30m") + "0" + csi("31m") + "1" + csi("32m") + "2" + csi("33m") + "3" + csi("34m") + "4" + csi("35m") + "5" +
         csi("36m") + "6" + csi("37m") + "7" + csi("40;47m") + "8" + csi("41m") + "9" + csi("43m") + "A" + csi("46m") +
         "B",
     "0123456789AB",
     13,
     1,
     0x37,
     {{1, 1, 0x00},
      {2, 1, 0x04},
      {3, 1, 0x02},
      {4, 1, 0x06},
      {5, 1, 0x01},
      {6, 1, 0x05},
      {7, 1, 0x03},
      {8, 1, 0x07},
      {9, 1, 0x77},
      {10, 1, 0x47},
      {11, 1, 0x67},
      {12, 1, 0x37}}},
    {"sgr_unknown_values_ignored", csi("1;3;6;39;49;255m"), "", 1, 1, 0x0F},
    {"sgr_value_keeps_low_8_bits", csi("1;287m"), "", 1, 1, 0x0C},
    {"save_and_restore_cursor", at(5, 10) + csi("s") + at(1, 1) + "x" + csi("u") + "y", "x\n\n\n\n         y", 11, 5,
     0x07},
    {"restore_without_save_goes_home", at(5, 5) + csi("u"), "", 1, 1, 0x07},
    {"fourth_digit_ends_sequence", csi("1234m"), "m", 2, 1, 0x07},
    {"tenth_parameter_is_the_last", csi("1;1;1;1;1;1;1;1;1;1;31m"), "", 1, 1, 0x0F},
    {"eleventh_separator_ends_sequence", csi("1;1;1;1;1;1;1;1;1;1;1;31m"), "31m", 4, 1, 0x07},
    {"private_marker_ends_sequence", csi("?7h"), "7h", 3, 1, 0x07},
    {"unknown_final_dropped", csi("5Z") + "ab", "ab", 3, 1, 0x07},
    {"esc_not_followed_by_bracket_is_text", "\x1bX", "\x1bX", 3, 1, 0x07},
    {"esc_then_cr_acts_on_cr", "ab\x1b\r", "ab\x1b", 1, 1, 0x07},
    {"esc_esc_draws_both", "\x1b\x1b[1m", "\x1b\x1b[1m", 6, 1, 0x07},
    {"esc_inside_sequence_is_a_final", csi("\x1b[31mX"), "[31mX", 6, 1, 0x07},
    {"ctrl_f_inside_sequence_opens_no_code", csi("\x06") + "A", "A", 2, 1, 0x07},
    {"line_feed_ends_a_sequence_unheard", csi("2") + "\n" + "x", "x", 2, 1, 0x07},
};

// Backspace moves without erasing and line feed keeps the column. Writing past column 80 wraps,
// and a line feed or a cell written on row 23 scrolls the window up one row, so "top" scrolls off
// after 21 rows of other text. Form feed clears the window and resets the attribute to 0x07.
const std::vector<EmuCase> kTextCases = {
    {"backspace_does_not_erase", "ab\b", "ab", 2, 1, 0x07},
    {"backspace_stops_at_left_edge", "\b\bx", "x", 2, 1, 0x07},
    {"line_feed_keeps_column", "ab\ncd", "ab\n  cd", 5, 2, 0x07},
    {"carriage_return", "abc\rX", "Xbc", 2, 1, 0x07},
    {"tab_and_other_controls_drawn", "a\tb\x01\x7f", "a\tb\x01\x7f", 6, 1, 0x07},
    {"high_bytes_drawn", "\xc9\xcd\xbb", "\xc9\xcd\xbb", 4, 1, 0x07},
    {"wrap_after_column_80", kAlpha80 + "b", kAlpha80 + "\nb", 2, 2, 0x07},
    {"line_feed_on_last_row_scrolls", "top" + at(23, 1) + "bottom\n", std::string(21, '\n') + "bottom", 7, 23, 0x07},
    {"text_past_last_cell_scrolls", "top" + at(23, 80) + "xy", std::string(21, '\n') + std::string(79, ' ') + "x\ny", 2,
     23, 0x07},
    {"form_feed_resets_attribute_and_clears",
     csi("1;44m") + "abc\x0c" + "x",
     "x",
     2,
     1,
     0x07,
     {{1, 1, 0x07}, {80, 23, 0x07}}},
};

// Counts are one less than the size: ^V^L 0x9F 2 3 at column 10, row 5 blanks columns 10-13 of
// rows 5-7 in 0x1F, since bit 7 (blink) is dropped. ^V^Y 0x83 takes 3 bytes. A repeat of 200 gives
// 80 + 80 + 40 cells and leaves the cursor at column 41, row 3. Insert mode survives ANSI and
// delete but ends at set-attribute, repeat or form feed. A ^F or ^K code pair is drawn as nothing
// and not sent.
const std::vector<EmuCase> kAvatarCases = {
    {"repeat_200", bytes({0x19, 'A', 200}),
     std::string(80, 'A') + "\n" + std::string(80, 'A') + "\n" + std::string(40, 'A'), 41, 3, 0x07},
    {"repeat_0_writes_nothing", bytes({0x19, 'A', 0}) + "B", "B", 2, 1, 0x07},
    {"repeat_acts_on_line_feed", bytes({0x19, '\n', 3}), "", 1, 4, 0x07},
    {"repeat_escape_is_a_glyph", bytes({0x19, 0x1b, 2}) + "[m", "\x1b\x1b[m", 5, 1, 0x07},
    {"set_attribute_all_8_bits", bytes({0x16, 0x01, 0x9E}) + "x", "x", 2, 1, 0x9E, {{1, 1, 0x9E}}},
    {"set_attribute_takes_escape_as_value", bytes({0x16, 0x01, 0x1b}) + "X", "X", 2, 1, 0x1B, {{1, 1, 0x1B}}},
    {"set_attribute_takes_ctrl_f_as_value", bytes({0x16, 0x01, 0x06}) + "X", "X", 2, 1, 0x06},
    {"blink_on", bytes({0x16, 0x02}), "", 1, 1, 0x87},
    {"up", at(5, 5) + bytes({0x16, 0x03}), "", 5, 4, 0x07},
    {"up_stops_at_row_1", bytes({0x16, 0x03}), "", 1, 1, 0x07},
    {"down", at(5, 5) + bytes({0x16, 0x04}), "", 5, 6, 0x07},
    {"down_below_window_ignored", at(23, 5) + bytes({0x16, 0x04}), "", 5, 23, 0x07},
    {"left", at(5, 5) + bytes({0x16, 0x05}), "", 4, 5, 0x07},
    {"left_stops_at_column_1", bytes({0x16, 0x05}), "", 1, 1, 0x07},
    {"right", at(5, 5) + bytes({0x16, 0x06}), "", 6, 5, 0x07},
    {"right_stops_at_column_80", at(1, 80) + bytes({0x16, 0x06}), "", 80, 1, 0x07},
    {"clear_to_end_of_line",
     "abcdef" + at(1, 3) + bytes({0x16, 0x01, 0x1F, 0x16, 0x07}),
     "ab",
     3,
     1,
     0x1F,
     {{2, 1, 0x07}, {3, 1, 0x1F}, {80, 1, 0x1F}}},
    {"goto_row_then_column", bytes({0x16, 0x08, 5, 10}) + "x", "\n\n\n\n         x", 11, 5, 0x07},
    {"goto_below_window_ignored", at(2, 2) + bytes({0x16, 0x08, 24, 1}), "", 2, 2, 0x07},
    {"goto_column_0_ignored", at(2, 2) + bytes({0x16, 0x08, 3, 0}), "", 2, 2, 0x07},
    {"insert_shifts_rest_of_row", kAlpha80 + at(1, 10) + bytes({0x16, 0x09}) + "X",
     kAlpha80.substr(0, 9) + "X" + kAlpha80.substr(9, 70), 11, 1, 0x07},
    {"insert_at_column_80_shifts_nothing", kAlpha80 + at(1, 80) + bytes({0x16, 0x09}) + "X",
     kAlpha80.substr(0, 79) + "X", 1, 2, 0x07},
    // The shift copies the row; a control character then leaves the old cell as it was.
    {"insert_shifts_before_control_characters", "abc" + at(1, 1) + bytes({0x16, 0x09}) + "\r", "aabc", 1, 1, 0x07},
    {"insert_survives_ansi", "abc" + at(1, 1) + bytes({0x16, 0x09}) + csi("31m") + "X", "Xabc", 2, 1, 0x04},
    {"insert_ended_by_set_attribute", "abc" + at(1, 1) + bytes({0x16, 0x09, 0x16, 0x01, 0x07}) + "X", "Xbc", 2, 1,
     0x07},
    {"insert_ended_by_repeat", "abc" + at(1, 1) + bytes({0x16, 0x09, 0x19, 'X', 1}) + "Y", "XYc", 3, 1, 0x07},
    {"insert_ended_by_form_feed", bytes({0x16, 0x09, 0x0c}) + "ab" + at(1, 1) + "X", "Xb", 2, 1, 0x07},
    {"insert_kept_by_delete", "abc" + at(1, 1) + bytes({0x16, 0x09, 0x16, 0x0e}) + "X", "Xbc", 2, 1, 0x07},
    {"scroll_window_up_one", labelled_rows(5, 5) + bytes({0x16, 0x0a, 1, 1, 1, 23, 80}) + "Z",
     [] {
         auto rows = labelled(join(range(2, 23), {0}));
         // The cursor was at column 5 of row 5; after the scroll row 5 holds "r06", so Z lands
         // after one blank.
         rows[4] += " Z";
         return joined(rows);
     }(),
     6, 5, 0x07},
    {"scroll_down_two", labelled_rows(1, 1) + bytes({0x16, 0x0b, 2, 5, 1, 10, 80}),
     labelled_screen(join(join(join(range(1, 4), {0, 0}), range(5, 8)), range(11, 23))), 1, 1, 0x07},
    {"scroll_count_0_blanks_area", labelled_rows(1, 1) + bytes({0x16, 0x0a, 0, 2, 1, 3, 80}),
     labelled_screen(join({1, 0, 0}, range(4, 23))), 1, 1, 0x07},
    {"scroll_count_beyond_height_blanks_area", labelled_rows(1, 1) + bytes({0x16, 0x0b, 2, 2, 1, 3, 80}),
     labelled_screen(join({1, 0, 0}, range(4, 23))), 1, 1, 0x07},
    {"scroll_part_of_rows", "abcdef\n\rABCDEF\n\r123456" + bytes({0x16, 0x0a, 1, 1, 3, 3, 4}), "abCDef\nAB34EF\n12  56",
     7, 3, 0x07},
    {"scroll_fills_in_current_attribute",
     csi("44m") + "abc" + bytes({0x16, 0x0a, 1, 1, 1, 2, 3}),
     "",
     4,
     1,
     0x17,
     {{1, 2, 0x17}, {4, 2, 0x07}}},
    {"scroll_area_reaching_status_rows_is_clipped", labelled_rows(1, 1) + bytes({0x16, 0x0a, 1, 1, 1, 25, 80}),
     labelled_screen(join(range(2, 23), {0})), 1, 1, 0x07},
    {"scroll_area_left_of_left_does_nothing", labelled_rows(1, 1) + bytes({0x16, 0x0a, 1, 1, 9, 23, 3}),
     labelled_screen(range(1, 23)), 1, 1, 0x07},
    {"scroll_area_off_the_screen_does_nothing", labelled_rows(1, 1) + bytes({0x16, 0x0a, 1, 200, 200, 255, 255}),
     labelled_screen(range(1, 23)), 1, 1, 0x07},
    {"clear_area_from_cursor",
     labelled_rows(5, 1) + "abcdefghijklmnop" + at(5, 10) + bytes({0x16, 0x0c, 0x9F, 2, 3}),
     [] {
         auto rows = labelled(range(1, 23));
         // Columns 10-13 are blanked; rows 6 and 7 hold only three characters, so their cleared
         // cells were blank already.
         rows[4] = "abcdefghi    nop";
         return joined(rows);
     }(),
     10,
     5,
     0x1F,
     {{10, 5, 0x1F}, {13, 7, 0x1F}, {14, 5, 0x07}, {9, 6, 0x07}}},
    {"fill_area_with_character",
     at(2, 3) + bytes({0x16, 0x0d, 0x1E, '#', 1, 2}),
     "\n  ###\n  ###",
     3,
     2,
     0x1E,
     {{3, 2, 0x1E}, {5, 3, 0x1E}, {6, 3, 0x07}}},
    {"fill_attribute_loses_blink", bytes({0x16, 0x0d, 0xCE, '#', 0, 0}), "#", 1, 1, 0x4E},
    {"fill_with_nul_draws_nothing",
     "ab" + at(1, 1) + bytes({0x16, 0x0d, 0x1E, 0, 1, 1}),
     "ab",
     1,
     1,
     0x1E,
     {{1, 1, 0x07}}},
    {"fill_clipped_to_window", at(22, 78) + bytes({0x16, 0x0d, 0x1E, '#', 5, 10}),
     std::string(21, '\n') + std::string(77, ' ') + "###\n" + std::string(77, ' ') + "###", 78, 22, 0x1E},
    {"fill_last_cell_does_not_scroll", at(23, 80) + bytes({0x16, 0x0d, 0x1E, '#', 0, 0}),
     std::string(22, '\n') + std::string(79, ' ') + "#", 80, 23, 0x1E},
    {"delete_character", "abcdef" + at(1, 2) + bytes({0x16, 0x0e}), "acdef", 2, 1, 0x07},
    {"delete_at_column_80", kAlpha80 + at(1, 80) + bytes({0x16, 0x0e}), kAlpha80.substr(0, 79), 80, 1, 0x07},
    {"delete_blank_takes_current_attribute",
     "ab" + csi("44m") + at(1, 1) + bytes({0x16, 0x0e}),
     "b",
     1,
     1,
     0x17,
     {{80, 1, 0x17}, {2, 1, 0x07}}},
    {"pattern_repeated", bytes({0x16, 0x19, 3, 'a', 'b', 'c', 2}), "abcabc", 7, 1, 0x07},
    {"pattern_length_loses_bit_7", bytes({0x16, 0x19, 0x83, 'a', 'b', 'c', 1}), "abc", 4, 1, 0x07},
    {"pattern_length_0_takes_count", bytes({0x16, 0x19, 0, 5}) + "X", "X", 2, 1, 0x07},
    {"pattern_bytes_are_taken_raw", bytes({0x16, 0x19, 2, 0x1b, '[', 2}) + "m", "\x1b[\x1b[m", 6, 1, 0x07},
    {"pattern_nul_cuts_repetition", bytes({0x16, 0x19, 3, 'a', 0, 'b', 3}), "aaa", 4, 1, 0x07},
    {"pattern_count_0", bytes({0x16, 0x19, 1, 'a', 0}) + "b", "b", 2, 1, 0x07},
    {"unknown_command_consumed", bytes({0x16, 0x0f}) + "X", "X", 2, 1, 0x07},
    {"ctrl_v_as_command_byte_consumed", bytes({0x16, 0x16}) + "X", "X", 2, 1, 0x07},
    {"escape_as_command_byte_consumed", bytes({0x16, 0x1b}) + "[1mX", "[1mX", 5, 1, 0x07},
    {"code_pair_withheld", "a" + bytes({0x06, 0x07}) + "b", "ab", 3, 1, 0x07, {}, std::string("ab")},
    {"code_lead_as_code_byte", bytes({0x06, 0x06}) + "A", "A", 2, 1, 0x07, {}, std::string("A")},
    {"code_byte_may_be_escape", bytes({0x0b, 0x1b}) + "[1m", "[1m", 4, 1, 0x07, {}, std::string("[1m")},
};

class EmulatorTable : public DisplayTest, public ::testing::WithParamInterface<EmuCase> {
protected:
    // Every check runs under a trace naming how the bytes were fed, so failures of the two routes
    // can be told apart.
    void expect_result(const EmuCase& c, const char* how) {
        SCOPED_TRACE(how);
        EXPECT_EQ(window_text(screen), c.screen);
        EXPECT_EQ(screen.wherex(), c.col);
        EXPECT_EQ(screen.wherey(), c.row);
        EXPECT_EQ(screen.attribute(), c.attr);
        for (const AttrAt& a : c.attrs)
            EXPECT_EQ(screen.cell(a.x, a.y).attr, a.attr) << "attribute at column " << a.x << ", row " << a.y;
        // The caller's line must get c.sent when given, otherwise exactly the input.
        EXPECT_EQ(line.take(), c.sent.value_or(c.input));
        // Each case also requires emu_check_invariants() to return null afterwards.
        EXPECT_EQ(emu_check_invariants(), nullptr);
    }
};

TEST_P(EmulatorTable, ByteByByte) {
    const EmuCase& c = GetParam();
    feed(c.input);
    expect_result(c, "byte by byte");
    // Checked here only, because feeding byte by byte is the route all cases take.
    EXPECT_EQ(status_rows(), status_at_start) << "the status rows must not change";
}

// A NUL ends a display-file line, so cases holding one are fed byte by byte only.
class EmulatorAsFile : public EmulatorTable {};

std::vector<EmuCase> without_nul(std::vector<EmuCase> cases) {
    // Drops every case whose input holds a NUL before the file suites are built from the tables.
    std::erase_if(cases, [](const EmuCase& c) { return c.input.find('\0') != std::string::npos; });
    return cases;
}

TEST_P(EmulatorAsFile, SameAsByteByByte) {
    const EmuCase& c = GetParam();
    ScratchDir dir;
    const std::string path = dir.write("CASE.ANS", c.input);
    door_state.exitinfo_read = 1;  // the caller's pause bit (clear) turns paging off
    door_state.user_attribute = 0;
    EXPECT_EQ(door_show_file(path.c_str()), 1);
    expect_result(c, "as a display file");
}

std::string case_name(const ::testing::TestParamInfo<EmuCase>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Ansi, EmulatorTable, ::testing::ValuesIn(kAnsiCases), case_name);
INSTANTIATE_TEST_SUITE_P(Text, EmulatorTable, ::testing::ValuesIn(kTextCases), case_name);
INSTANTIATE_TEST_SUITE_P(Avatar, EmulatorTable, ::testing::ValuesIn(kAvatarCases), case_name);
// The file suites reuse the same tables, so each case must give the same screen and sent bytes
// both ways.
INSTANTIATE_TEST_SUITE_P(Ansi, EmulatorAsFile, ::testing::ValuesIn(without_nul(kAnsiCases)), case_name);
INSTANTIATE_TEST_SUITE_P(Text, EmulatorAsFile, ::testing::ValuesIn(without_nul(kTextCases)), case_name);
INSTANTIATE_TEST_SUITE_P(Avatar, EmulatorAsFile, ::testing::ValuesIn(without_nul(kAvatarCases)), case_name);

using EmulatorTest = DisplayTest;

TEST_F(EmulatorTest, LocalModeForwardsNothingAndDrawsTheSame) {
    // Mixes ANSI colour, an AVATAR repeat and an AVATAR move so that the local run covers every
    // decoder.
    const std::string mixed = csi("1;31m") + "hi" + bytes({0x19, '-', 5, 0x16, 0x08, 3, 3}) + "x";
    feed(mixed);
    const std::string remote_screen = window_text(screen);
    EXPECT_EQ(line.take(), mixed);

    screen.textattr(0x07);
    screen.clrscr();
    // Screen, attribute and emulator are reset so both runs start alike.
    emu_state_clear();
    // A baud rate of 0 makes the door local, so nothing is forwarded while the window is drawn the
    // same.
    door_state.baud_rate = 0;
    feed(mixed);
    EXPECT_EQ(window_text(screen), remote_screen);
    EXPECT_EQ(line.take(), "");
}

TEST_F(EmulatorTest, BellRingsAndCursorStays) {
    feed("ab\a");
    EXPECT_EQ(screen.bells(), 1u);
    // The bell is counted but moves nothing: after "ab" the cursor stays at column 3.
    EXPECT_EQ(screen.wherex(), 3);
}

TEST_F(EmulatorTest, ResetDropsOpenSequencesButKeepsTheRest) {
    feed(at(4, 6) + csi("s") + csi("1;44m") + bytes({0x16, 0x09}) + csi("12"));
    emu_reset();
    // The open ESC[12 is gone, so m is drawn at column 6; the ^V^Y pattern opened here is dropped
    // by the next reset, so "ab" follows m.
    feed("m" + bytes({0x16, 0x19, 2}));
    emu_reset();
    feed("ab");
    // The open sequence and the pattern were dropped; insert mode is off, and
    // the attribute and the saved cursor stayed.
    EXPECT_EQ(screen_row(screen, 4), "     mab");
    EXPECT_EQ(screen.attribute(), 0x1F);
    EXPECT_EQ(screen_saved_cursor.col, 6);
    EXPECT_EQ(screen_saved_cursor.row, 4);
    EXPECT_FALSE(emu_state.insert_mode);
}

// Every byte value after each opener: the machines must come back to their
// ground state and never leave the window, whatever the parameter bytes are.
TEST_F(EmulatorTest, EveryByteAfterEveryOpener) {
    const std::vector<std::string> openers = {
        "\x1b",
        "\x1b[",
        "\x1b[12",
        "\x1b[1;",
        bytes({0x19}),
        bytes({0x19, 'x'}),
        bytes({0x16}),
        bytes({0x16, 0x01}),
        bytes({0x16, 0x08}),
        bytes({0x16, 0x08, 3}),
        bytes({0x16, 0x0a}),
        bytes({0x16, 0x0b, 1, 1, 1, 23}),
        bytes({0x16, 0x0c}),
        bytes({0x16, 0x0d, 0x1f}),
        bytes({0x16, 0x0d, 0x1f, 'x', 30}),
        bytes({0x16, 0x19}),
        bytes({0x16, 0x19, 1}),
        bytes({0x16, 0x19, 1, 'x'}),
        bytes({0x06}),
        bytes({0x0b}),
    };
    door_state.user_name[0] = '\0';
    for (const std::string& opener : openers) {
        for (int b = 0; b < 256; ++b) {
            // Skipped because ^K X ends the door and the loop could not go on.
            if (opener == bytes({0x0b}) && b == 'X') continue;  // ends the door
            emu_reset();
            feed(opener);
            feed(bytes({b}));
            // Any byte after any opener must leave the emulator's invariants holding.
            ASSERT_EQ(emu_check_invariants(), nullptr)
                << "opener " << ::testing::PrintToString(opener) << " byte " << b;
            // One more sequence must still be understood.
            emu_reset();
            // A cursor move after a reset proves the parser is back at ground: ESC[2;3H must put
            // the cursor at column 3, row 2.
            feed(at(2, 3));
            ASSERT_EQ(screen.wherex(), 3);
            ASSERT_EQ(screen.wherey(), 2);
        }
    }
}

}  // namespace
}  // namespace porticora::testing
