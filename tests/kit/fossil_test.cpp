// The serial-driver calls: register contents, the rate table, and the driver
// call sequences of a whole call (start-up, flush, exit) in remote and local mode.
#include "tests/support/doubles.h"

using namespace porticora;
using namespace porticora::testing;

namespace {

using Calls = std::vector<std::string>;

// Each rate maps to its driver parameter byte, and any other value must give 0: 0, 110, 57600, one
// above 2400 and the largest uint16_t. The start-up cases below show 57600 and 110 being refused.
TEST(FossilRate, EightRatesAndNothingElse) {
    const std::pair<uint16_t, uint8_t> table[] = {
        {300, 0x43},   {600, 0x63}, {1200, 0x83}, {2400, 0xA3}, {4800, 0xC3}, {9600, 0xE3}, {19200, 0x03},
        {38400, 0x23}, {0, 0},      {110, 0},     {57600, 0},   {2401, 0},    {65535, 0},
    };
    for (const auto& [baud, params] : table) EXPECT_EQ(fossil_rate_byte(baud), params) << baud;
}

class FossilTest : public KitTest {};

// Each driver call leaves its register values where fossil_regs() can read them. For init, dx
// carries the port number as given, and ax holds the value that is checked again at the end with
// the driver gone.
TEST_F(FossilTest, RegistersCarryFunctionPortAndResults) {
    door_state.com_port = 1;
    fossil_init();
    EXPECT_EQ(fossil_regs().ax, 0x1954);
    EXPECT_EQ(fossil_regs().dx, 1);
    EXPECT_EQ(fossil_regs().bx, 0);

    // With carrier up and nothing received, al is 0x80 and ah 0. With carrier down and one byte
    // waiting, al drops to 0 and ah becomes 1, so carrier and input are reported separately.
    line.carrier = true;
    fossil_status();
    EXPECT_EQ(fossil_regs().al(), 0x80);
    EXPECT_EQ(fossil_regs().ah(), 0x00);
    line.carrier = false;
    line.receive("\xC8");
    fossil_status();
    EXPECT_EQ(fossil_regs().al(), 0x00);
    EXPECT_EQ(fossil_regs().ah(), 0x01);
    // The received 0xC8 comes back in ax as 0x00C8, with ah zero and no sign extension.
    fossil_get();
    EXPECT_EQ(fossil_regs().ax, 0x00C8);

    fossil_put('Z');
    EXPECT_EQ(fossil_regs().ah(), 0x01);
    EXPECT_EQ(line.sent, "Z");

    // COM0 ("no port") goes out as a signed byte widened: 0xFFFF.
    door_state.com_port = 255;
    fossil_purge_input();
    EXPECT_EQ(fossil_regs().dx, 0xFFFF);
    EXPECT_EQ(fossil_regs().ah(), 0x0A);
    // Only init and purge are recorded in line.calls; the status, get and put calls above leave no
    // entry.
    EXPECT_EQ(line.calls, (Calls{"init 1", "purge"}));

    // Once the driver is gone, init no longer leaves that value in ax.
    line.present = false;
    fossil_init();
    EXPECT_NE(fossil_regs().ax, 0x1954);
}

// Start-up with the rate already in the record, as a drop file would leave it.
struct StartCase {
    const char* name;
    uint16_t baud;
    bool driver_present;
    // Lists the driver calls in order. A rate call shows the parameter byte as two hex digits, so
    // 38400, which the table maps to 0x23, appears as "rate 23".
    Calls calls;
    const char* report;  // nullptr: start-up succeeds
};

void PrintTo(const StartCase& c, std::ostream* os) {
    *os << c.name;
}

class FossilStartTest : public KitTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(FossilStartTest, StartUpCallsAndFailures) {
    const StartCase& c = GetParam();
    // Drop-file reading is switched off so the rate comes only from door_state.baud_rate.
    door_state.disable_options = kDisableDropFile;
    door_state.baud_rate = c.baud;
    line.present = c.driver_present;
    const int level = exit_of([] { door_init(); });
    EXPECT_EQ(line.calls, c.calls);
    // A failed start-up exits with errorlevel 0 and prints its report. A good one returns, which
    // exit_of shows as -1, and prints nothing.
    if (c.report) {
        EXPECT_EQ(level, 0);
        EXPECT_EQ(host.stdout_text, c.report);
        // The failed start leaves the split screen and the status line behind.
        EXPECT_NE(screen_row(screen, 24).find("baud"), std::string::npos);
    } else {
        EXPECT_EQ(level, -1);
        EXPECT_EQ(host.stdout_text, "");
    }
    EXPECT_EQ(line.sent, "");
}

// Rate 0 with no driver starts in local mode without any driver call. A refused rate still opens
// the driver once but makes no rate call, and a missing driver is found by that same single init.
INSTANTIATE_TEST_SUITE_P(
    Rates, FossilStartTest,
    ::testing::Values(
        StartCase{"Local", 0, false, {}, nullptr}, StartCase{"Rate38400", 38400, true, {"init 0", "rate 23"}, nullptr},
        StartCase{"Rate19200", 19200, true, {"init 0", "rate 03"}, nullptr},
        StartCase{"Rate300", 300, true, {"init 0", "rate 43"}, nullptr},
        StartCase{"Rate57600Refused", 57600, true, {"init 0"}, "Critical Error [Porticora]: Invalid Baud rate\n\n"},
        StartCase{"Rate110Refused", 110, true, {"init 0"}, "Critical Error [Porticora]: Invalid Baud rate\n\n"},
        StartCase{"NoDriver", 2400, false, {"init 0"}, "Critical Error [Porticora]: Fossil driver not installed.\n\n"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The driver's own reason follows the message on a line of its own on stdout. The log gets one
// line that names the node and joins message and reason with a space.
TEST_F(KitTest, NoDriverSaysWhyOnItsOwnLineAndInTheLog) {
    door_state.disable_options = kDisableDropFile;
    door_state.baud_rate = 2400;
    door_state.node_number = 3;
    line.present = false;
    line.reason = "fd:9: Bad file descriptor";
    EXPECT_EQ(exit_of([] { door_init(); }), 0);
    EXPECT_EQ(host.stdout_text,
              "Critical Error [Porticora]: Fossil driver not installed.\nfd:9: Bad file descriptor\n\n");
    EXPECT_EQ(host.log_lines, std::vector<std::string>{
                                  "node 3 start-up failure: Fossil driver not installed. fd:9: Bad file descriptor"});
}

// A whole call's driver traffic: what exit and the input flush add after start-up.
struct ExitCase {
    const char* name;
    bool remote;
    uint8_t hang_up;
    Calls calls;
};

void PrintTo(const ExitCase& c, std::ostream* os) {
    *os << c.name;
}

class FossilExitTest : public KitTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(FossilExitTest, FlushAndExitCalls) {
    const ExitCase& c = GetParam();
    if (c.remote) {
        start_remote();
    } else {
        start_local();
    }
    // One key already sits in the ring and more bytes wait on the line; the flush must drop both,
    // so the next take finds the ring empty.
    door_put_key('a');
    line.receive("typed ahead");
    door_flush_input();
    EXPECT_EQ(door_take_key(), 0);
    // door_exit's first argument comes back as the errorlevel, 11 here, in both modes.
    EXPECT_EQ(exit_of([&] { door_exit(11, c.hang_up); }), 11);
    EXPECT_EQ(line.calls, c.calls);
    if (!c.remote) {
        EXPECT_EQ(line.status_calls, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Exits, FossilExitTest,
                         ::testing::Values(ExitCase{"RemoteHangUp", true, 1, {"purge", "dtr 0", "deinit"}},
                                           ExitCase{"RemoteNoHangUp", true, 0, {"purge", "deinit"}},
                                           ExitCase{"LocalHangUp", false, 1, {}},
                                           ExitCase{"LocalNoHangUp", false, 0, {}}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
