// One caller at the real door, for the shared-poll test's boards: starts the
// door in the booth directory over a socket pair as the harness does, types
// what it is told at the booth's screens, quits, and exits 0 when the door
// ended as it should.
//   booth_caller BOOTHDIR NAME ACTION...
//     add TITLE TEXT ANSWER,ANSWER,...   adds a question
//     vote N A                            votes answer A of question N
//     other N TEXT                        votes a new "Other" answer on question N
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/booth_calls.h"
#include "tests/support/e2e.h"

using namespace porticora::e2e;

namespace {

constexpr char kMenuEnd[] = "mins)\n\r";

void add(Door& d, const std::string& title, const std::string& text, const std::string& answers) {
    d.send("A");
    d.read_until(" > ");
    d.send(title + "\r");
    d.read_until(" > ");
    d.send(text + "\r");
    std::stringstream in(answers);
    int n = 1;
    for (std::string a; std::getline(in, a, ',');) {
        d.read_until(std::to_string(n++) + "> ");
        d.send(a + "\r");
    }
    d.read_until(std::to_string(n) + "> ");
    d.send("\r");
    d.read_until("(Y/N) ");
    d.send("Y");
    d.read_until(kMenuEnd);
}

void other(Door& d, const std::string& number, const std::string& text) {
    d.send("V");
    d.read_until("main menu: ");
    d.send(number + "\r");
    d.read_until("to pass: ");
    d.send("O\r");
    d.read_until("answer?\n\r");
    d.read_until("> ");
    d.send(text + "\r");
    d.read_until("Press any key to continue...");
    d.send(" ");
    d.read_until("main menu: ");
    d.send("\r");
    d.read_until(kMenuEnd);
}

int run(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: booth_caller BOOTHDIR NAME ACTION...\n");
        return 2;
    }
    const std::string booth = argv[1], name = argv[2];
    const std::string node = booth + "/node-" + name;
    std::filesystem::create_directories(node);
    DorinfoCaller c;
    c.first = name;
    c.last = "CALLER";
    std::ofstream(node + "/DORINFO1.DEF") << dorinfo1(c);
    Door d(booth);
    d.start({node});
    d.read_until(kMenuEnd);
    for (int i = 3; i < argc;) {
        const std::string what = argv[i];
        if (what == "add" && i + 3 < argc) {
            add(d, argv[i + 1], argv[i + 2], argv[i + 3]);
            i += 4;
        } else if (what == "vote" && i + 2 < argc) {
            booth_calls::vote(d, std::stoi(argv[i + 1]), std::stoi(argv[i + 2]));
            i += 3;
        } else if (what == "other" && i + 2 < argc) {
            other(d, argv[i + 1], argv[i + 2]);
            i += 3;
        } else {
            std::fprintf(stderr, "booth_caller: cannot do \"%s\"\n", what.c_str());
            return 2;
        }
    }
    d.send("Q");
    const int rc = d.wait_exit();
    std::filesystem::remove_all(node);
    if (rc != 10) {
        std::fprintf(stderr, "booth_caller: the door ended with %d:\n%s\n", rc, d.output().c_str());
        return 1;
    }
    return ::testing::UnitTest::GetInstance()->ad_hoc_test_result().Failed() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    return run(argc, argv);
}
