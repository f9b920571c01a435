// A sysop's end of the console socket for tests: what its terminal would
// show (the subset of ANSI the console sends, read back into cells), its
// role, and its keys.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kit/platform/cp437.h"
#include "kit/platform/sysop_console.h"
#include "kit/platform/text_console.h"

namespace porticora::sysop_test {

// Plays a sysop's side of the console's Unix socket for tests. connect_unix returns a connected
// descriptor, or -1 when the connect fails; a path longer than sun_path is cut short.
// Watcher::read drains whatever has arrived without blocking and hands it to sysop_wire::Decoder.
// Screen messages go to TerminalModel, which replays their ANSI into an 80x25 grid of glyphs and
// attributes. Role messages set the role. watch_for repeats read and poll until the grid shows a
// text, so a test can compare the grid with the local TextConsole through differences.
inline int connect_unix(const std::string& path) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// What a watcher's terminal shows: the subset of ANSI the console sends
// (cursor position, SGR 0/30-37/90-97/40-47/5, UTF-8 glyphs, BEL).
struct TerminalModel {
    // One screen cell: a Unicode code point and a PC attribute byte. It starts as a space in 0x07,
    // light grey on black, and the defaulted == compares both.
    struct Glyph {
        char32_t ch = ' ';
        uint8_t attr = 0x07;
        bool operator==(const Glyph&) const = default;
    };
    // Row-major: the cell for column x, row y is at (y-1)*80 + (x-1), with both counted from 1.
    std::array<Glyph, 80 * 25> cells{};
    int x = 1, y = 1;
    uint8_t attr = 0x07;
    int bells = 0;
    int role = -1;
    // Holds an escape or UTF-8 sequence whose end has not arrived yet, so that it is finished by
    // the next feed.
    std::string pending;

    // Swaps bits 0 and 2, because ANSI orders colours red, green, blue while PC attributes order
    // them blue, green, red: ANSI 1 (red) gives 4, ANSI 4 (blue) gives 1, ANSI 3 gives 6.
    static uint8_t pc_colour(int ansi) {
        return static_cast<uint8_t>((ansi & 2) | ((ansi & 1) << 2) | ((ansi & 4) >> 2));
    }

    void sgr(const std::string& params) {
        size_t at = 0;
        // The <= runs one more time after the last ';', so an empty list still yields one 0 and
        // ESC[m resets. For example, "0;5;91" gives 0x07, then 0x87, then 0x8C.
        while (at <= params.size()) {
            const size_t end = std::min(params.find(';', at), params.size());
            const int n = std::atoi(params.substr(at, end - at).c_str());
            if (n == 0) attr = 0x07;
            if (n == 5) attr |= 0x80;
            if (n >= 30 && n <= 37) attr = static_cast<uint8_t>((attr & 0xF0) | pc_colour(n - 30));
            if (n >= 90 && n <= 97) attr = static_cast<uint8_t>((attr & 0xF0) | 8 | pc_colour(n - 90));
            // Background codes keep the blink bit and the foreground (mask 0x8F). Foreground codes
            // keep the high nibble, and only 90-97 set the bright bit 8.
            if (n >= 40 && n <= 47) attr = static_cast<uint8_t>((attr & 0x8F) | (pc_colour(n - 40) << 4));
            at = end + 1;
        }
    }

