// Paging the sysop: ask the caller why, then ring in beats of about a second
// until the sysop opens a chat or the beats run out.
#include <cstring>
#include <string>

#include "kit/core/door.h"
#include "kit/platform/cp437.h"
#include "kit/platform/services.h"
#include "kit/sysop/sysop.h"
#include "kit/term/input.h"
#include "kit/term/output.h"

namespace {

constexpr uint32_t kBeatTicks = 18;  // a beat ends more than this many ticks after it began

char reason[78];
uint16_t beats_done;
uint32_t beat_start;

// "[" 77 frame characters "]" then the caller's input starts under the first one.
void send_frame(char fill) {
    char frame[83];
    frame[0] = '[';
    std::memset(frame + 1, fill, 77);
    std::memcpy(frame + 78, "]\n\r ", 5);
    door_send_string(frame);
}

// Counts ticks from the beat's start, so a clock that wraps still ends it on time.
void wait_out_beat() {
    porticora::Clock& clock = porticora::tick_clock();
    for (;;) {
        const uint32_t elapsed = clock.ticks() - beat_start;
        if (elapsed > kBeatTicks) return;
        porticora::host().wait(kBeatTicks + 1 - elapsed, false);
    }
}

// The page itself; true when the sysop answered with a chat.
bool page() {
    auto& s = door_state;
    door_clear_screen();
    door_set_colour(s.sysop_colour);
    if (!s.sysop_available) {
        door_log("page: the sysop is not available");
        door_send_string("\n\rI'm afraid the sysop is not available at this time.\n\r");
        door_send_string("Press any key to continue...\n\r\n\r");
        door_get_key(1);
        return false;
    }
    door_send_string("                          Why would you like to chat?\n\r");
    if (s.ansi) {
        door_set_colour(s.user_colour);
        send_frame(static_cast<char>(0xC4));
    } else {
        send_frame('-');
    }
    door_input_line(reason, 77, 32, 254);  // the caller's own letters too
    if (reason[0] == '\0') return false;
    // The sysop reads the log as UTF-8; the reason is the caller's CP437.
    std::string said;
    for (const char* c = reason; *c; ++c)
        porticora::utf8_append(said, porticora::cp437_to_unicode(static_cast<uint8_t>(*c)));
    door_log("page: \"%s\"", said.c_str());

    door_set_colour(s.sysop_colour);
    door_send_string("\n\rPaging Sysop for Chat.");
    s.want_chat = 1;
    s.chat_happened = 0;
    for (beats_done = 0; beats_done < s.page_beats; ++beats_done) {
        beat_start = porticora::tick_clock().ticks();
        // The sysop's chat key is seen in the kernel run of this output.
        door_send_string("\a.");
        if (s.chat_happened) {
            door_log("page answered");
            return true;
        }
        wait_out_beat();
    }
    door_send_string(" No response.\n\r\n\r");
    door_log("page not answered");
    return false;
}

// Holds every redraw back while the page runs (chat or the shell inside it);
// the page redraws once at its end.
struct PageRunning {
    uint8_t outer = door_state.redraw_held;
    PageRunning() { door_state.redraw_held = 1; }
    ~PageRunning() { door_state.redraw_held = outer; }
};

}  // namespace

bool door_page_sysop() {
    door_ensure_started();
    bool answered;
    {
        const PageRunning running;
        answered = page();
    }
    door_redraw_prompt();
    return answered;
}
