// Finding the drop file at start-up (the argument, then the fixed search order,
// then EXITINFO.BBS), the two start-up failures, and writing back at exit.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "kit/core/door.h"
#include "kit/dropfile/dropfile.h"
#include "kit/dropfile/formats.h"
#include "kit/platform/files.h"
#include "kit/platform/services.h"

namespace porticora::dropfile {
namespace {

// Far beyond any real drop file; a larger one is not a drop file.
constexpr size_t kMaxDropFile = 1u << 20;

// The text file as it was read, so that the rewrite at exit changes only the
// lines the call changed and keeps every other byte, lines behind the last one
// read included.
struct AsReadRecord {
    bool valid = false;
    std::string path;
    const TextFormat* format = nullptr;
    files::Bytes raw;
    TextRead read;
    DoorState values{};
};

AsReadRecord& as_read_record() {
    static AsReadRecord record;
    return record;
}

// A path as the sysop should see it in a report: whole, from the root.
std::string shown_path(const std::string& path) {
    std::string full = files::resolve(path);
    if (full.empty() || full.front() != '/') full = files::resolve(".") + "/" + full;
    full = std::filesystem::path(full).lexically_normal().string();
    if (full.size() > 1 && full.back() == '/') full.pop_back();
    return full;
}

// What a line holds, as the sysop can read it in a report: in quotes, bytes
// that are no printable ASCII as \xNN, a long line cut.
std::string shown_text(std::string_view text) {
    constexpr size_t kShown = 40;
    std::string out = "\"";
    for (size_t i = 0; i < text.size() && i < kShown; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out.push_back(static_cast<char>(c));
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    out += "\"";
    if (text.size() > kShown) out += " (cut)";
    return out;
}

uint16_t dorinfo_node(std::string_view name) {
    if (name.size() < 8) return 1;
    const char n = name[7];
    if (n >= '1' && n <= '9') return static_cast<uint16_t>(n - '0');
    if (n >= 'A' && n <= 'F') return static_cast<uint16_t>(n - 'A' + 10);
    if (n >= 'a' && n <= 'f') return static_cast<uint16_t>(n - 'a' + 10);
    return 1;
}

bool equal_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

// The format a file name stands for, when it is one the kit reads.
std::optional<TextKind> kind_of_name(std::string_view name) {
    if (name.size() == 12 && equal_nocase(name.substr(0, 7), "DORINFO") && equal_nocase(name.substr(8), ".DEF")) {
        const char n = name[7];
        if ((n >= '1' && n <= '9') || (n >= 'A' && n <= 'F') || (n >= 'a' && n <= 'f')) return TextKind::dorinfo;
        return std::nullopt;
    }
    if (equal_nocase(name, "CHAIN.TXT")) return TextKind::chain;
    if (equal_nocase(name, "SFDOORS.DAT")) return TextKind::sfdoors;
    if (equal_nocase(name, "DOOR.SYS")) return TextKind::doorsys;
    if (equal_nocase(name, "CALLINFO.BBS")) return TextKind::callinfo;
    if (equal_nocase(name, "DOOR32.SYS")) return TextKind::door32;
    return std::nullopt;
}

struct Target {
    std::string dir;
    std::string file;  // the drop file the argument named, or empty
    TextKind kind = TextKind::dorinfo;
};
Target directory(std::string dir) {
    return {std::move(dir), std::string(), TextKind::dorinfo};
}

// The argument names the directory, or (as BBSes pass it) the drop file itself.
Target resolve(std::string arg) {
    if (arg.empty()) return directory("./");
    if (arg.back() == '\\') arg.back() = '/';
    if (arg.back() == '/' || files::is_directory(arg)) return directory(arg);
    const size_t slash = arg.find_last_of("/\\");
    std::string dir = slash == std::string::npos ? "./" : arg.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? arg : arg.substr(slash + 1);
    if (auto kind = kind_of_name(base)) {
        if (base.size() == 12 && kind == TextKind::dorinfo && base[7] >= '1' && base[7] <= '9') {
            door_state.dorinfo_number = static_cast<uint8_t>(base[7] - '0');
        }
        return {dir, base, *kind};
    }
    // Some other file: its directory is searched.
    if (files::read_all(arg, 0, files::Links::Follow)) return directory(dir);
    return directory(arg);
}

void read_exitinfo(const std::string& dir) {
    door_state.exitinfo_read = 0;
    door_state.exitinfo_ext_read = 0;
    auto found = files::find_nocase(dir, "exitinfo.bbs");
    if (!found) return;
    std::string refused;
    auto bytes = files::read_all(join_drop_path(dir.c_str(), found->c_str()), kExitinfoRecord + kExitinfoExtension,
                                 files::Links::Refuse, &refused);
    if (!refused.empty()) door_log("drop file refused: %s", refused.c_str());  // read as missing
    if (!bytes) return;
    // A line handed over by DOOR32.SYS keeps its rate (the record's is a modem's).
    const bool door32 = door_state.drop_file_type == kDropDoor32;
    const uint16_t rate = door_state.baud_rate;
    if (exitinfo_load(*bytes) && door32) door_state.baud_rate = rate;
}

const TextFormat* written_format(uint8_t type) {
    switch (type) {
        case kDropChain:
            return &kChainFormat;
        case kDropSfdoors:
            return &kSfdoorsFormat;
        case kDropDoorSysLong:
            return &kDoorSysLongFormat;
        case kDropDoorSysShort:
            return &kDoorSysShortFormat;
        default:
            return nullptr;
    }
}

}  // namespace
}  // namespace porticora::dropfile

using namespace porticora;
using namespace porticora::dropfile;

void read_drop_file() {
    AsReadRecord& record = as_read_record();
    record.valid = false;
    record.raw.clear();
    door_state.exitinfo_read = 0;
    door_state.exitinfo_ext_read = 0;
    if (door_state.disable_options & kDisableDropFile) {
        door_state.drop_file_type = kDropNone;
        if (door_state.node_number == 0) door_state.node_number = 1;  // as after a file that names none
        return;
    }
    // Today's BBSes name their file in the environment; it comes before any search.
    if (auto named = host().env("BBSDEV_DRP"); named && !named->empty()) {
        std::string refused;
        auto bytes = files::read_all(*named, kMaxDropFile + 1, files::Links::Refuse, &refused);
        if (!bytes)
            door_startup_failure("Door caller information file missing.",
                                 refused.empty() ? "BBSDEV_DRP=" + *named + ": " + std::strerror(errno) : refused);
        const size_t slash = named->find_last_of('/');
        set_text(door_state.drop_file_name, slash == std::string::npos ? *named : named->substr(slash + 1));
        set_text(door_state.resolved_dir, slash == std::string::npos ? std::string("./") : named->substr(0, slash + 1));
        if (bytes->size() > kMaxDropFile || !bbsdev_load(*bytes, host().utc_seconds()))
            door_startup_failure("Invalid door caller information file",
                                 *named + ": not a BBSDEV.DRP the door can read (version 1, 19 lines of UTF-8)");
        if (door_state.no_local_display) host().local_view_off();
        return;
    }
    if (door_state.drop_file_arg_too_long) {
        door_startup_failure("Door caller information file missing.", std::string("drop file directory \"") +
                                                                          door_state.drop_file_arg_too_long +
                                                                          "\" is longer than 59 characters");
    }
    const Target target = resolve(std::string(text_of(door_state.drop_file_dir)));
    set_text(door_state.resolved_dir, target.dir);
    const std::string dir(text_of(door_state.resolved_dir));
    if (door_state.dorinfo_number < 1 || door_state.dorinfo_number > 9) door_state.dorinfo_number = 1;

    struct Candidate {
        std::string name;
        TextKind kind;
    };
    char dorinfo[16];
    std::snprintf(dorinfo, sizeof dorinfo, "DORINFO%d.DEF", door_state.dorinfo_number);
    const Candidate order[] = {
        {target.file, target.kind},         {dorinfo, TextKind::dorinfo},    {"chain.txt", TextKind::chain},
        {"sfdoors.dat", TextKind::sfdoors}, {"door.sys", TextKind::doorsys}, {"callinfo.bbs", TextKind::callinfo},
        {"door32.sys", TextKind::door32},
    };
    for (const Candidate& c : order) {
        if (c.name.empty()) continue;
        auto found = files::find_nocase(dir, c.name);
        if (!found) continue;
        const std::string path = join_drop_path(dir.c_str(), found->c_str());
        std::string refused;
        auto bytes = files::read_all(path, kMaxDropFile + 1, files::Links::Refuse, &refused);
        // A FIFO, a device or a link where the BBS leaves its file is not the
        // BBS's doing: say so rather than hang on it or read what it points to.
        if (!bytes && !refused.empty() && !files::is_directory(path))
            door_startup_failure("Invalid door caller information file", refused);
        if (!bytes) continue;  // did not open (a directory of that name, no permission)
        set_text(door_state.drop_file_name, *found);
        if (bytes->size() > kMaxDropFile)
            door_startup_failure("Invalid door caller information file",
                                 shown_path(path) + ": larger than any drop file (over 1 MiB)");
        TextRead read = read_text(c.kind, *bytes);
        if (read.bad_line != 0)
            door_startup_failure("Invalid door caller information file",
                                 shown_path(path) + ": line " + std::to_string(read.bad_line) + " should hold " +
                                     read.bad_what + " but holds " + shown_text(read.bad_text));
        if (!read.complete)
            door_startup_failure("Invalid door caller information file",
                                 shown_path(path) + ": too short, it ends before the last line its format needs");
        // DORINFOn.DEF says its node in its name (1 to 9, or A to F for 10 to 15).
        if (c.kind == TextKind::dorinfo) door_state.node_number = dorinfo_node(*found);
        // One that names none is taken as node 1, the BBS's first line, which
        // is what the status line has always shown (unless the door said).
        if (door_state.node_number == 0) door_state.node_number = 1;
        record.path = path;
        record.format = read.format;
        record.raw = std::move(*bytes);
        record.read = std::move(read);
        record.values = door_state;
        record.valid = true;
        read_exitinfo(dir);
        return;
    }
    const std::string shown = shown_path(dir);
    if (!files::is_directory(dir))
        door_startup_failure("Door caller information file missing.", shown + ": no such directory");
    std::string looked;
    for (const Candidate& c : order) {
        if (c.name.empty()) continue;
        std::string upper = c.name;
        for (char& ch : upper)
            if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
        if (looked.find(upper) != std::string::npos) continue;
        looked += (looked.empty() ? "" : ", ") + upper;
    }
    door_startup_failure("Door caller information file missing.",
                         shown + ": no drop file found (looked for " + looked + ", in any case)");
}

void write_drop_file() {
    const std::string dir(text_of(door_state.resolved_dir));
    if (door_state.exitinfo_read) {
        // Patched in place: the BBS may hold it open, and it is never created.
        if (auto found = files::find_nocase(dir, "exitinfo.bbs")) {
            (void)files::patch(join_drop_path(dir.c_str(), found->c_str()), 0, exitinfo_store());
        }
    }
    const TextFormat* format = written_format(door_state.drop_file_type);
    if (!format) return;
    std::string name(text_of(door_state.drop_file_name));
    if (name.empty()) name = format->name;
    const std::string path = join_drop_path(dir.c_str(), name.c_str());
    const AsReadRecord& record = as_read_record();
    const bool same_file = record.valid && record.path == path && record.format == format;
    const AsRead as_read{record.raw, &record.read, &record.values};
    // A local call the sysop put on a line goes back to the BBS as the local
    // call it made.
    const uint16_t rate = door_state.baud_rate;
    if (door_state.line_named_over_local) door_state.baud_rate = 0;
    // Written beside and renamed over: a crash or a full disk leaves the old
    // file or the new one. A file that cannot be replaced stays as it was.
    (void)files::replace(path, render_text(*format, same_file ? &as_read : nullptr));
    door_state.baud_rate = rate;
}
