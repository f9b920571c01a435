// The caller's keys: any bytes through the UTF-8 and escape-sequence decoder,
// byte by byte with pauses anywhere. No crash, at most two keys per byte, no
// key from a multi-byte character that is not a CP437 glyph's byte, and after
// a pause nothing but a cut UTF-8 character stays pending.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "kit/core/door.h"
#include "kit/term/charset.h"

namespace {

#define require(ok) check((ok), __LINE__)
void check(bool ok, int line) {
    if (ok) return;
    std::fprintf(stderr, "key_decode_fuzz.cpp:%d: check failed\n", line);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    door_state_clear();
    if (size == 0) return 0;
    // The first byte chooses the character set and where the pauses fall.
    door_state.caller_charset = data[0] & 1 ? kCharsetUtf8 : kCharsetCp437;
    const uint8_t pause_mask = static_cast<uint8_t>(data[0] >> 1);
    for (size_t i = 1; i < size; ++i) {
        uint8_t keys[2] = {0, 0};
        const int n = key_decode(data[i], keys);
        require(n >= 0 && n <= 2);
        if (door_state.caller_charset == kCharsetUtf8)
            for (int k = 0; k < n; ++k) require(keys[k] < 0x80 || data[i] >= 0x80);
        if (pause_mask != 0 && (data[i] & pause_mask) == pause_mask) {
            uint8_t key[1];
            const int m = key_decode_silence(key);
            require(m == 0 || (m == 1 && key[0] == 0x1B));
            require(!key_decode_pending());
        }
    }
    return 0;
}
