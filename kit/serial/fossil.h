// The serial driver's calls, for doors written against them. Each leaves the
// driver's registers (fossil_regs()) as the driver interface lays them out and
// does the work through the platform's line. The kit itself speaks to the line
// directly and never calls these.
#pragma once

#include <cstddef>
#include <cstdint>

// The block of values passed to and from the serial driver.
struct FossilRegs {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
    uint8_t al() const { return static_cast<uint8_t>(ax & 0xFF); }
    uint8_t ah() const { return static_cast<uint8_t>(ax >> 8); }
    void set_al(uint8_t v) { ax = static_cast<uint16_t>((ax & 0xFF00) | v); }
    void set_ah(uint8_t v) { ax = static_cast<uint16_t>((ax & 0x00FF) | (v << 8)); }
};

// The serial driver: function numbers (AH), its signature, its status bits.
namespace fossil {
constexpr uint8_t kSetRate = 0x00;
constexpr uint8_t kTransmit = 0x01;
constexpr uint8_t kReceive = 0x02;
constexpr uint8_t kStatus = 0x03;
constexpr uint8_t kInit = 0x04;
constexpr uint8_t kDeinit = 0x05;
constexpr uint8_t kSetDtr = 0x06;
constexpr uint8_t kPurgeInput = 0x0A;
constexpr uint16_t kSignature = 0x1954;  // AX after kInit when a driver is there
constexpr uint8_t kCarrier = 0x80;       // status, AL
constexpr uint8_t kDataReady = 0x01;     // status, AH
}  // namespace fossil

// The registers as the last call left them (function in AH, port in DX).
const FossilRegs& fossil_regs();

void fossil_init();
void fossil_set_rate(uint8_t params);
void fossil_put(uint8_t byte);
// The same as fossil_put for each byte in turn, given to the line in one piece.
void fossil_put_run(const uint8_t* bytes, size_t count);
void fossil_status();
void fossil_get();
void fossil_purge_input();
void fossil_set_dtr(uint8_t level);
void fossil_deinit();
// The line-parameter byte for a rate, or 0 when the rate is refused.
uint8_t fossil_rate_byte(uint16_t baud);