    void feed(const std::string& bytes) {
        pending += bytes;
        size_t i = 0;
        while (i < pending.size()) {
            const auto b = static_cast<uint8_t>(pending[i]);
            if (b == 0x1B) {
                // Only H and m finals are expected, so the first of them after ESC ends the
                // sequence, and its parameters start after "ESC[". With neither present yet, the
                // escape waits in pending.
                const size_t fin = pending.find_first_of("Hm", i);
                if (fin == std::string::npos) break;
                const std::string params = pending.substr(i + 2, fin - i - 2);
                if (pending[fin] == 'H') {
                    // "5;12" puts the cursor on row 5, column 12.
                    y = std::atoi(params.c_str());
                    x = std::atoi(params.substr(params.find(';') + 1).c_str());
                } else {
                    sgr(params);
                }
                i = fin + 1;
            } else if (b == 0x07) {
                ++bells;
                ++i;
            } else {
                // The lead byte gives the length, and the mask 0x7F>>len keeps its payload bits.
                // For C3 A9: 0xC3 & 0x1F = 3, then (3<<6)|0x29 = 0xE9.
                const int len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
                if (i + len > pending.size()) break;
                char32_t cp = len == 1 ? b : b & (0x7F >> len);
                for (int k = 1; k < len; ++k) cp = (cp << 6) | (pending[i + k] & 0x3F);
                // A glyph outside the grid is dropped, but the cursor still moves. Nothing wraps
                // at column 80.
                if (x >= 1 && x <= 80 && y >= 1 && y <= 25) cells[(y - 1) * 80 + (x - 1)] = {cp, attr};
                ++x;
                i += len;
            }
        }
        pending.erase(0, i);
    }

    // Row y as text; glyphs outside ASCII show as '?'.
    std::string row_text(int row) const {
        std::string out;
        for (int col = 1; col <= 80; ++col) {
            const char32_t c = cells[(row - 1) * 80 + (col - 1)].ch;
            // Trailing spaces are trimmed below, so a match in shows must lie within one row.
            out += c < 0x80 ? static_cast<char>(c) : '?';
        }
        while (!out.empty() && out.back() == ' ') out.pop_back();
        return out;
    }
    bool shows(const std::string& text) const {
        for (int row = 1; row <= 25; ++row)
            if (row_text(row).find(text) != std::string::npos) return true;
        return false;
    }

    // Differences from the local screen, as text, empty when none.
    std::string differences(const TextConsole& screen) const {
        std::string out;
        for (int row = 1; row <= 25; ++row)
            for (int col = 1; col <= 80; ++col) {
                const Cell c = screen.cell(col, row);
                const Glyph want{cp437_to_unicode(c.ch), c.attr};
                // Each cell must match both the CP437 glyph turned into Unicode and the attribute.
                // The list stops once it passes 200 characters.
                if (!(cells[(row - 1) * 80 + (col - 1)] == want)) {
                    out += "cell " + std::to_string(col) + "," + std::to_string(row) + " ";
                    if (out.size() > 200) return out;
                }
            }
        const TextInfo t = screen.gettextinfo();
        // TextInfo's cursor is relative to the window, so winleft + curx - 1 turns it into a
        // screen column.
        if (x != t.winleft + t.curx - 1 || y != t.wintop + t.cury - 1) out += "cursor";
        return out;
    }
};

// One sysop's end of the socket, read without blocking.
struct Watcher {
    int fd = -1;
    sysop_wire::Decoder messages;
    TerminalModel term;

    explicit Watcher(const std::string& path) : fd(connect_unix(path)) {}
    ~Watcher() { hang_up(); }
    void hang_up() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    void send(const std::string& bytes) const {
        // A short write aborts the whole test process instead of being retried.
        if (::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) std::abort();
    }
    void key(uint16_t code) const { send(sysop_wire::encode_key(code)); }
    // Takes in everything that has arrived; false when the door closed.
    bool read() {
        char buf[65536];
        for (;;) {
            // Loops until recv fails: with MSG_DONTWAIT that is the normal end once nothing more
            // is queued, and any error is reported as true. Only 0 means the peer has closed.
            const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n == 0) return false;
            if (n < 0) return true;
            messages.feed(buf, static_cast<size_t>(n));
            while (auto m = messages.next()) {
                if (m->type == sysop_wire::kScreen) term.feed(m->payload);
                // A role message is used only when its payload is exactly one byte.
                if (m->type == sysop_wire::kRole && m->payload.size() == 1) term.role = m->payload[0];
            }
        }
    }
    // Reads until the screen shows text; false when the door closed or the time ran out.
    bool watch_for(const std::string& text, int timeout_ms = 30000) {
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            // Reads before waiting, so text that has already arrived is found without a poll. The
            // poll's result is ignored, because the next read handles both data and timeout.
            if (!read()) return false;
            if (term.shows(text)) return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return false;
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(left));
        }
    }
};

}  // namespace porticora::sysop_test
