// Display files: picks the richest variant the caller's terminal takes, feeds
// it line by line through the local terminal emulator, and pauses every
// screenful with the "Continue? [Y/n/=]" prompt.
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "kit/core/door.h"
#include "kit/platform/files.h"
#include "kit/term/display.h"
#include "kit/term/emulator.h"
#include "kit/term/input.h"
#include "kit/term/output.h"

namespace {

namespace files = porticora::files;

constexpr size_t kLineMax = 255;
constexpr size_t kLineRoom = kLineMax + 1;  // a name and its NUL
constexpr size_t kPieceMost = 16384;
constexpr const char* kExtensions[] = {".AVT", ".ANS", ".ASC"};

// Lines of at most 255 bytes, each up to and including its line feed, read
// from the file in blocks so that a file of any size costs the same memory.
// A line is handed out where it lies in the block, not copied.
class LineSource {
public:
    static constexpr size_t kBlock = 65536;

    explicit LineSource(const std::string& path) : file_(path), block_(std::make_unique<uint8_t[]>(kBlock)) {}
    bool is_open() const { return file_.is_open(); }
    bool at_end() {
        if (end_ - pos_ < kLineMax) refill();
        return pos_ == end_;
    }
    const std::string& refused() const { return file_.refused(); }

    struct Line {
        const uint8_t* bytes;  // valid until the next call
        size_t length;         // 0 at the end
    };

    Line next() {
        if (end_ - pos_ < kLineMax) refill();
        const size_t n = line_length();
        const uint8_t* start = block_.get() + pos_;
        pos_ += n;
        return {start, n};
    }

    // Whole lines that lie together in the block, from the next one on: at
    // least one (when any is left), at most max_lines, and no more bytes than
    // budget once past the first. lines gets their count. Each line is cut
    // where next() would cut it.
    Line next_lines(uint32_t max_lines, size_t budget, uint32_t& lines) {
        lines = 0;
        if (end_ - pos_ < kLineMax) refill();
        const size_t from = pos_;
        while (lines < max_lines && pos_ < end_) {
            const size_t n = line_length();
            if (lines > 0 && pos_ - from + n > budget) break;
            pos_ += n;
            ++lines;
            if (end_ - pos_ < kLineMax && !done_) break;  // the next line may need a refill
        }
        return {block_.get() + from, pos_ - from};
    }

private:
    // The next line's length: up to and including its line feed, at most kLineMax.
    size_t line_length() const {
        const size_t avail = std::min(end_ - pos_, kLineMax);
        const uint8_t* start = block_.get() + pos_;
        const void* lf = std::memchr(start, '\n', avail);
        return lf ? static_cast<size_t>(static_cast<const uint8_t*>(lf) - start) + 1 : avail;
    }

    // Moves what is left to the front and reads until a whole line fits.
    void refill() {
        if (done_) return;
        const size_t left = end_ - pos_;
        std::memmove(block_.get(), block_.get() + pos_, left);
        pos_ = 0;
        end_ = left;
        while (end_ < kLineMax) {
            const size_t got = file_.read(block_.get() + end_, kBlock - end_);
            if (got == 0) {
                done_ = true;  // the end, or a read error: both end the display
                break;
            }
            end_ += got;
        }
    }

    files::Reader file_;
    std::unique_ptr<uint8_t[]> block_;
    size_t pos_ = 0, end_ = 0;
    bool done_ = false;
};

// DOS names: backslashes separate directories, and case does not matter.
// The exact name wins; otherwise the last part is looked up ignoring case.
std::optional<std::string> resolve(const char* dos_name) {
    std::string path(dos_name);
    for (char& c : path)
        if (c == '\\') c = '/';
    if (path.empty()) return std::nullopt;
    const auto slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash == 0 ? 1 : slash);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty()) return std::nullopt;
    auto found = files::find_nocase(dir, base);
    if (!found) return std::nullopt;
    if (slash == std::string::npos) return *found;
    return path.substr(0, slash + 1) + *found;
}

// Shows "Continue? [Y/n/=]" and waits for an answer; false when the caller
// wants the file stopped.
bool prompt(bool& paging) {
    door_send_string("Continue? [Y/n/=]");
    for (;;) {
        const auto key = static_cast<uint8_t>(door_get_key(1));
        switch (key) {
            case '\r':
            case 'Y':
            case 'y':
                break;
            case '=':
                paging = false;
                break;
            case 'N':
            case 'n':
            case 'S':
            case 's':
                return false;
            default:
                continue;  // any other key is ignored without a word
        }
        for (int i = 0; i < 17; ++i) door_send_string("\b \b");
        return true;
    }
}

// Bytes sent between two runs of the kernel, which reads the sysop's hot
// keys: about a quarter of a second of the caller's line, at least a line.
size_t piece_budget() {
    const uint32_t baud = door_state.baud_rate;
    if (baud == 0) return kPieceMost;
    return std::clamp<size_t>(baud / 40, kLineMax + 1, kPieceMost);
}

// Lines go out in pieces: the kernel runs before each, and a piece ends
// before the line that the pause prompt comes before. emu_feed sends a piece
// before it parses it, but for what the parse decides.
int show(LineSource& src) {
    emu_reset();
    uint32_t counter = 1;
    bool paging = door_state.exitinfo_read ? (door_state.user_attribute & kAttrPausing) != 0 : true;
    const size_t budget = piece_budget();
    for (;;) {
        door_kernel();
        if (src.at_end()) break;
        if (paging && counter + 1 >= door_state.screen_length) {
            if (!prompt(paging)) return 1;
            counter = 0;
        }
        // Lines before the one the next prompt comes before.
        uint32_t room = UINT32_MAX;
        if (paging) room = door_state.screen_length > counter + 1 ? door_state.screen_length - counter - 1 : 1;
        uint32_t lines = 0;
        const LineSource::Line piece = src.next_lines(room, budget, lines);
        counter += lines;
        // Every byte: a NUL may be a parameter (AVATAR colour 0 is black on black).
        emu_feed(piece.bytes, piece.length);
    }
    return 1;
}

// A display file that is a FIFO, a device or a link counts as missing; the
// sysop learns why from the log.
int refused(const LineSource& src) {
    if (!src.refused().empty()) door_log("display file refused: %s", src.refused().c_str());
    return 0;
}

}  // namespace

int door_show_file(const char* name) {
    door_ensure_started();
    if (name == nullptr) return 0;
    const size_t len = std::strlen(name);

    if (std::strchr(name, '.') != nullptr) {
        if (len >= kLineRoom) return 0;
        auto path = resolve(name);
        if (!path) return 0;
        LineSource src(*path);
        if (!src.is_open()) return refused(src);
        return show(src);
    }

    if (len + 4 >= kLineRoom) return 0;  // the name and an extension must fit
    int first = door_state.avatar ? 0 : door_state.ansi ? 1 : 2;
    for (int i = first; i < 3; ++i) {
        const std::string with_ext = std::string(name) + kExtensions[i];
        auto path = resolve(with_ext.c_str());
        if (!path) continue;
        LineSource src(*path);
        if (!src.is_open()) {
            refused(src);
            continue;
        }
        return show(src);
    }
    return 0;
}
