// Differential fuzz target for the emulator's fast exact scan: the end of a
// run of text found eight bytes at a time against a byte-at-a-time loop, and
// a control sequence's parameters read in one go against the same bytes
// handed over one at a time (as a sequence cut between two feeds is read),
// and the unrolled read of a sequence with room to spare against both.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kit/term/emulator.h"

namespace {

[[noreturn]] void differ(const char* what) {
    std::fprintf(stderr, "fast scan differs from the byte-at-a-time one: %s\n", what);
    std::abort();
}

bool same(const CsiParams& a, const CsiParams& b) {
    return a.count == b.count && a.digits == b.digits && a.value == b.value &&
           std::memcmp(a.values, b.values, a.count) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* const end = data + size;
    for (const uint8_t* p = data; p < end;) {
        // Text: the first byte that is not plain text, or the end.
        const uint8_t* fast = emu_scan::plain_text_end(p, end);
        const uint8_t* slow = p;
        while (slow < end && emu_scan::kPlainText[*slow]) ++slow;
        if (fast != slow) differ("end of the text run");
        if (fast == end) break;
        // Whatever follows read as a control sequence's parameters.
        const uint8_t* q = fast + 1;
        CsiParams whole, bytewise;
        uint8_t final_whole = 0, final_bytewise = 0;
        const emu_scan::CsiStep a = emu_scan::csi_collect(whole, q, end, final_whole);
        const uint8_t* r = fast + 1;
        emu_scan::CsiStep b = emu_scan::CsiStep::More;
        while (r < end && b == emu_scan::CsiStep::More) {
            const uint8_t* one = r;
            b = emu_scan::csi_collect(bytewise, one, r + 1, final_bytewise);
            r = one;
        }
        if (a != b || q != r) differ("where the sequence ends");
        if (!same(whole, bytewise)) differ("parameters");
        if (a == emu_scan::CsiStep::Done && final_whole != final_bytewise) differ("final byte");
        if (whole.count > CsiParams::kMaxParams || whole.digits > CsiParams::kMaxDigits) differ("bounds");
        // The unrolled read of a sequence with room before the end, on the
        // same bytes with room made (the last byte of the input repeated).
        uint8_t room[64 + emu_scan::kCsiWholeRoom];
        const size_t taken = std::min<size_t>(static_cast<size_t>(end - (fast + 1)), 64);
        std::memcpy(room, fast + 1, taken);
        std::memset(room + taken, data[size - 1], sizeof room - taken);
        CsiParams unrolled, reference;
        uint8_t final_unrolled = 0, final_reference = 0;
        const uint8_t* u = room;
        const uint8_t* v = room;
        const emu_scan::CsiStep c = emu_scan::csi_collect_whole(unrolled, u, final_unrolled);
        const emu_scan::CsiStep d = emu_scan::csi_collect(reference, v, room + sizeof room, final_reference);
        if (c != d) differ("unrolled: whether the sequence is dropped");
        if (c == emu_scan::CsiStep::Done && (u != v || !same(unrolled, reference) || final_unrolled != final_reference))
            differ("unrolled: parameters, final byte or end");
        p = q;
    }
    return 0;
}
