// Chat mode: the sysop and the caller type into one stream, each side in its
// own colour, with the kit's own word wrap at the 76th character of a line.
#include <cstring>

#include "kit/core/door.h"
#include "kit/platform/services.h"
#include "kit/sysop/sysop.h"
#include "kit/term/input.h"
#include "kit/term/output.h"

namespace {

constexpr int kMaxWord = 70;   // longer words keep only their first 70 characters
constexpr int kLineFull = 75;  // the key that arrives at this column is the line's 76th

// Line and word state; starts afresh with every chat.
struct ChatLine {
    char word[kMaxWord + 1];
    uint8_t word_length;
    uint8_t column;
    // The one-character echo and the wrap's erase run (69 backspaces, 69 blanks).
    char out[160];
};

ChatLine chat;

void chat_reset_word() {
    chat.word_length = 0;
    chat.word[0] = '\0';
}

void chat_printable(char key) {
    chat.out[0] = key;
    chat.out[1] = '\0';
    door_send_string(chat.out);

    if (key == ' ') {
        chat_reset_word();
    } else if (chat.word_length < kMaxWord) {
        chat.word[chat.word_length++] = key;
        chat.word[chat.word_length] = '\0';
    }

    if (chat.column < kLineFull) {
        ++chat.column;
        return;
    }

    // The line is full: carry a short unfinished word over to the next line,
    // break anywhere else.
    if (chat.word_length >= 1 && chat.word_length < kMaxWord) {
        const int n = chat.word_length;
        std::memset(chat.out, '\b', static_cast<size_t>(n));
        std::memset(chat.out + n, ' ', static_cast<size_t>(n));
        chat.out[2 * n] = '\0';
        door_send_string(chat.out);
        door_send_string("\n\r");
        door_send_string(chat.word);
        chat.column = chat.word_length;
    } else {
        door_send_string("\n\r");
        chat.column = 0;
    }
    chat_reset_word();
}

void chat_key(signed char key) {
    int k = static_cast<unsigned char>(key);
    if (k == 127) k = 8;                    // DEL is Backspace on today's terminals
    if (k >= 32 && k <= 254 && k != 127) {  // the caller's own letters too
        chat_printable(key);
    } else if (k == 8) {
        door_send_string("\b \b");
        if (chat.word_length > 0) chat.word[--chat.word_length] = '\0';
        if (chat.column > 0) --chat.column;
    } else if (k == 13) {
        door_send_string("\n\r");
        chat_reset_word();
        chat.column = 0;
    }
    // Other control codes, "no key" and codes above 127 are ignored.
}

bool ring_empty() {
    return door_state.ring_head == door_state.ring_tail;
}

}  // namespace

void door_chat() {
    chat_reset_word();
    chat.column = 0;

    door_state.chat_happened = 1;  // ends a page that is ringing
    door_state.want_chat = 0;
    door_state.before_chat_hook();

    door_set_colour(door_state.sysop_colour);
    if (door_state.chat_start_text) door_send_string(door_state.chat_start_text);
    door_state.chat_last_source = 1;

    while (door_state.chat_active) {
        // No minutes are taken while chat runs.
        door_state.minute_mark = porticora::tick_clock().ticks();

        const signed char key = door_get_key(0);

        if (door_state.key_from_local != door_state.chat_last_source) {
            door_set_colour(door_state.key_from_local ? door_state.sysop_colour : door_state.user_colour);
            door_state.chat_last_source = door_state.key_from_local;
        }

        chat_key(key);

        // Nothing typed: sleep until a key, a byte from the caller or the
        // kernel's next timer, instead of spinning. A 0 taken from a ring that
        // still holds keys is no reason to sleep.
        if (key == 0 && door_state.chat_active && ring_empty()) {
            porticora::host().wait(door_kernel_ticks_until_due(), true);
        }
    }

    door_set_colour(door_state.sysop_colour);
    if (door_state.chat_end_text) door_send_string(door_state.chat_end_text);
    door_state.after_chat_hook();
}
