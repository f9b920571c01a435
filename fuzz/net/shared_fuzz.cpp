// Fuzz target for the shared questions' section of quorix.ext: any bytes are
// refused with a reason or taken whole, and what is taken encodes back to the
// same bytes (nothing is lost or changed between two passes).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "booth/shared_polls.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string why;
    const auto st = shared_decode(std::span(data, size), &why);
    if (!st) {
        if (why.empty()) std::abort();
        return 0;
    }
    const auto bytes = shared_encode(*st);
    if (bytes.size() != size || !std::equal(bytes.begin(), bytes.end(), data)) {
        std::fprintf(stderr, "a section taken does not encode back to its bytes\n");
        std::abort();
    }
    return 0;
}
