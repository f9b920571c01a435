// For the fuzz targets that read a question's text form: the bytes sealed with
// a right End line, so the fuzzer reaches the fields behind the check value.
// The CRC is written apart from the parser's own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace fuzz_form {

inline uint32_t crc32(const std::string& s) {
    uint32_t c = 0xFFFFFFFF;
    for (unsigned char b : s) {
        c ^= b;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return ~c;
}

// text's lines as the parser sees them, CR-ended, then the End line whose CRC
// covers the form from its first line on; nothing when there is no first line.
inline std::optional<std::string> sealed(const std::string& text) {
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
    const size_t start = lines.find("Quorix shared poll, form ");
    if (start == std::string::npos) return std::nullopt;
    char end[20];
    std::snprintf(end, sizeof end, "End: %08x\r", crc32(lines.substr(start)));
    return lines + end;
}

}  // namespace fuzz_form
