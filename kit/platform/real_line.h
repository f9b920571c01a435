// The caller's line on Linux: a serial device or pseudo-terminal, an inherited
// descriptor, the standard streams, or a TCP connection, behind the eight
// driver operations. Output is buffered and handed over in whole writes;
// input is read without blocking into a receive buffer.
#pragma once

#include <termios.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "kit/platform/line_target.h"
#include "kit/platform/services.h"
#include "kit/platform/telnet.h"

namespace porticora {

struct LineSettings {
    std::optional<std::string> line;    // PORTICORA_LINE
    std::optional<std::string> telnet;  // PORTICORA_TELNET
    // A caller who takes no byte of output for this long is gone: waiting on
    // for ever would also keep the inactivity limit from ending the call.
    int stall_limit_ms = 60000;
};

class RealLine : public Line {
public:
    static constexpr size_t kTxCapacity = 4096;
    // A stream socket's system buffer holds some 200 KiB already, so a bigger
    // buffer here adds little to what is in flight to the caller, and bigger
    // writes save system calls and wake-ups of the reader (each a cross-CPU
    // interrupt, dear on virtual machines).
    static constexpr size_t kStreamTxCapacity = 131072;
    static constexpr size_t kRxCapacity = 4096;

    explicit RealLine(LineSettings settings) : settings_(std::move(settings)) {}
    ~RealLine() override;
    RealLine(const RealLine&) = delete;
    RealLine& operator=(const RealLine&) = delete;

    bool open(uint8_t port, int descriptor) override;
    void set_rate(uint8_t line_params) override;
    uint16_t window_rows() const override { return telnet_ ? filter_.window_rows() : 0; }
    void put(uint8_t byte) override;
    void put_run(const uint8_t* bytes, size_t count) override;
    LineStatus status() override;
    uint8_t get() override;
    void purge_input() override;
    void lower_dtr() override;
    void release() override;
    void flush() override;
    std::string failure_reason() const override { return reason_; }
    bool open_abandoned() const override { return gave_up_ || abandoned_; }

    // For the host's wait.
    bool is_open() const { return open_; }
    // The descriptor that brings the caller's bytes, while it still can; -1 otherwise.
    int watch_fd() const { return open_ && !input_ended_ ? in_.fd : -1; }
    // Reads what has arrived; true when bytes came in or the caller just went.
    // once: a wait saw bytes and no hang-up; a short read takes all there is.
    bool pump(bool once = false);
    // A wait that watched the line is over; pumped: it read what came. When
    // it saw nothing, or read all there was, the kernel's looks right after
    // it read nothing more (until a millisecond has passed).
    void after_wait(bool pumped);
    bool has_input() const { return rx_pos_ < rx_.size(); }
    bool input_full() const { return rx_.size() - rx_pos_ >= kRxCapacity; }
    // The caller is on this program's standard input or output.
    bool on_standard_streams() const { return open_ && (in_.fd <= 2 || out_.fd <= 2); }
    // The sysop named the standard streams as the caller's line (open or not).
    bool named_stdio() const { return settings_.line == "stdio"; }
    // Terminal settings and descriptor flags back as they were found (exit path).
    void restore();

    // Called once the line is open, with its descriptors (the view steps
    // aside when they are its own terminal); and before put or open blocks.
    std::function<void(int in_fd, int out_fd)> on_open;
    std::function<void()> on_block;
    // listen: the socket is bound and the door now waits for a caller (shown
    // to the sysop as "listen:HOST:PORT"); the wait also watches key_fd()
    // and ends when sysop_gives_up() says so after a key arrived there.
    std::function<void(const std::string& where)> on_listening;
    std::function<int()> key_fd;
    std::function<bool()> sysop_gives_up;

private:
    struct End {
        int fd = -1;
        bool socket = false, tty = false, owned = false;
        int saved_flags = -1;  // flags to put back, -1 when untouched
        bool saved_termios = false;
        termios original{};
    };

    bool open_target(const LineTarget& target);
    bool open_device(const std::string& path);
    bool open_descriptor(int fd);
    bool open_stdio();
    bool open_listen(const std::string& host, uint16_t port);
    bool open_connect(const std::string& host, uint16_t port);
    bool adopt_tcp(int fd);
    // Records the system's reason for a failing open; always false.
    bool failed(std::string why) {
        why_ = std::move(why);
        return false;
    }
    static LineTarget listen_target(const std::string& host, uint16_t port) {
        LineTarget t;
        t.kind = LineTarget::Kind::Listen;
        t.host = host;
        t.port = port;
        return t;
    }
    bool take(End& end, int fd, bool owned);
    bool make_raw(End& end);
    bool same_fd() const { return in_.fd == out_.fd; }
    void close_owned();
    enum class Waited : uint8_t { Ready, TimedOut, Interrupted };
    Waited wait_for(int fd, short events, int timeout_ms = -1, bool watch_keys = false);

    long read_some(char* buf, size_t size);
    long write_some(const char* buf, size_t size);
    void drain(bool all);
    void drop_output();
    size_t tx_pending() const { return tx_.size() - tx_pos_; }
    size_t tx_capacity_ = kTxCapacity;

    LineSettings settings_;
    End in_, out_;
    bool open_ = false;
    bool telnet_ = false;
    bool modem_lines_ = false;   // carrier from DCD
    bool modem_carrier_ = true;  // DCD as last read
    std::chrono::steady_clock::time_point next_look_{};
    uint32_t status_calls_ = 0;
    bool drained_ = false;         // the last read took all the system held
    bool quiet_ = false;           // a wait has just read all there was
    bool input_ended_ = false;     // EOF or hang-up seen on input
    bool output_failed_ = false;   // the peer refused a write
    bool output_dropped_ = false;  // given up on a stalled peer at termination
    std::string reason_, why_;     // the open's failure: whole line, system part
    bool gave_up_ = false;         // the sysop ended the wait for a caller
    bool abandoned_ = false;       // a signal ended the wait for a caller
    TelnetFilter filter_;
    std::string tx_, rx_;
    size_t tx_pos_ = 0, rx_pos_ = 0;
};

// The termios speed for a driver line-parameter byte's rate code.
speed_t line_speed_for(uint8_t line_params);

}  // namespace porticora
