// A mixed ANSI stream as BBS art is drawn: colour runs, cursor positioning,
// save/restore, cursor moves, line ends, clears to the end of the row and the
// odd whole-screen clear.
#pragma once

#include <cstddef>
#include <string>

inline std::string mixed_ansi_stream(size_t size) {
    static const char* const kArt[] = {"\xdb\xdb\xb2\xb1\xb0 ", "\xc9\xcd\xcd\xcd\xbb", "Welcome to the booth! ",
                                       "\xba  [V]ote   [R]esults  \xba", "-=*=-"};
    std::string s;
    unsigned row = 1, i = 0;
    while (s.size() < size) {
        ++i;
        s += "\x1b[" + std::to_string(row) + ";" + std::to_string(1 + i % 20) + "H";
        s += "\x1b[" + std::to_string(i % 2) + ";" + std::to_string(30 + i % 8) + ";" +
             std::to_string(40 + (i / 8) % 8) + "m";
        for (int k = 0; k < 3; ++k) s += kArt[(i + k) % 5];
        if (i % 7 == 0) s += "\x1b[s\x1b[1;70H\x1b[1;37mclock\x1b[u";
        if (i % 11 == 0) s += "\x1b[5C\x1b[2A\x1b[2B\x1b[3D";
        s += "\x1b[K\r\n";
        row = row % 23 + 1;
        if (i % 500 == 0) s += "\x1b[2J";
    }
    s.resize(size);
    return s;
}
