// Fuzz target for the question's text form: any bytes parsed once as they
// are and once with a right End line put after them (so the fuzzer reaches
// the fields behind the check value). A form taken must encode again and
// parse back to itself.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "net/poll_form.h"

namespace {

uint32_t crc32(const std::string& s) {
    uint32_t c = 0xFFFFFFFF;
    for (unsigned char b : s) {
        c ^= b;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return ~c;
}

void check(const std::string& text) {
    std::string why;
    const auto form = poll_form_parse(text, &why);
    if (!form) {
        if (why.empty()) std::abort();  // every refusal says why
        return;
    }
    const auto again = poll_form_encode(*form, &why);
    if (!again || poll_form_parse(*again, &why) != form) {
        std::fprintf(stderr, "a form taken does not encode and parse back: %s\n", why.c_str());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    check(text);
    // Sealed: the CRC over the lines as the parser sees them, CR-ended.
    std::string lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) end = text.size();
        lines.append(text, at, end - at);
        lines += '\r';
        at = end;
        if (at < text.size() && text[at] == '\r') ++at;
        if (at < text.size() && text[at] == '\n') ++at;
    }
    // The check covers the form from its first line: seal from there.
    const size_t start = lines.find("Quorix shared poll, form ");
    if (start == std::string::npos) return 0;
    char end[20];
    std::snprintf(end, sizeof end, "End: %08x\r", crc32(lines.substr(start)));
    check(lines + end);
    return 0;
}
