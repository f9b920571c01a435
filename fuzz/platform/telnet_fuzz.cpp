// Fuzz target for the telnet filter: any bytes from a caller, fed whole and
// again in pieces whose sizes the input chooses; both must give the same data
// and answers, data can never grow, and answers are whole three-byte commands.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kit/platform/telnet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using porticora::TelnetFilter;
    if (size == 0) return 0;
    // The first byte: whether the door offered its options, and the piece size.
    const bool offered = data[0] & 0x80;
    const size_t piece = (data[0] & 0x7F) + 1;
    const std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);

    TelnetFilter whole, split;
    if (offered) whole.offer(), split.offer();
    std::string data_whole, reply_whole, data_split, reply_split;
    whole.receive(in, data_whole, reply_whole);
    for (size_t at = 0; at < in.size(); at += piece) split.receive(in.substr(at, piece), data_split, reply_split);

    if (data_whole != data_split || reply_whole != reply_split) std::abort();
    if (data_whole.size() > in.size()) std::abort();
    if (reply_whole.size() % 3 != 0) std::abort();
    for (size_t i = 0; i < reply_whole.size(); i += 3) {
        const auto verb = static_cast<uint8_t>(reply_whole[i + 1]);
        if (static_cast<uint8_t>(reply_whole[i]) != TelnetFilter::kIac || verb < TelnetFilter::kWill) std::abort();
    }
    // Each option is answered at most once per request: never more answers than requests.
    if (reply_whole.size() / 3 > in.size() / 3) std::abort();
    return 0;
}
