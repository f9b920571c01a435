// FTS-0001 stored messages (N.msg in a *.MSG area, as a tosser writes them):
// the 190-byte header and the text, read from outside bytes, bounded.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct FtnStoredMessage {
    std::string from_name, to_name, subject, date;
    uint16_t times_read = 0, dest_node = 0, orig_node = 0, cost = 0, orig_net = 0, dest_net = 0;
    uint16_t reply_to = 0, attribute = 0, next_reply = 0;
    std::string text;  // up to its NUL (or the end of the file)
};

inline constexpr size_t kFtnStoredHeader = 190;
inline constexpr size_t kFtnStoredMaxText = 256 * 1024;

// Nothing with *why when the bytes are shorter than the header or the text is
// longer than kFtnStoredMaxText. A field without its NUL is cut at its width.
std::optional<FtnStoredMessage> ftn_stored_read(std::span<const uint8_t> bytes, std::string* why = nullptr);

// The messages of a *.MSG area directory: their numbers (from names "N.msg",
// any case, N decimal without leading zeros, at most nine digits) above
// `after`, ascending.
std::vector<uint32_t> ftn_stored_numbers(const std::string& dir, uint32_t after = 0);
