// Fuzz target for the sysop console's wire decoder: any bytes from a watcher's
// connection, fed whole and again in pieces whose sizes the input chooses, as
// the door reads them. Both give the same messages; each message, encoded
// again, is exactly the bytes it came from; nothing is invented or lost.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "kit/platform/sysop_console.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace wire = porticora::sysop_wire;
    if (size == 0) return 0;
    const size_t piece = (data[0] & 0x7F) + 1;
    const auto* in = reinterpret_cast<const char*>(data + 1);
    const size_t n = size - 1;

    wire::Decoder whole, split;
    std::string whole_bytes, split_bytes;
    whole.feed(in, n);
    while (auto m = whole.next()) {
        if (m->payload.size() > wire::kMaxPayload) std::abort();
        whole_bytes += wire::encode(m->type, m->payload);
    }
    for (size_t at = 0; at < n; at += piece) {
        split.feed(in + at, std::min(piece, n - at));
        while (auto m = split.next()) split_bytes += wire::encode(m->type, m->payload);
    }
    if (whole_bytes != split_bytes) std::abort();
    // The messages are a prefix of the input, and what is left is less than one message.
    if (std::string(in, whole_bytes.size()) != whole_bytes) std::abort();
    const size_t left = n - whole_bytes.size();
    if (left >= 3) {
        const auto* p = data + 1 + whole_bytes.size();
        if (left >= 3 + static_cast<size_t>(p[1] | (p[2] << 8))) std::abort();
    }
    return 0;
}
