// Fuzz target for inbound packets: any bytes read as a packet; every message
// taken must be within its bounds, and its text goes on through the echomail
// splitter and the question's form parser.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "net/packet.h"
#include "net/poll_form.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const FtnPacketRead r = ftn_packet_read(std::span<const uint8_t>(data, size));
    if (r.messages.size() > kFtnMaxMessages || r.header.password.size() > 8) std::abort();
    for (const FtnMessageIn& m : r.messages) {
        if (m.text.size() > kFtnMaxText || m.to_name.size() > 35 || m.from_name.size() > 35 || m.subject.size() > 71 ||
            m.date.size() > 19) {
            std::fprintf(stderr, "a message field past its bound\n");
            std::abort();
        }
        (void)ftn_echo_text_split(m.text);
        std::string why;
        (void)poll_form_parse(m.text, &why);
    }
    return 0;
}
