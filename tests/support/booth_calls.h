// What a caller types at the booth's screens, for tests that run the real
// door: each starts at the main menu and ends back at it.
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/booth_records.h"
#include "tests/support/e2e.h"

namespace booth_calls {

// Votes answer `answer` on topic `number` of the vote list; the results screen
// the booth showed for it.
inline std::string vote(porticora::e2e::Door& d, int number, int answer) {
    d.send("V");
    d.read_until("main menu: ");
    d.send(std::to_string(number) + "\r");
    d.read_until("to pass: ");
    d.send(std::to_string(answer) + "\r");
    const std::string results = d.read_until("Press any key to continue...");
    d.send(" ");
    d.read_until("main menu: ");
    d.send("\r");
    d.read_until("mins)\n\r");
    return results;
}

// Adds a question with one answer and saves it.
inline void type_question(porticora::e2e::Door& d, const std::string& title, const std::string& text,
                          const std::string& answer) {
    d.send("A");
    d.read_until(" > ");
    d.send(title + "\r");
    d.read_until(" > ");
    d.send(text + "\r");
    d.read_until("1> ");
    d.send(answer + "\r");
    d.read_until("2> ");
    d.send("\r");
    d.read_until("(Y/N) ");
    d.send("Y");
    d.read_until("mins)\n\r");
}

// A new caller's row is saved once the menu is out, before the first key is
// read: waits (up to 10 s) until the booth in `dir` holds `count` callers, for
// a test that changes the booth's files behind the door's back; whether it did.
inline bool callers_saved(const std::string& dir, int count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (booth_records::record_of(porticora::e2e::Door(dir).read_file("quorix.bbs")).caller_count < count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace booth_calls
