// Signal flags for the waits.
#include "kit/platform/process_signals.h"

#include <cstring>
#include <initializer_list>

namespace porticora {

namespace {

volatile sig_atomic_t g_termination = 0;
bool g_installed = false;
sigset_t g_original, g_wait;
constexpr int kTermination[] = {SIGHUP, SIGTERM, SIGINT};

void on_termination(int) {
    g_termination = 1;
}

void set_handler(int sig, void (*handler)(int)) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}

}  // namespace

void signals_install() {
    if (g_installed) return;
    sigset_t block;
    sigemptyset(&block);
    for (int sig : kTermination) sigaddset(&block, sig);
    sigprocmask(SIG_BLOCK, &block, &g_original);
    g_wait = g_original;
    for (int sig : kTermination) {
        sigdelset(&g_wait, sig);
        set_handler(sig, on_termination);
    }
    set_handler(SIGPIPE, SIG_IGN);
    // The view's terminal is raw, so a stop can only come from outside; left
    // at its default, the curses library would catch it and set it twice
    // around every redraw. Ignored here, it is set once.
    set_handler(SIGTSTP, SIG_IGN);
    g_installed = true;
}

bool signals_installed() {
    return g_installed;
}
const sigset_t* signals_wait_mask() {
    return g_installed ? &g_wait : nullptr;
}
const sigset_t* signals_original_mask() {
    return g_installed ? &g_original : nullptr;
}
bool signals_termination_requested() {
    return g_termination != 0;
}

void signals_ignore_interactive(bool ignore) {
    // SIG_IGN also drops a pending SIGINT, so a Ctrl-C in the shell never
    // reaches the door once it has the terminal back.
    set_handler(SIGQUIT, ignore ? SIG_IGN : SIG_DFL);
    if (g_installed) set_handler(SIGINT, ignore ? SIG_IGN : on_termination);
}

void signals_reset_for_child() {
    for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGPIPE, SIGTSTP}) set_handler(sig, SIG_DFL);
    if (g_installed) sigprocmask(SIG_SETMASK, &g_original, nullptr);
}

}  // namespace porticora
