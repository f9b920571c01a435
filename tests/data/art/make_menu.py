#!/usr/bin/env python3
"""Draws the booth-style test menu twice: MENU.ANS (ANSI) and MENU.AVT (AVATAR).
Both must come out as the same screen."""

def ansi():
    o = b"\x1b[0m\x1b[2J"
    o += b"\x1b[2;10H\x1b[1;37;44m" + b"\xc9" + b"\xcd" * 59 + b"\xbb"
    o += b"\x1b[3;10H\xba" + b"Q U O R I X   V O T I N G   B O O T H".center(59) + b"\xba"
    o += b"\x1b[4;10H\xc8" + b"\xcd" * 59 + b"\xbc"
    for i, (k, t) in enumerate([(b"V", b"Vote on a topic"), (b"R", b"See the results"),
                                 (b"A", b"Add a topic"), (b"P", b"Page the sysop"),
                                 (b"G", b"Goodbye")]):
        o += b"\x1b[%d;20H\x1b[0;1;33m[%s]\x1b[0;36m %s" % (7 + i, k, t)
    for r in range(15, 18):
        o += b"\x1b[%d;20H\x1b[0;1;34;44m" % r + b"\xb0" * 40
    o += b"\x1b[20;1H\x1b[0;1;30m" + b"\xc4" * 80
    o += b"\x1b[0mYour choice: "
    return o

def avatar():
    o = b"\x0c"
    o += b"\x16\x08\x02\x0a\x16\x01\x1f" + b"\xc9\x19\xcd\x3b\xbb"
    o += b"\x16\x08\x03\x0a\xba" + b"Q U O R I X   V O T I N G   B O O T H".center(59) + b"\xba"
    o += b"\x16\x08\x04\x0a\xc8\x19\xcd\x3b\xbc"
    for i, (k, t) in enumerate([(b"V", b"Vote on a topic"), (b"R", b"See the results"),
                                 (b"A", b"Add a topic"), (b"P", b"Page the sysop"),
                                 (b"G", b"Goodbye")]):
        o += b"\x16\x08" + bytes([7 + i, 20]) + b"\x16\x01\x0e[" + k + b"]\x16\x01\x03 " + t
    o += b"\x16\x08\x0f\x14\x16\x0d\x19\xb0\x02\x27"
    o += b"\x16\x08\x14\x01\x16\x01\x08\x19\xc4\x50"
    o += b"\x16\x01\x07Your choice: "
    return o

if __name__ == "__main__":
    open("MENU.ANS", "wb").write(ansi())
    open("MENU.AVT", "wb").write(avatar())
