// FTN addresses (ZONE:NET/NODE[.POINT]): parsed strictly, formatted back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct FtnAddress {
    uint16_t zone = 0, net = 0, node = 0, point = 0;
    bool operator==(const FtnAddress&) const = default;
};

// "1:2/3" or "1:2/3.4"; each part decimal digits only (at most five, at most
// 65535), zone and net not 0. Anything else, a domain ("@fidonet") included,
// is nothing.
std::optional<FtnAddress> ftn_address_parse(std::string_view text);

// "1:2/3", with ".4" only when the point is not 0.
std::string ftn_address_format(const FtnAddress& a);
