// The example door as a BBS runs it: a DORINFO1.DEF, the caller on a socket
// pair, exact bytes both ways. HELLO_DOOR names the program when it is not
// the one built in this tree (a copy built against the installed kit).
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/e2e.h"

using namespace porticora::e2e;

namespace {

std::string program() {
    const char* other = std::getenv("HELLO_DOOR");
    return other && *other ? other : HELLO_DOOR_IN_TREE;
}

TEST(HelloDoor, GreetsAsksShowsTheTimeLeftAndReturnsToTheBbs) {
    Door door;
    door.set_program(program());
    door.write_file("DORINFO1.DEF", dorinfo1({}));
    door.start();
    // Light grey first (an ANSI caller), then the greeting and the question.
    EXPECT_EQ(door.read_until("today? "),
              "\x1b[0;0;37;40mHello, John Smith, and welcome to Example Bbs!\n\rWhat brings you here today? ");
    door.send("Votes\b\bes!\r");
    EXPECT_EQ(door.read_rest(), "Votes\b \b\b \bes!\n\r\"Votes!\" - thank you. You have 60 minutes left.\n\r");
    EXPECT_EQ(door.wait_exit(), 10);
    EXPECT_EQ(door.output(), "");
}

TEST(HelloDoor, AMissingDropFileSaysWhereItLooked) {
    Door door;
    door.set_program(program());
    door.start({"nowhere"});
    EXPECT_EQ(door.wait_exit(), 0);
    EXPECT_EQ(door.output(), "Critical Error [Porticora]: Door caller information file missing.\n" + door.dir() +
                                 "/nowhere: no such directory\n\n");
}

}  // namespace
