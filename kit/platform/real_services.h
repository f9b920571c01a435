// The real platform services for the program (console view, keyboard, clock,
// line, host). A door installs them with install_real_services()
// (porticora/porticora.h), which also joins the kit's folders.
//
// Extension points for a sysop console on another channel (for example a
// Unix-domain socket that watchers connect to):
// - add_poll_source: the host's wait also watches the source's descriptor and
//   calls it when ready; before each wait (after the local view is drawn) it
//   gets before_wait(), the moment to send watchers what changed on the screen
//   (frame_capture and frame_render_ansi in kit/platform/frame.h).
// - inject_key: a key as if the sysop typed it on the local keyboard.
#pragma once

#include <cstdint>
#include <functional>

namespace porticora {

void install_real_platform();

class PollSource {
public:
    virtual ~PollSource() = default;
    // The descriptor to watch now, or -1 to skip this wait.
    virtual int poll_fd() const = 0;
    // poll(2) events wanted (POLLIN by default).
    virtual short poll_events() const { return 0x001; }
    // Called from the wait with the events that came.
    virtual void on_ready(short revents) = 0;
    virtual void before_wait() {}
    // The sysop's shell has ended: input that came meanwhile is not meant for the door.
    virtual void after_shell() {}
    // Without a terminal of the door's own: runs the sysop's shell elsewhere
    // (the sysop console) and returns once it has ended, or as soon as
    // abandon() says the call is over (a hang-up, SIGTERM, SIGHUP); false
    // when it cannot.
    virtual bool run_shell(const std::function<bool()>& /*abandon*/) { return false; }
};

// Both act on the installed real services; without them they do nothing.
void add_poll_source(PollSource* source);
void remove_poll_source(PollSource* source);
void inject_key(uint16_t code);

}  // namespace porticora
