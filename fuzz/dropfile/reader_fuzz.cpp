// One drop-file reader taken through any bytes (the reader is chosen when the
// target is built: DROPFILE_FUZZ_KIND). Besides no crash, no read or write
// outside a field and no hang, it checks what a sysop relies on: every text
// field stays terminated, a call that changed nothing rewrites the file byte
// for byte, a rewrite with changes and one from the record alone read back as
// complete files, and EXITINFO.BBS keeps its unmapped bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kit/dropfile/formats.h"
#include "kit/platform/services.h"
#include "tests/support/quiet_services.h"

namespace {

using namespace porticora;
using namespace porticora::dropfile;

using quiet::Ended;

// Which check failed is printed before the abort, for the crash report.
#define require(ok) check((ok), __LINE__)
void check(bool ok, int line) {
    if (ok) return;
    std::fprintf(stderr, "reader_fuzz.cpp:%d: check failed\n", line);
    std::abort();
}

template <size_t N>
void terminated(const char (&field)[N]) {
    require(std::memchr(field, '\0', N) != nullptr);
}

void check_terminated() {
    auto& s = door_state;
    terminated(s.bbs_name), terminated(s.sysop_name), terminated(s.last_caller), terminated(s.user_name);
    terminated(s.user_alias), terminated(s.user_location), terminated(s.user_password);
    terminated(s.user_data_phone), terminated(s.user_home_phone), terminated(s.user_last_time);
    terminated(s.user_last_date), terminated(s.user_first_call), terminated(s.user_birth_date);
    terminated(s.user_sub_date), terminated(s.user_call_sign), terminated(s.event_start_time);
    terminated(s.log_start_date), terminated(s.event_last_run), terminated(s.login_time), terminated(s.login_date);
    terminated(s.carry_text5), terminated(s.carry_text15), terminated(s.ext_text80);
    for (auto& line : s.carry_line) terminated(line);
    for (auto& t : s.ext_text8) terminated(t);
    for (auto& t : s.ext_text40) terminated(t);
}

#ifdef DROPFILE_FUZZ_EXITINFO
void fuzz(std::span<const uint8_t> in) {
    if (!exitinfo_load(in)) {
        require(in.size() < kExitinfoRecord);
        return;
    }
    check_terminated();
    const std::vector<uint8_t> out = exitinfo_store();
    const bool ext = in.size() >= kExitinfoRecord + kExitinfoExtension;
    require(out.size() == (ext ? kExitinfoRecord + kExitinfoExtension : kExitinfoRecord));
    // Bytes no field covers come back as read.
    struct Range {
        size_t from, to;
    } kept[] = {{0, 2}, {42, 170}, {393, 399}, {476 + 623, 476 + 706}, {476 + 917, 476 + 1017}};
    for (const Range& r : kept) {
        for (size_t i = r.from; i < r.to && i < out.size(); ++i) require(out[i] == in[i]);
    }
    // Storing is stable: what was written reads back to the same bytes.
    door_state_clear();
    require(exitinfo_load(out));
    require(exitinfo_store() == out);
}
#else
void fuzz(std::span<const uint8_t> in) {
    const TextRead read = read_text(DROPFILE_FUZZ_KIND, in);
    check_terminated();
    if (!read.ok() || !read.format->rewritten) return;

    const DoorState as_read = door_state;
    const AsRead record{in, &read, &as_read};
    const std::vector<uint8_t> same = render_text(*read.format, &record);
    require(std::equal(same.begin(), same.end(), in.begin(), in.end()));

    door_state.minutes_left = static_cast<int16_t>(door_state.minutes_left - 7);
    door_state.user_security = 0;
    door_state.sn_flag = !door_state.sn_flag;
    door_state.ansi = !door_state.ansi;
    const std::vector<uint8_t> changed = render_text(*read.format, &record);
    const std::vector<uint8_t> whole = render_text(*read.format, nullptr);
    door_state_clear();
    require(read_text(DROPFILE_FUZZ_KIND, changed).ok());
    check_terminated();
    // Written from the record alone, a kept line goes back as stored: one cut
    // short by the line limit or by a NUL has no line end of its own and joins
    // the next, as it did in the file. Every other file reads back whole.
    bool whole_lines = true;
    for (const Piece& p : read.pieces) {
        whole_lines = whole_lines && p.eol != 0 && std::memchr(in.data() + p.begin, 0, p.end - p.begin) == nullptr;
    }
    door_state_clear();
    const bool whole_complete = read_text(DROPFILE_FUZZ_KIND, whole).complete;
    require(whole_complete || !whole_lines);
    check_terminated();
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static quiet::QuietHost host;
    host.sockets_every = 3;
    services().host = &host;
    door_state_clear();
    try {
        fuzz({data, size});
    } catch (const Ended&) {
        std::abort();  // no reader ends the program by itself
    }
    return 0;
}
