// The eight serial-driver calls. Each fills the registers as the driver
// interface lays them out (function in AH, port in DX) and is carried out by
// the platform's line, as the kit's own calls are; the results come back in
// the same registers.
#include "kit/serial/fossil.h"

#include "kit/core/door.h"
#include "kit/platform/services.h"

using porticora::line;

namespace {

FossilRegs regs;

// The port goes out widened as a signed byte: 255 ("no port") becomes 0xFFFF.
uint16_t port_register() {
    return static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(door_state.com_port)));
}

FossilRegs& begin_call(uint8_t function) {
    FossilRegs& r = regs;
    r = FossilRegs{};
    r.set_ah(function);
    r.dx = port_register();
    return r;
}

}  // namespace

const FossilRegs& fossil_regs() {
    return regs;
}

uint8_t fossil_rate_byte(uint16_t baud) {
    return door_line_params(baud);
}

void fossil_init() {
    FossilRegs& r = begin_call(fossil::kInit);
    r.bx = 0;
    const bool present = line().open(door_state.com_port, door_state.line_descriptor);
    r.ax = present ? fossil::kSignature : 0;
}

void fossil_set_rate(uint8_t params) {
    FossilRegs& r = begin_call(fossil::kSetRate);
    r.set_al(params);
    line().set_rate(params);
}

void fossil_put(uint8_t byte) {
    FossilRegs& r = begin_call(fossil::kTransmit);
    r.set_al(byte);
    line().put(byte);
}

// A run of bytes to transmit: the registers end as the last byte's call
// leaves them, the bytes go to the line in one piece.
void fossil_put_run(const uint8_t* bytes, size_t count) {
    if (count == 0) return;
    FossilRegs& r = begin_call(fossil::kTransmit);
    r.set_al(bytes[count - 1]);
    line().put_run(bytes, count);
}

void fossil_status() {
    FossilRegs& r = begin_call(fossil::kStatus);
    const porticora::LineStatus st = line().status();
    r.set_al(st.carrier ? fossil::kCarrier : 0);
    r.set_ah(st.data_ready ? fossil::kDataReady : 0);
}

void fossil_get() {
    FossilRegs& r = begin_call(fossil::kReceive);
    r.ax = line().get();
}

void fossil_purge_input() {
    begin_call(fossil::kPurgeInput);
    line().purge_input();
}

void fossil_set_dtr(uint8_t level) {
    FossilRegs& r = begin_call(fossil::kSetDtr);
    r.set_al(level);
    // The kit only ever lowers DTR; raising it is left as the BBS set it.
    if (level == 0) line().lower_dtr();
}

void fossil_deinit() {
    begin_call(fossil::kDeinit);
    line().release();
}
