// Key input: waiting and non-waiting key reads from the ring the kernel
// fills, edited line input and the type-ahead flush.
#include "kit/term/input.h"

#include "kit/platform/services.h"
#include "kit/term/output.h"

namespace {

bool ring_empty() {
    return door_state.ring_head == door_state.ring_tail;
}

// The line input's own position and key: it is not re-entrant.
int16_t line_position;
uint8_t line_key;

// Sleeps until a key may have come or the kernel has something due, so that a
// waiting reader costs no processor time.
void wait_for_input() {
    uint32_t ticks = door_kernel_ticks_until_due();
    // Inside a busy kernel nothing falls due; still look now and then.
    if (door_state.kernel_busy && ticks == 0) ticks = 1;
    porticora::host().wait(ticks, true);
}

}  // namespace

signed char door_get_key(int16_t wait) {
    door_ensure_started();
    for (;;) {
        door_kernel();
        const uint8_t key = door_take_key();
        if (key != 0 || wait == 0) return static_cast<signed char>(key);
        // A 0 byte is skipped; only an empty ring is worth a sleep.
        if (ring_empty()) wait_for_input();
    }
}

void door_input_line(char* buffer, int16_t max, uint8_t low, uint8_t high) {
    line_position = 0;
    door_ensure_started();
    if (max < 0) max = 0;
    for (;;) {
        line_key = static_cast<uint8_t>(door_get_key(1));
        if (line_key == 13) {
            buffer[line_position] = '\0';
            door_send_string("\n\r");
            return;
        }
        // DEL is Backspace on today's terminals.
        if (line_key == ctrl::kDelete) line_key = ctrl::kBackspace;
        if (line_key == 8 && line_position > 0) {
            door_send_string("\b \b");
            --line_position;
            continue;
        }
        if (line_key >= low && line_key <= high && line_position < max) {
            const char echo[2] = {static_cast<char>(line_key), '\0'};
            door_send_string(echo);
            buffer[line_position++] = static_cast<char>(line_key);
        }
    }
}

void door_flush_input() {
    door_state.ring_head = 0;
    door_state.ring_tail = 0;
    door_state.local_held_count = 0;
    door_ensure_started();
    if (door_state.baud_rate != 0) porticora::line().purge_input();
    door_kernel();
}
