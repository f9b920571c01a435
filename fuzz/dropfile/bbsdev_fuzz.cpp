// BBSDEV.DRP through any bytes. Besides no crash, no read or write outside a
// field and no hang: a refused file leaves door_state exactly as it was, an
// accepted one leaves every text field terminated, a node, a height of at
// least 1 and minutes within 0-1440.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "kit/dropfile/formats.h"
#include "kit/platform/services.h"
#include "tests/support/quiet_services.h"

namespace {

using namespace porticora;

#define require(ok) check((ok), __LINE__)
void check(bool ok, int line) {
    if (ok) return;
    std::fprintf(stderr, "bbsdev_fuzz.cpp:%d: check failed\n", line);
    std::abort();
}

template <size_t N>
void terminated(const char (&field)[N]) {
    require(std::memchr(field, '\0', N) != nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static quiet::QuietHost host;
    services().host = &host;
    door_state_clear();
    door_state.minutes_left = 77;
    static DoorState before;
    before = door_state;
    if (!dropfile::bbsdev_load(std::span<const uint8_t>(data, size), 1781784000)) {
        require(std::memcmp(static_cast<const void*>(&before), static_cast<const void*>(&door_state),
                            sizeof door_state) == 0);
        return 0;
    }
    const auto& s = door_state;
    terminated(s.user_name), terminated(s.user_alias), terminated(s.bbs_name), terminated(s.sysop_name);
    require(s.drop_file_type == kDropBbsdev);
    require(s.minutes_left >= 0 && s.minutes_left <= 1440);
    require(s.screen_length >= 1 && s.screen_width >= 1);
    require(s.caller_charset <= kCharsetAscii && s.charset_from_drop == 1);
    return 0;
}
