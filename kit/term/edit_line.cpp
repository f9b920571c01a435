// The line editor: a field with a cursor the caller and the sysop move, its
// echo made of backspaces, blanks and the field's own characters only, so
// that ANSI, AVATAR and plain terminals all show it right.
#include <cstring>
#include <string>

#include "kit/platform/services.h"
#include "kit/term/input.h"
#include "kit/term/output.h"

namespace {

constexpr uint8_t kCtrlU = 0x15;
constexpr uint8_t kCtrlW = 0x17;

struct Field {
    char* text;
    int16_t max;
    int16_t length;
    int16_t cursor;
    bool moves;  // the caller's terminal can move the cursor back
};

// The field and the cursor in it, again after the door redrew its prompt.
void put_back(void* field) {
    const auto& f = *static_cast<const Field*>(field);
    std::string out(f.text, static_cast<size_t>(f.length));
    out.append(static_cast<size_t>(f.length - f.cursor), '\b');
    door_send_string(out.c_str());
}

// One echo, sent whole: a redraw that falls due meanwhile waits for its end,
// so it never lands between the field's old and new state.
void send_echo(const std::string& echo) {
    if (echo.empty()) return;
    const uint8_t outer = door_state.redraw_held;
    door_state.redraw_held = 1;
    door_send_string(echo.c_str());
    door_state.redraw_held = outer;
    if (!outer && door_state.redraw_pending) door_redraw_prompt();
}

// The field from the cursor to its end, a blank for each character gone, and
// the cursor back where it is.
std::string tail(const Field& f, int erased) {
    std::string out(f.text + f.cursor, static_cast<size_t>(f.length - f.cursor));
    out.append(static_cast<size_t>(erased), ' ');
    out.append(static_cast<size_t>(f.length - f.cursor + erased), '\b');
    return out;
}

// Takes count characters from the field before the cursor.
std::string erase_before(Field& f, int count) {
    std::memmove(f.text + f.cursor - count, f.text + f.cursor, static_cast<size_t>(f.length - f.cursor + 1));
    f.cursor = static_cast<int16_t>(f.cursor - count);
    f.length = static_cast<int16_t>(f.length - count);
    return std::string(static_cast<size_t>(count), '\b') + tail(f, count);
}

void wait_for_input() {
    uint32_t ticks = door_kernel_ticks_until_due();
    if (door_state.kernel_busy && ticks == 0) ticks = 1;
    porticora::host().wait(ticks, true);
}

// The next key; a key without a character comes back as 0 with its scan code.
uint8_t next_key(uint8_t& scan) {
    for (;;) {
        door_kernel();
        const uint8_t key = door_take_key();
        scan = door_state.last_key_scan;
        if (key != 0 || scan != 0) return key;
        if (door_state.ring_head == door_state.ring_tail) wait_for_input();
    }
}

// What the field does with one key: the echo, or nothing for a key it ignores.
std::string edit(Field& f, uint8_t key, uint8_t scan, uint8_t low, uint8_t high) {
    if (key == 0) {
        if (!f.moves) return {};
        switch (scan) {
            case pc_scan::kLeft:
                if (f.cursor == 0) return {};
                --f.cursor;
                return "\b";
            case pc_scan::kRight:
                if (f.cursor == f.length) return {};
                return std::string(1, f.text[f.cursor++]);
            case pc_scan::kHome: {
                const int moved = f.cursor;
                f.cursor = 0;
                return std::string(static_cast<size_t>(moved), '\b');
            }
            case pc_scan::kEnd: {
                std::string out(f.text + f.cursor, static_cast<size_t>(f.length - f.cursor));
                f.cursor = f.length;
                return out;
            }
            case pc_scan::kDelete:
                if (f.cursor == f.length) return {};
                std::memmove(f.text + f.cursor, f.text + f.cursor + 1, static_cast<size_t>(f.length - f.cursor));
                --f.length;
                return tail(f, 1);
            default:
                return {};
        }
    }
    if (key == ctrl::kBackspace || key == ctrl::kDelete) return f.cursor > 0 ? erase_before(f, 1) : std::string();
    if (key == kCtrlU) {
        std::string out(static_cast<size_t>(f.cursor), '\b');
        out.append(static_cast<size_t>(f.length), ' ');
        out.append(static_cast<size_t>(f.length), '\b');
        f.cursor = f.length = 0;
        f.text[0] = '\0';
        return out;
    }
    if (key == kCtrlW) {
        int start = f.cursor;
        while (start > 0 && f.text[start - 1] == ' ') --start;
        while (start > 0 && f.text[start - 1] != ' ') --start;
        return f.cursor > start ? erase_before(f, f.cursor - start) : std::string();
    }
    if (key < low || key > high || f.length >= f.max) return {};
    std::memmove(f.text + f.cursor + 1, f.text + f.cursor, static_cast<size_t>(f.length - f.cursor + 1));
    f.text[f.cursor] = static_cast<char>(key);
    ++f.length;
    ++f.cursor;
    return std::string(1, static_cast<char>(key)) + tail(f, 0);
}

// The editor's settings in the record, given back as they were at its end
// (a door may edit a field from inside the redraw hook of another).
struct Open {
    uint8_t edit_keys = door_state.edit_keys;
    DoorHook field = door_state.open_field;
    ~Open() {
        door_state.edit_keys = edit_keys;
        door_state.open_field = field;
    }
};

}  // namespace

int16_t door_edit_line(char* buffer, int16_t max, uint8_t low, uint8_t high) {
    door_ensure_started();
    if (max < 0) max = 0;
    const std::string start(buffer, static_cast<size_t>(max) + 1);
    Field f{buffer, max, static_cast<int16_t>(strnlen(buffer, static_cast<size_t>(max))), 0,
            door_state.ansi || door_state.avatar};
    buffer[f.length] = '\0';
    f.cursor = f.length;

    const Open open;
    door_state.open_field = {nullptr, nullptr};
    door_state.edit_keys = f.moves;
    send_echo(std::string(buffer, static_cast<size_t>(f.length)));
    door_state.open_field = {put_back, &f};
    for (;;) {
        uint8_t scan = 0;
        const uint8_t key = next_key(scan);
        if (key == '\r' || key == ctrl::kEsc) {
            door_state.open_field = {nullptr, nullptr};
            send_echo("\n\r");
            if (key == '\r') return f.length;
            std::memcpy(buffer, start.data(), start.size());
            return -1;
        }
        send_echo(edit(f, key, scan, low, high));
    }
}
