// Little-endian fields one after another, as the booth's side files
// (parked changes, quorix.ext) lay them out.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct ByteWriter {
    std::vector<uint8_t> out;
    void bytes(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    }
    void u8(uint8_t v) { out.push_back(v); }
    void u16(uint16_t v) {
        u8(static_cast<uint8_t>(v & 0xFF));
        u8(static_cast<uint8_t>(v >> 8));
    }
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) u8(static_cast<uint8_t>(v >> (8 * i)));
    }
    void i64(int64_t v) {
        const auto u = static_cast<uint64_t>(v);
        for (int i = 0; i < 8; ++i) u8(static_cast<uint8_t>(u >> (8 * i)));
    }
    // A length byte and the text, cut to what a record slot of this size holds.
    void text(const std::string& t, size_t slot) {
        const size_t n = std::min({t.size(), slot - 1, ::strnlen(t.c_str(), t.size())});
        u8(static_cast<uint8_t>(n));
        bytes(t.data(), n);
    }
};
