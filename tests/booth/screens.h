// What the booth sends for its fixed screens, built from their parts, for the
// unit and the end-to-end tests alike.
#pragma once

#include <string>

namespace booth_screens {

inline const std::string kSignOn = "[Quorix 3.20] Polls by and for the callers of this board\n\r";
inline const std::string kNotice = "     Vote once on each question, then see how others voted\n\r";
// Colour changes between the booth's four colours, for an ANSI caller.
inline const std::string R = "\x1b[31m", G = "\x1b[32m", C = "\x1b[36m", Y = "\x1b[33m";
// Light red after start-up's colour 7.
// The screen clear an ANSI caller gets: the form feed, then ED and CUP.
inline const std::string kCls = "\x0c\x1b[2J\x1b[H";
inline const std::string kFirstRed = "\x1b[1;31m";

inline std::string rule(char left, char fill, char right) {
    return std::string(1, left) + std::string(35, fill) + std::string(1, right);
}

// The menu screen from its form feed to the command prompt; `red` is how the
// first colour change reads after whatever colour came before.
inline std::string menu(const std::string& red, bool sysop, bool ansi = true, int minutes = 60) {
    std::string s = ansi ? kCls : "\x0c";
    if (ansi) {
        s += red + "\n\r" + rule('\xDA', '\xC4', '\xBF') + "\n\r\xB3 " + G + "Quorix \xFE Porticora 3.30 Demo Door " +
             R + "\xB3\n\r" + rule('\xC0', '\xC4', '\xD9') + "\n\r";
    } else {
        s += "\n\r" + rule('+', '-', '+') + "\n\r| Quorix - Porticora 3.30 Demo Door |\n\r" + rule('+', '-', '+') +
             "\n\r";
    }
    s += kNotice;
    if (ansi) s += C;
    s += "\n\r       [V] Vote on a Topic\n\r       [R] View results\n\r       [A] Add a new question\n\r"
         "       [P] Page Sysop\n\r";
    if (sysop) s += "       [D] Delete Booth\n\r";
    s += "       [G] Goodbye (Logoff)\n\r       [Q] Return to BBS\n\r\n\r";
    if (ansi) s += Y;
    s += "Select Command (" + std::to_string(minutes) + " mins)\n\r";
    if (ansi) s += C;
    return s;
}

}  // namespace booth_screens
