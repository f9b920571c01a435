// The caller's line over real descriptors: socket pairs (as a BBS hands
// them over), pipes on the standard streams, pseudo-terminals standing in for
// serial devices, and TCP connections the door makes or accepts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "kit/platform/real_line.h"
#include "tests/platform/platform_test_util.h"

namespace porticora {
namespace {

using testing::Fd;

std::string fd_target(const Fd& fd) {
    return "fd:" + std::to_string(fd.get());
}

void put_all(RealLine& line, std::string_view bytes) {
    for (char c : bytes) line.put(static_cast<uint8_t>(c));
}

std::string get_all(RealLine& line) {
    std::string out;
    while (line.status().data_ready) out.push_back(static_cast<char>(line.get()));
    return out;
}

TEST(SocketLine, OutputWaitsForFlushAndGoesInOneWrite) {
    Fd door, caller;
    testing::socket_pair(door, caller, SOCK_SEQPACKET);  // one write arrives as one message
    RealLine line({fd_target(door), std::nullopt});
    ASSERT_TRUE(line.open(0, -1));
    const std::string menu(3000, 'm');
    put_all(line, menu);
    EXPECT_TRUE(line.status().carrier);  // asking for the status does not flush
    EXPECT_EQ(testing::read_now(caller.get()), "");
    line.flush();
    char buf[8192];
    // A single recv of 3000 bytes means all 3000 puts left in one write; the empty read after it
    // shows there was no second message.
    EXPECT_EQ(recv(caller.get(), buf, sizeof buf, MSG_DONTWAIT), 3000);
    EXPECT_EQ(testing::read_now(caller.get()), "");
}

TEST(SocketLine, FullBufferIsHandedOverWithoutFlush) {
    Fd door, caller;
    testing::socket_pair(door, caller, SOCK_SEQPACKET);
    RealLine line({fd_target(door), std::nullopt});
    ASSERT_TRUE(line.open(0, -1));
    // Ten bytes past capacity: the full buffer goes out by itself as one message of kTxCapacity
    // bytes, and only the ten left over wait for flush.
    put_all(line, std::string(RealLine::kTxCapacity + 10, 'x'));
    char buf[8192];
    EXPECT_EQ(recv(caller.get(), buf, sizeof buf, MSG_DONTWAIT), static_cast<ssize_t>(RealLine::kTxCapacity));
    line.flush();
    EXPECT_EQ(recv(caller.get(), buf, sizeof buf, MSG_DONTWAIT), 10);
}

TEST(SocketLine, InputArrivesAndCarrierGoesWhenThePeerCloses) {
    Fd door, caller;
    testing::socket_pair(door, caller, SOCK_STREAM);
    RealLine line({fd_target(door), std::nullopt});
    ASSERT_TRUE(line.open(0, -1));
    EXPECT_EQ(line.status().carrier, true);
    EXPECT_EQ(line.status().data_ready, false);
    testing::write_all(caller.get(), "V\r\n\xFF");  // telnet is off for a BBS's descriptor: bytes as they are
    EXPECT_EQ(get_all(line), "V\r\n\xFF");
    testing::write_all(caller.get(), "bye");
    caller.reset();
    const LineStatus s = line.status();
    EXPECT_FALSE(s.carrier);
    EXPECT_TRUE(s.data_ready);  // what came before the hang-up is still there
    EXPECT_EQ(get_all(line), "bye");
    EXPECT_EQ(line.watch_fd(), -1);  // nothing more to wait for on it
}

TEST(SocketLine, WriteToAClosedPeerIsLostCarrierNotADeadProgram) {
    Fd door, caller;
    testing::socket_pair(door, caller, SOCK_STREAM);
    RealLine line({fd_target(door), std::nullopt});
    ASSERT_TRUE(line.open(0, -1));
    // The caller is gone before anything is written, so the flush below meets a socket with no
    // reader.
    caller.reset();
    put_all(line, "hello");
    line.flush();  // SIGPIPE would end the test program here
    EXPECT_FALSE(line.status().carrier);
    put_all(line, std::string(3 * RealLine::kTxCapacity, 'z'));  // never blocks on a gone peer
}

TEST(SocketLine, LargeOutputWaitsForASlowReader) {
    Fd door, caller;
    testing::socket_pair(door, caller, SOCK_STREAM);
    int small = 4096;
    // A 4 KiB send buffer makes the socket fill early, so the line must wait for room many times
    // during the puts.
    setsockopt(door.get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    RealLine line({fd_target(door), std::nullopt});
    ASSERT_TRUE(line.open(0, -1));
    std::string sent;
    // 400000 bytes cycling a to z, so a lost or reordered byte shows in the comparison.
    for (int i = 0; i < 400000; ++i) sent.push_back(static_cast<char>('a' + i % 26));
    std::string got;
    // The line waits for room; the caller reads whenever the line would block.
    line.on_block = [&] { got += testing::read_now(caller.get()); };
    put_all(line, sent);
    line.flush();
    got += testing::read_now(caller.get());
    EXPECT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent);
}

TEST(SocketLine, CallerWhoStopsReadingIsGoneAfterTheStallLimit) {
    Fd door, caller;
    testing::socket_pair(door, caller, SOCK_STREAM);
    // The third setting, here 1, is the stall limit the test name refers to; the caller below
    // never reads.
    RealLine line({fd_target(door), std::nullopt, 1});
    ASSERT_TRUE(line.open(0, -1));
    put_all(line, std::string(4 << 20, 'x'));  // far beyond what the system buffers: returns all the same
    line.flush();
    EXPECT_FALSE(line.status().carrier);
    EXPECT_FALSE(testing::read_now(caller.get()).empty());  // what fitted did go out
}

TEST(SocketLine, PurgeDropsWhatHasArrived) {
    Fd door, caller;
    testing::socket_pair(door, caller, SOCK_STREAM);
    RealLine line({fd_target(door), std::nullopt});
    ASSERT_TRUE(line.open(0, -1));
    testing::write_all(caller.get(), "abc");
    EXPECT_TRUE(line.status().data_ready);
    testing::write_all(caller.get(), "def");  // still in the system's buffer
    // purge_input must drop both "abc", which the line has already seen, and "def", still in the
    // kernel, so only the later "g" is read.
    line.purge_input();
    EXPECT_FALSE(line.status().data_ready);
    testing::write_all(caller.get(), "g");
    EXPECT_EQ(get_all(line), "g");
}

TEST(SocketLine, HangUpClosesTheConnection) {
    Fd door, caller;
    testing::socket_pair(door, caller, SOCK_STREAM);
    RealLine line({fd_target(door), std::nullopt});
    ASSERT_TRUE(line.open(0, -1));
    put_all(line, "Goodbye");
    // Between lower_dtr and release the connection closes, and "Goodbye", never flushed by hand,
    // still reaches the caller before end of file.
    line.lower_dtr();
    line.release();
    EXPECT_EQ(testing::read_for(caller.get(), 100), "Goodbye");  // then end of file
    EXPECT_FALSE(line.status().carrier);
}

TEST(SocketLine, TelnetOnDoublesIacAndStripsCommands) {
    Fd door, caller;
    testing::socket_pair(door, caller, SOCK_STREAM);
    RealLine line({fd_target(door), "on"});
    ASSERT_TRUE(line.open(0, -1));
    // 0xFF is the telnet IAC byte, so with telnet on it goes out doubled; 0xE0 is sent as an
    // ordinary byte.
    put_all(line, "\xFF\xE0");
    line.flush();
    EXPECT_EQ(testing::read_now(caller.get()), "\xFF\xFF\xE0");  // no offer on a handed-over line
    // The caller sends IAC DO TERMINAL-TYPE between a and b, then CR LF; the command is removed
    // and CR LF arrives as CR alone.
    testing::write_all(caller.get(),
                       "a\xFF\xFD\x18"
                       "b\r\n");
    EXPECT_EQ(get_all(line), "ab\r");
    // The refusal to that DO is queued with the output and goes out on flush.
    line.flush();
    EXPECT_EQ(testing::read_now(caller.get()), "\xFF\xFC\x18");  // WONT TERMINAL-TYPE
}

TEST(SocketLine, DropFileDescriptorIsUsedUnlessTheSysopNamesALine) {
    Fd door, caller;
    testing::socket_pair(door, caller, SOCK_STREAM);
    // No target of its own: the descriptor from the drop file is used, and telnet stays off, so
    // 0xFF goes out single.
    RealLine from_drop_file({std::nullopt, std::nullopt});
    ASSERT_TRUE(from_drop_file.open(0, door.get()));
    put_all(from_drop_file, "\xFF");
    from_drop_file.flush();
    EXPECT_EQ(testing::read_now(caller.get()), "\xFF");

    // A named target wins even when it cannot be opened, so open fails although the drop file's
    // descriptor is valid.
    RealLine overridden({"fd:99999", std::nullopt});
    EXPECT_FALSE(overridden.open(0, door.get()));
}

TEST(Line, TargetsThatCannotBeOpenedSayWhy) {
    Fd r, w;
    testing::make_pipe(r, w);
    const std::string read_only = "fd:" + std::to_string(r.get());
    // Reasons from parsing carry the PORTICORA_LINE= prefix, while failures reported by the system
    // give the target and then the system's error text; the read end of a pipe is refused on its
    // own because it is only one end.
    const std::pair<std::string, std::string> cases[] = {
        {"fd:x", "PORTICORA_LINE=fd:x: not a descriptor number"},
        {"fd:9999", "fd:9999: Bad file descriptor"},
        {read_only, read_only + ": one end of a pipe, not both"},
        {"/nonexistent/tty", "/nonexistent/tty: No such file or directory"},
        {"/dev/null", "/dev/null: not a serial device or terminal"},
        {"listen:70000", "PORTICORA_LINE=listen:70000: port out of range"},
        {"listen:192.0.2.1:2323", "listen:192.0.2.1:2323: Cannot assign requested address"},
        {"connect:127.0.0.1:1", "connect:127.0.0.1:1: Connection refused"},
        {"connect:2323", "PORTICORA_LINE=connect:2323: needs HOST:PORT"},
        {"modem",
         "PORTICORA_LINE=modem: No such file or directory (not stdio, fd:N, listen:, connect: or a device "
         "path)"},
    };
    for (const auto& [target, reason] : cases) {
        RealLine line({target, std::nullopt});
        EXPECT_FALSE(line.open(0, -1)) << target;
        EXPECT_EQ(line.failure_reason(), reason);
        EXPECT_FALSE(line.open_abandoned()) << target;
        EXPECT_FALSE(line.status().carrier) << target;
        line.put('x');  // harmless on a line that is not open
        line.flush();
        line.release();
    }
    // Port 255 in the drop file with no setting leaves no line at all; a drop-file handle that is
    // not open fails with that handle's fd: text.
    RealLine no_port({std::nullopt, std::nullopt});
    EXPECT_FALSE(no_port.open(255, -1));
    EXPECT_EQ(no_port.failure_reason(), "no line: the drop file names no port and PORTICORA_LINE is not set");
    RealLine no_device({std::nullopt, std::nullopt});
    EXPECT_FALSE(no_device.open(0, 9999));
    EXPECT_EQ(no_device.failure_reason(), "fd:9999: Bad file descriptor");  // the drop file's handle
}

TEST(StdioLine, UsesTheStandardStreamsAndPutsTheirFlagsBack) {
    Fd in_r, in_w, out_r, out_w;
    testing::make_pipe(in_r, in_w);
    testing::make_pipe(out_r, out_w);
    int flags_open = 0, flags_released = 0;
    std::string got;
    bool carrier_after_eof = true;
    {
        // Standard input and output point at pipes for this block; the results are checked after
        // the streams are put back.
        testing::StdStreams swap(in_r.get(), out_w.get());
        RealLine line({"stdio", std::nullopt});
        if (line.open(0, -1)) {
            // open makes standard input non-blocking; release must put the original flags back,
            // checked below.
            flags_open = fcntl(0, F_GETFL);
            testing::write_all(in_w.get(), "key");
            got = get_all(line);
            put_all(line, "screen");
            line.flush();
            // Closing the writer gives end of file on standard input, which the line reports as
            // lost carrier.
            in_w.reset();
            carrier_after_eof = line.status().carrier;
            line.release();
            flags_released = fcntl(0, F_GETFL);
        }
    }
    EXPECT_TRUE(flags_open & O_NONBLOCK);
    EXPECT_FALSE(flags_released & O_NONBLOCK);
    EXPECT_EQ(got, "key");
    EXPECT_EQ(testing::read_now(out_r.get()), "screen");
    EXPECT_FALSE(carrier_after_eof);
}

// A pseudo-terminal pair: the slave and its path stand for the serial device, the master for the
// far end. It throws on failure because a constructor cannot use ASSERT.
struct Pty {
    Fd master, slave;
    std::string path;
    Pty() {
        int m, s;
        char name[128];
        if (openpty(&m, &s, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
        master.reset(m);
        slave.reset(s);
        path = name;
    }
};

TEST(PtyLine, RawModeBytesBothWaysAndSettingsRestored) {
    Pty pty;
    termios original{};
    ASSERT_EQ(tcgetattr(pty.slave.get(), &original), 0);
    // The pty starts in canonical mode, so the raw settings checked below must come from open.
    ASSERT_TRUE(original.c_lflag & ICANON);
    RealLine line({pty.path, std::nullopt});
    ASSERT_TRUE(line.open(0, -1));
    termios raw{};
    tcgetattr(pty.slave.get(), &raw);
    // Raw mode: no line editing, echo or signal keys, no output processing, no CR-to-NL mapping or
    // XON/XOFF, modem lines ignored, no hang-up on close, and a read returns after one byte.
    EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(raw.c_oflag & OPOST);
    EXPECT_FALSE(raw.c_iflag & (ICRNL | IXON));
    EXPECT_TRUE(raw.c_cflag & CLOCAL);
    EXPECT_FALSE(raw.c_cflag & HUPCL);
    EXPECT_EQ(raw.c_cc[VMIN], 1);

    EXPECT_TRUE(line.status().carrier);  // a pseudo-terminal has no DCD: carrier while the peer is there
    testing::write_all(pty.master.get(), "Y\r\x03\x13");
    EXPECT_EQ(get_all(line), "Y\r\x03\x13");  // no CR translation, no signals, no flow control
    put_all(line, "line\n\r\xFF");
    line.flush();
    EXPECT_EQ(testing::read_for(pty.master.get(), 7), "line\n\r\xFF");

    line.release();
    termios after{};
    tcgetattr(pty.slave.get(), &after);
    // release restores the local, input and output flags that were in force before open.
    EXPECT_EQ(after.c_lflag, original.c_lflag);
    EXPECT_EQ(after.c_iflag, original.c_iflag);
    EXPECT_EQ(after.c_oflag, original.c_oflag);
}

TEST(PtyLine, CarrierGoesWithThePeer) {
    Pty pty;
    // Named by descriptor rather than path, as a BBS hands over its serial line.
    RealLine line({"fd:" + std::to_string(pty.slave.get()), std::nullopt});
    ASSERT_TRUE(line.open(0, -1));
    EXPECT_TRUE(line.status().carrier);
    pty.master.reset();
    EXPECT_FALSE(line.status().carrier);
    EXPECT_EQ(line.watch_fd(), -1);
    line.release();
    EXPECT_FALSE(fcntl(pty.slave.get(), F_GETFL) & O_NONBLOCK);  // the BBS's descriptor as it was
}

TEST(PtyLine, RateFromTheLineParameterByte) {
    Pty pty;
    RealLine line({pty.path, std::nullopt});
    ASSERT_TRUE(line.open(0, -1));
    // Each byte must set the same input and output speed and 8 data bits, no parity and one stop
    // bit.
    const std::pair<uint8_t, speed_t> table[] = {
        {0x43, B300},  {0x63, B600},  {0x83, B1200},  {0xA3, B2400},
        {0xC3, B4800}, {0xE3, B9600}, {0x03, B19200}, {0x23, B38400},
    };
    for (auto [params, speed] : table) {
        line.set_rate(params);
        termios t{};
        tcgetattr(pty.slave.get(), &t);
        EXPECT_EQ(cfgetospeed(&t), speed) << std::hex << int(params);
        EXPECT_EQ(cfgetispeed(&t), speed) << std::hex << int(params);
        EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB), static_cast<tcflag_t>(CS8)) << std::hex << int(params);
    }
    line.set_rate(0x07);  // two stop bits (a pseudo-terminal keeps no parity or word length to check)
    termios t{};
    tcgetattr(pty.slave.get(), &t);
    EXPECT_EQ(cfgetospeed(&t), B19200);
    EXPECT_TRUE(t.c_cflag & CSTOPB);
}

// A pseudo-terminal keeps eight data bits whatever it is asked: a rate byte
// asking for seven does not take.
TEST(PtyLine, RateTheTerminalDidNotTakeGoesToTheLog) {
    // static because platform_log is a plain function pointer: the lambda captures nothing and
    // reaches the vector directly.
    static std::vector<std::string> logged;
    logged.clear();
    // The hook is saved and put back so that later tests log as before.
    void (*const saved)(std::string_view) = platform_log;
    platform_log = [](std::string_view event) { logged.emplace_back(event); };
    Pty pty;
    RealLine line({pty.path, std::nullopt});
    ASSERT_TRUE(line.open(0, -1));
    line.set_rate(0x23);  // 38400 8N1
    EXPECT_EQ(logged, std::vector<std::string>{});
    line.set_rate(0xE2);  // 9600 7N1
    line.release();
    platform_log = saved;
    // Taken in part, or (some kernels) refused whole: either way said.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_TRUE(logged[0].starts_with("line: rate: terminal settings ")) << logged[0];
}

TEST(PtyLine, DeviceSettingOverridesTheDropFilesPort) {
    Pty pty;
    RealLine line({pty.path, std::nullopt});
    ASSERT_TRUE(line.open(3, -1));  // COM4 in the drop file; the sysop's device wins
    put_all(line, "ok");
    line.flush();
    EXPECT_EQ(testing::read_for(pty.master.get(), 2), "ok");
}

// Binds port 0 on loopback so the kernel picks a free port, reads the number back, and closes the
// socket when s goes out of scope.
uint16_t free_port() {
    Fd s(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(s.get(), reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

Fd connect_to(uint16_t port) {
    Fd s(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    // An empty Fd on failure, which the test's ASSERT_GE on get() catches.
    if (connect(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return Fd();
    return s;
}

TEST(TcpLine, ListenAcceptsOneCallerAndOffersEchoAndGoAheadSuppression) {
    const uint16_t port = free_port();
    RealLine line({"listen:" + std::to_string(port), std::nullopt});
    Fd caller;
    // The door is about to wait for its caller: the listener is up, so connect now.
    line.on_block = [&] {
        // Guarded so that a later call does not open a second connection.
        if (caller.get() < 0) caller = connect_to(port);
    };
    ASSERT_TRUE(line.open(0, -1));
    ASSERT_GE(caller.get(), 0);
    // The caller must read 18 bytes: IAC WILL ECHO, IAC WILL SUPPRESS-GO-AHEAD and IAC DO NAWS at
    // three bytes each, then "Welcome" and the 0xFF doubled.
    put_all(line, "Welcome\xFF");
    line.flush();
    // The offer, then the request for the window size.
    EXPECT_EQ(testing::read_for(caller.get(), 18), "\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x1FWelcome\xFF\xFF");
    // The client agrees with DO ECHO, DO SGA and WILL NAWS, then sends a NAWS subnegotiation of
    // width 0x0150 = 336 and height 0x012B = 299. All of it is stripped, so only "1\r" reads
    // through, and window_rows gives 299.
    testing::write_all(caller.get(),
                       "\xFF\xFD\x01\xFF\xFD\x03\xFF\xFB\x1F"
                       "\xFF\xFA\x1F\x01\x50\x01\x2B\xFF\xF0"
                       "1\r\n");  // the client agrees and tells its window: 336 x 299
    EXPECT_EQ(get_all(line), "1\r");
    EXPECT_EQ(line.window_rows(), 299);
    line.flush();
    EXPECT_EQ(testing::read_now(caller.get()), "");  // agreement needs no answer
    line.release();
    EXPECT_EQ(testing::read_for(caller.get(), 1), "");  // closed: the door made this connection
}

TEST(TcpLine, ConnectReachesAWaitingBbs) {
    // A listener on a loopback port the kernel picks; connect completes into its backlog, so open
    // returns before accept is called.
    Fd listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener.get(), 1), 0);
    socklen_t len = sizeof a;
    getsockname(listener.get(), reinterpret_cast<sockaddr*>(&a), &len);
    // "off" forces telnet off even for a connect target, which would otherwise have it on.
    RealLine line({"connect:127.0.0.1:" + std::to_string(ntohs(a.sin_port)), "off"});
    ASSERT_TRUE(line.open(0, -1));
    Fd bbs(accept(listener.get(), nullptr, nullptr));
    put_all(line, "\xFFhi");
    line.flush();
    EXPECT_EQ(testing::read_for(bbs.get(), 3), "\xFFhi");  // telnet off: no offer, no doubling
}

}  // namespace
}  // namespace porticora
