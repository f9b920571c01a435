// Fuzz target for stored messages (*.MSG): any bytes read as one; the text
// taken is bounded and goes on through the echomail splitter and the
// question's form parser.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/packet.h"
#include "net/poll_form.h"
#include "net/stored_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string why;
    const auto m = ftn_stored_read(std::span<const uint8_t>(data, size), &why);
    if (!m) return 0;
    if (m->text.size() > kFtnStoredMaxText || m->from_name.size() > 36 || m->subject.size() > 72) std::abort();
    const FtnEchoText t = ftn_echo_text_split(m->text);
    (void)t.kludge("MSGID");
    (void)poll_form_parse(m->text, &why);
    return 0;
}
