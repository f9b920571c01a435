// The sysop console: the live local screen and the sysop's keys over a
// Unix-domain socket, for doors that run without a terminal of their own.
// With PORTICORA_SYSOP_SOCKET=PATH the door listens on PATH (owner only);
// the attach program (porticora-sysop) shows the screen and sends keys.
//
// Wire format, both ways: messages of one type byte, a 16-bit little-endian
// payload length, then the payload.
//   door -> attach:  'S' bytes for the terminal (ANSI/UTF-8, cursor placed)
//                    'R' one byte: 1 = this sysop's keys are taken, 0 = watching
//                    'X' run the sysop's shell here (the door has no terminal)
//   attach -> door:  'K' a PC key code, 2 bytes little-endian
//                    'T' take the keyboard (the typist so far goes on watching)
//                    'F' send the whole screen again (the terminal was garbled)
//                    'x' the shell has ended
// Several sysops may watch at once; the keys of one of them are taken at a
// time: the first to attach, until another takes the keyboard or it leaves.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/platform/frame.h"
#include "kit/platform/real_services.h"
#include "kit/platform/text_console.h"

namespace porticora {

namespace sysop_wire {

enum Type : uint8_t {
    kScreen = 'S',
    kRole = 'R',
    kKey = 'K',
    kTake = 'T',
    kFullScreen = 'F',
    kShell = 'X',
    kShellDone = 'x',
};

inline constexpr size_t kMaxPayload = 0xFFFF;

struct Message {
    uint8_t type = 0;
    std::string payload;
};

// One message as bytes; a payload longer than kMaxPayload is cut.
std::string encode(uint8_t type, std::string_view payload);
std::string encode_key(uint16_t code);

// Collects messages from a byte stream split anywhere. Holds at most one
// message's worth of bytes.
class Decoder {
public:
    void feed(const char* data, size_t size);
    std::optional<Message> next();

private:
    std::string buffer_;
    size_t used_ = 0;
};

}  // namespace sysop_wire

// Where the console's descriptors are watched: the host's wait loop in the
// program, a small loop of its own in tests.
class PollRegistry {
public:
    virtual ~PollRegistry() = default;
    virtual void add(PollSource* source) = 0;
    virtual void remove(PollSource* source) = 0;
};

class SysopConsole {
public:
    enum class ListenResult { Listening, InUse, NotASocket, Failed };

    // keys: where the typist's keys go (the local keyboard in the program).
    SysopConsole(const TextConsole& screen, PollRegistry& registry, std::function<void(uint16_t)> keys);
    ~SysopConsole();  // closes every connection and removes the socket file
    SysopConsole(const SysopConsole&) = delete;
    SysopConsole& operator=(const SysopConsole&) = delete;

    // Listens on path with mode 0600. A socket file that nobody answers on is
    // replaced; a live one, or a file that is no socket, is left alone.
    ListenResult listen(const std::string& path);
    // Closes the connections and removes the socket file (exit paths).
    void close();

    size_t watchers() const;
    // Sends every watcher what changed on the screen since its last look.
    void send_screens();
    // Throws away keys that watchers have sent and the door has not read yet.
    void discard_keys();
    // Has the typist's attach program run the sysop's shell, and waits until
    // it has ended, the typist has gone, or abandon() says the call is over
    // (asked at least every 50 ms). False when nobody is typing.
    bool run_shell(const std::function<bool()>& abandon = {});

    // Uids whose connections are accepted besides root's: the door's own.
    void set_allowed_uid(uid_t uid) { allowed_uid_ = uid; }

private:
    struct Listener;
    struct Client;
    void accept_all();
    void drop(Client* c);
    void handle(Client* c, const sysop_wire::Message& m);
    void tell_roles();
    void read_from(Client* c, bool keep_keys);

    const TextConsole& screen_;
    PollRegistry& registry_;
    std::function<void(uint16_t)> keys_;
    std::unique_ptr<Listener> listener_;
    std::vector<std::unique_ptr<Client>> clients_;
    std::vector<std::unique_ptr<Client>> closed_;
    Client* typist_ = nullptr;
    std::string path_;
    dev_t socket_dev_ = 0;
    ino_t socket_ino_ = 0;
    uid_t allowed_uid_;
};

// Starts the console when PORTICORA_SYSOP_SOCKET names a path, on the real
// services; the socket is removed at exit. False when not asked for or when
// it could not listen (the door runs on without it).
bool sysop_console_start_from_env();
// Sysops attached to the console started from the environment (0 without one).
size_t sysop_console_watchers();

}  // namespace porticora
