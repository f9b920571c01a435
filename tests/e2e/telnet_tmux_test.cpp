// The booth played from the stock telnet client in a UTF-8 terminal, as a new
// caller tries it today: the door listens (PORTICORA_LINE=listen:), tmux runs
// telnet, and the test reads the window. The title box must show as box
// characters and each menu must replace the one before.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/support/e2e.h"
#include "tests/sysop/tmux.h"

namespace {

using porticora::sysop_test::run_program;
using porticora::sysop_test::Tmux;

TEST(TelnetInTmux, Utf8TerminalShowsTheBoxAndClearsBetweenMenus) {
    if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed; the terminal test needs it";
    if (!run_program({"sh", "-c", "command -v telnet"})) GTEST_SKIP() << "telnet (inetutils-telnet) is not installed";
    char tmpl[] = "/tmp/quorix-telnet-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    std::ofstream(dir + "/DORINFO1.DEF", std::ios::binary) << porticora::e2e::dorinfo1({});
    const int port = porticora::e2e::free_port();
    const std::string p = std::to_string(port);
    // The door in the background, telnet in front once the door listens.
    const std::string command = "cd " + dir +
                                " && export LANG=C.UTF-8 LC_ALL=C.UTF-8; env -u PORTICORA_CHARSET -u PORTICORA_TELNET"
                                " PORTICORA_LOCAL=off PORTICORA_LINE=listen:127.0.0.1:" +
                                p + " " + porticora::e2e::quorix_binary() + " . >/dev/null 2>&1 & " +
                                "for i in $(seq 100); do telnet 127.0.0.1 " + p +
                                " && break; sleep 0.1; done; sleep 30";
    {
        Tmux term("LANG=C.UTF-8 LC_ALL=C.UTF-8 sh -c '" + command + "'");
        ASSERT_TRUE(term.started());
        ASSERT_TRUE(term.wait_for("Select Command")) << term.capture();
        const std::string menu = term.capture();
        EXPECT_NE(menu.find("\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x80"), std::string::npos) << menu;  // ┌──
        EXPECT_NE(menu.find("Quorix \xE2\x96\xA0 Porticora"), std::string::npos) << menu;         // ■
        term.type("V");
        ASSERT_TRUE(term.wait_for("Choose A Topic")) << term.capture();
        // The clear took: the menu above is gone from the window.
        const std::string topics = term.capture();
        EXPECT_EQ(topics.find("Vote on a Topic"), std::string::npos) << topics;
        EXPECT_EQ(topics.find("Trying 127.0.0.1"), std::string::npos) << topics;
        term.key("Enter");
        ASSERT_TRUE(term.wait_for("Vote on a Topic")) << term.capture();
        EXPECT_EQ(term.capture().find("Choose A Topic"), std::string::npos);
        term.type("Q");
    }
    std::system(("rm -rf " + dir).c_str());
}

}  // namespace
