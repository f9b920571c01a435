// Display-file control codes: each code of both tables, fed through the
// emulator, with the exact text the caller gets and the local screen shows.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "tests/display/display_support.h"

namespace porticora::testing {
namespace {

// One row of the control-code table: the lead byte picks the table, the code byte the entry, and
// setup fills the door state the expansion reads before the pair is fed.
struct CodeCase {
    const char* name;
    uint8_t lead;
    uint8_t code;
    // Runs on the live door state before feeding, so each case sets only the fields its code reads
    // and leaves the fixture's defaults for the rest.
    std::function<void(DoorState&)> setup;
    std::string sent;   // to the caller
    std::string local;  // row 1 of the local screen
};

// Lets googletest print a failing parameter by its case name instead of dumping the struct's bytes
// and std::function.
void PrintTo(const CodeCase& c, std::ostream* os) {
    *os << c.name;
}

// snprintf stops at room minus one and always writes the NUL, so a text longer than the field is
// cut rather than written past it.
void set(char* field, size_t room, const char* text) {
    std::snprintf(field, room, "%s", text);
}
// Expects a DoorState named d in scope, which is what every setup lambda below calls its
// parameter.
#define SET(field, text) set(d.field, sizeof d.field, text)

// Ctrl-F (0x06) and Ctrl-K (0x0B), the lead bytes of the two tables.
constexpr uint8_t F = 0x06;
constexpr uint8_t K = 0x0B;

// Both screens get the same text, except where a case says otherwise.
CodeCase both(const char* name, uint8_t lead, uint8_t code, std::function<void(DoorState&)> setup,
              const std::string& text) {
    // Fills sent and local with the same text, for the codes whose expansion reaches the caller
    // unchanged.
    return {name, lead, code, std::move(setup), text, text};
}

// Flag codes print bit 0 first, so 0x05 gives X-X-----; codes with no entry and a trailing
// carriage return expand to nothing; ^KA and ^KB show on the local screen but send the caller
// nothing.
const std::vector<CodeCase> kCases = {
    both(
        "F0_attribute_bit_6_on", F, '0', [](DoorState& d) { d.user_attribute = 0x40; }, "ON"),
    both(
        "F0_attribute_bit_6_off", F, '0', [](DoorState& d) { d.user_attribute = 0xBF; }, "OFF"),
    both(
        "F1_attribute_bit_7", F, '1', [](DoorState& d) { d.user_attribute = 0x80; }, "ON"),
    both(
        "F2_attribute2_bit_0", F, '2', [](DoorState& d) { d.user_attribute2 = 0x01; }, "ON"),
    both(
        "F3_alias", F, '3', [](DoorState& d) { SET(user_alias, "Cap'n Crunch"); }, "Cap'n Crunch"),
    both(
        "F4_first_call", F, '4', [](DoorState& d) { SET(user_first_call, "01/02/93"); }, "01/02/93"),
    both(
        "F5_birth_date", F, '5', [](DoorState& d) { SET(user_birth_date, "12/31/70"); }, "12/31/70"),
    both(
        "F6_subscription_date", F, '6', [](DoorState& d) { SET(user_sub_date, "06/30/95"); }, "06/30/95"),
    both(
        "F7_nothing", F, '7', [](DoorState&) {}, ""),
    both(
        "F8_avatar_bit", F, '8', [](DoorState& d) { d.user_attribute2 = 0x02; }, "ON"),
    both(
        "F8_avatar_bit_off", F, '8', [](DoorState& d) { d.user_attribute2 = 0xFD; }, "OFF"),
    both(
        "F9_uploads_downloads", F, '9',
        [](DoorState& d) {
            // 3 uploads and 12 downloads come out joined by a colon as 3:12.
            d.user_uploads = 3;
            d.user_downloads = 12;
        },
        "3:12"),
    both(
        "Fcolon_kilobytes", F, ':',
        [](DoorState& d) {
            // 65535 is printed in full and a zero count as a bare 0, giving 65535:0.
            d.user_upload_kb = 65535;
            d.user_download_kb = 0;
        },
        "65535:0"),
    both(
        "Fsemicolon_attribute2_bit_2", F, ';', [](DoorState& d) { d.user_attribute2 = 0x04; }, "ON"),
    both(
        "F_less_than_nothing", F, '<', [](DoorState&) {}, ""),
    both(
        "F_at_sign_nothing", F, '@', [](DoorState&) {}, ""),
    both(
        "FA_name", F, 'A', [](DoorState& d) { SET(user_name, "John Smith"); }, "John Smith"),
    both(
        "FB_location", F, 'B', [](DoorState& d) { SET(user_location, "Springfield, IL"); }, "Springfield, IL"),
    both(
        "FC_password", F, 'C', [](DoorState& d) { SET(user_password, "SECRET"); }, "SECRET"),
    both(
        "FD_data_phone", F, 'D', [](DoorState& d) { SET(user_data_phone, "555-123-4567"); }, "555-123-4567"),
    both(
        "FE_home_phone", F, 'E', [](DoorState& d) { SET(user_home_phone, "555-765-4321"); }, "555-765-4321"),
    both(
        "FF_last_date", F, 'F', [](DoorState& d) { SET(user_last_date, "03/04/94"); }, "03/04/94"),
    both(
        "FG_last_time", F, 'G', [](DoorState& d) { SET(user_last_time, "23:59"); }, "23:59"),
    both(
        "FH_flags_A", F, 'H', [](DoorState& d) { d.user_flags[0] = 0x05; }, "X-X-----"),
    both(
        "FI_flags_B", F, 'I', [](DoorState& d) { d.user_flags[1] = 0x80; }, "-------X"),
    both(
        "FJ_flags_C", F, 'J', [](DoorState& d) { d.user_flags[2] = 0xFF; }, "XXXXXXXX"),
    both(
        "FK_flags_D", F, 'K', [](DoorState& d) { d.user_flags[3] = 0x00; }, "--------"),
    both(
        "FL_credit_negative", F, 'L', [](DoorState& d) { d.user_credit = -5; }, "-5"),
    both(
        "FM_messages_posted", F, 'M', [](DoorState& d) { d.user_msgs_posted = 65535; }, "65535"),
    both(
        "FN_high_message_read", F, 'N', [](DoorState& d) { d.user_high_msg_read = 1234; }, "1234"),
    both(
        "FO_security", F, 'O', [](DoorState& d) { d.user_security = 100; }, "100"),
    both(
        "FP_times_on", F, 'P', [](DoorState& d) { d.user_times_on = 42; }, "42"),
    both(
        "FQ_uploads", F, 'Q', [](DoorState& d) { d.user_uploads = 7; }, "7"),
    both(
        "FR_upload_kb", F, 'R', [](DoorState& d) { d.user_upload_kb = 800; }, "800"),
    both(
        "FS_downloads", F, 'S', [](DoorState& d) { d.user_downloads = 9; }, "9"),
    both(
        "FT_download_kb", F, 'T', [](DoorState& d) { d.user_download_kb = 900; }, "900"),
    both(
        "FU_elapsed", F, 'U', [](DoorState& d) { d.user_elapsed = 17; }, "17"),
    both(
        "FV_screen_length", F, 'V', [](DoorState& d) { d.screen_length = 50; }, "50"),
    both(
        "FW_first_name", F, 'W', [](DoorState& d) { SET(user_name, "John Smith"); }, "John"),
    both(
        "FW_name_without_space", F, 'W', [](DoorState& d) { SET(user_name, "Gandalf"); }, "Gandalf"),
    both(
        "FX_ansi_holds_8", F, 'X', [](DoorState& d) { d.ansi = 8; }, "ON"),
    both(
        "FX_no_ansi", F, 'X', [](DoorState& d) { d.ansi = 0; }, "OFF"),
    both(
        "FY_more_prompts", F, 'Y', [](DoorState& d) { d.user_attribute = 0x04; }, "ON"),
    both(
        "FZ_clear_screen", F, 'Z', [](DoorState& d) { d.user_attribute = 0xFD; }, "OFF"),
    both(
        "F_lower_case_nothing", F, 'a', [](DoorState& d) { SET(user_name, "John Smith"); }, ""),
    both(
        "F_slash_nothing", F, '/', [](DoorState&) {}, ""),
    both(
        "F_high_byte_nothing", F, 0xC1, [](DoorState& d) { SET(user_name, "John Smith"); }, ""),
    both(
        "F_carriage_return_swallowed", F, '\r', [](DoorState&) {}, ""),
    {"KA_total_calls_local_only", K, 'A', [](DoorState& d) { d.system_calls = 12345; }, "", "12345"},
    {"KA_total_calls_32_bit", K, 'A', [](DoorState& d) { d.system_calls = 4000000000u; }, "", "4000000000"},
    {"KB_last_caller_local_only", K, 'B', [](DoorState& d) { SET(last_caller, "Jane Doe"); }, "", "Jane Doe"},
    both(
        "KC_nothing", K, 'C', [](DoorState&) {}, ""),
    both(
        "KM_elapsed", K, 'M', [](DoorState& d) { d.user_elapsed = 33; }, "33"),
    both(
        "KN_fixed_00", K, 'N', [](DoorState&) {}, "00"),
    both(
        "KQ_minutes_left", K, 'Q', [](DoorState& d) { d.minutes_left = 45; }, "45"),
    both(
        "KR_line_rate", K, 'R', [](DoorState&) {}, "2400"),
    both(
        "KV_event_time", K, 'V', [](DoorState& d) { SET(event_start_time, "04:30"); }, "04:30"),
    both(
        "K_zero_nothing", K, '0', [](DoorState&) {}, ""),
    both(
        "K_lower_x_nothing", K, 'x', [](DoorState&) {}, ""),
};

class ControlCodeTable : public DisplayTest, public ::testing::WithParamInterface<CodeCase> {};

// The angle brackets around the pair show that the expansion took its place exactly, with neither
// byte of the pair left over and nothing added around it.
TEST_P(ControlCodeTable, ExpandsInPlaceOfThePair) {
    const CodeCase& c = GetParam();
    // Setup must run before feed, because the emulator reads the door state at the moment it meets
    // the pair.
    c.setup(door_state);
    feed(std::string("<") + static_cast<char>(c.lead) + static_cast<char>(c.code) + ">");
    EXPECT_EQ(line.take(), "<" + c.sent + ">");
    EXPECT_EQ(screen_row(screen, 1), "<" + c.local + ">");
}

// googletest accepts only letters, digits and underscores in these names, which is why every case
// name is written with underscores.
INSTANTIATE_TEST_SUITE_P(Codes, ControlCodeTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CodeCase>& i) { return std::string(i.param.name); });

using ControlCodeTest = DisplayTest;

// 0xAA sets bits 1, 3, 5 and 7, so ^FH prints -X-X-X-X. The two-letter first name after it must
// not carry the tail of that longer string.
TEST_F(ControlCodeTest, FirstNameAfterALongerFlagString) {
    std::strcpy(door_state.user_name, "Al");
    door_state.user_flags[0] = 0xAA;
    feed("\x06H \x06W");
    EXPECT_EQ(line.take(), "-X-X-X-X Al");
}

// The password is filled to its full width with no NUL, and the data phone with q. Reading only
// the field's width gives sizeof minus one p's, and no q's appear if the read had run on into the
// field that follows.
TEST_F(ControlCodeTest, FieldWithoutItsNulIsCutAtItsWidth) {
    std::memset(door_state.user_password, 'p', sizeof door_state.user_password);
    std::memset(door_state.user_data_phone, 'q', sizeof door_state.user_data_phone);
    feed(
        "\x06"
        "C");
    EXPECT_EQ(line.take(), std::string(sizeof door_state.user_password - 1, 'p'));
}

// A baud rate of 0 is local mode. Expansions still reach the screen, and ^KR reads the rate as 0
// where the fixture's default gives 2400, but the caller's line gets no bytes at all.
TEST_F(ControlCodeTest, LocalModeShowsTheTextLocallyOnly) {
    door_state.baud_rate = 0;
    std::strcpy(door_state.user_name, "John Smith");
    feed("Hi \x06W!\x0bR");
    EXPECT_EQ(screen_row(screen, 1), "Hi John!0");
    EXPECT_EQ(line.take(), "");
}

// The alias holds an ANSI clear-screen sequence. The row keeps the x and shows the escape as plain
// characters, because expanded text is put on the screen directly and not fed back through the
// emulator.
TEST_F(ControlCodeTest, TextIsNotInterpretedAgain) {
    std::strcpy(door_state.user_name, "\x1b[2J");
    feed(
        "x\x06"
        "A");
    EXPECT_EQ(screen_row(screen, 1), "x\x1b[2J");
}

// Leaves a marker in user_colour so the test can tell that the hook ran before the door ended.
void record_hook(void*) {
    door_state.user_colour = 0x5A;
}

// ^KX ends the door with errorlevel 2. exit_of catches that exit, so the bytes after the pair (cd)
// are never sent, and the hang-up shows in the line's call log as dtr 0.
TEST_F(ControlCodeTest, CtrlKXEndsTheDoorWithErrorlevel2AndHangsUp) {
    door_state.before_exit_hook = {record_hook, nullptr};
    EXPECT_EQ(exit_of([&] { feed("ab\x0bXcd"); }), 2);
    EXPECT_EQ(door_state.user_colour, 0x5A) << "the before-exit hook runs first";
    EXPECT_EQ(line.take(), "ab");
    EXPECT_NE(std::find(line.calls.begin(), line.calls.end(), "dtr 0"), line.calls.end()) << "hang-up";
}

}  // namespace
}  // namespace porticora::testing
