// The modern face's prompt after the sysop's chat: the caller was typing a
// field when the sysop broke in; when chat ends the prompt and what the caller
// had typed come back. The sysop's keys come through the door's console.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/e2e.h"
#include "tests/sysop/tmux.h"
#include "tests/sysop/watcher.h"

using namespace porticora;
using namespace porticora::sysop_test;

namespace {

TEST(ModernSysop, AfterChatTheOpenFieldComesBack) {
    e2e::Door door;
    e2e::DorinfoCaller plain;
    plain.ansi = false;
    door.write_file("DORINFO1.DEF", e2e::dorinfo1(plain));
    const std::string socket = door.dir() + "/sysop.sock";
    door.start({"."}, {{"PORTICORA_SYSOP_SOCKET", socket}, {"QUORIX_STYLE", "modern"}});
    door.read_until("min left): ");
    door.send("A");
    door.read_until(" > ");
    door.send("Lun");
    door.read_until("Lun");
    Watcher w(socket);
    ASSERT_GE(w.fd, 0);
    ASSERT_TRUE(w.watch_for(" > Lun"));
    w.key(0x2E00);  // Alt-C
    door.read_until("Sysop breaking in for chat...\n\r\n\r");
    w.key(0x011B);  // Esc
    door.read_until("\n\rChat mode ended...\n\r\n\r");
    EXPECT_EQ(door.read_until("Lun"), " > Lun");
    door.send("ch\r");
    EXPECT_EQ(door.read_until("Question, up to 59 letters:"), "ch\n\r\n\rQuestion, up to 59 letters:");
    door.send("\x1b");
    door.read_until("min left): ");
    door.send("Q");
    door.read_rest();
    EXPECT_EQ(door.wait_exit(), 10);
}

}  // namespace
