// FTN type-2+ packets (FTS-0001 packed messages under an FSC-0039/FSC-0048
// header) holding echomail, and the echomail text inside them (FTS-0004):
// built byte for byte, written into a spool directory by a temporary name
// and a rename, and read back bounded.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/address.h"

// A moment as the packet and message headers carry it (UTC; month 1-12).
struct FtnTime {
    int year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// One echomail message to originate: the writer adds AREA, MSGID, CHRS, the
// tear line, the origin line, SEEN-BY and PATH around the body.
struct FtnEchoOut {
    std::string from_name, to_name = "All", subject;
    uint32_t msgid_serial = 0;  // with the packet's origin: the MSGID
    std::string body;           // lines ended by CR (LF is taken as CR)
    std::string origin_text;    // the origin line's text before the address
};

struct FtnPacketOut {
    FtnAddress orig, dest;
    FtnTime time;
    std::string password;  // at most 8 characters; empty for none
    std::string area;      // echo tag, e.g. QUORIX
    // Nodes in SEEN-BY besides the origin and the destination (the other
    // links the originating node sends the same messages to).
    std::vector<FtnAddress> seen_by_extra;
    std::vector<FtnEchoOut> messages;
};

// Longest texts the packed form allows (with the NUL): 36, 36, 72. Longer
// names and subjects are cut; the body is bounded by kFtnMaxText.
inline constexpr size_t kFtnMaxText = 64 * 1024;
inline constexpr size_t kFtnMaxMessages = 4096;

// The packet's bytes, or nothing with *why: a password over 8 characters, an
// empty or unsafe area tag, a body over kFtnMaxText or holding a NUL, too
// many messages.
std::optional<std::vector<uint8_t>> ftn_packet_build(const FtnPacketOut& p, std::string* why = nullptr);

// Puts bytes into dir as "%08x.pkt" (the first free name from `first`
// upwards), written whole under a temporary name and then linked into place
// so that a tosser never sees a part of it and no packet already there is
// replaced. The path, or nothing when it could not be written.
std::optional<std::string> ftn_packet_write(const std::string& dir, const std::vector<uint8_t>& bytes, uint32_t first);

// MSGID serial for a message that must be recognised as the same when sent
// again (the tosser's duplicate check keys on it) and as new otherwise:
// FNV-1a over the three parts.
uint32_t ftn_msgid_serial(std::string_view origin, std::string_view key, uint64_t sequence);

// What a reader takes from a packet.
struct FtnPacketIn {
    FtnAddress orig, dest;
    std::string password;
    bool type2plus = false;
};

struct FtnMessageIn {
    uint16_t orig_node = 0, dest_node = 0, orig_net = 0, dest_net = 0, attribute = 0;
    std::string date, to_name, from_name, subject, text;
};

struct FtnPacketRead {
    bool ok = false;
    std::string why;  // when not ok: what was wrong, and where
    FtnPacketIn header;
    std::vector<FtnMessageIn> messages;  // those before the damage, when not ok
};

// A whole packet from outside: never trusted; every field bounded; at most
// kFtnMaxMessages messages of at most kFtnMaxText text each.
FtnPacketRead ftn_packet_read(std::span<const uint8_t> bytes);

// Echomail text taken apart into its lines (CR, CR LF or LF end a line).
struct FtnEchoText {
    std::string area;                  // from the first line "AREA:", else empty
    std::vector<std::string> kludges;  // ^A lines, without the ^A
    std::vector<std::string> body;     // the lines a reader shows
    std::string tear, origin;          // "--- ..." and " * Origin: ..." lines
    std::vector<std::string> seen_by;  // SEEN-BY lines
    // Value of kludge name ("MSGID") or nothing.
    std::optional<std::string> kludge(std::string_view name) const;
};
FtnEchoText ftn_echo_text_split(std::string_view text);
