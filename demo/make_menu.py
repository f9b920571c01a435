#!/usr/bin/env python3
"""Draws the booth's demo menu three ways: QUORIX.ANS (ANSI), QUORIX.AVT
(AVATAR) and QUORIX.ASC (plain text). The door shows whichever fits the
caller's terminal in place of its built-in menu when the file is in its
working directory. Run it here to draw them again after a change."""

TITLE = b"Q U O R I X   V O T I N G   B O O T H".center(59)
NOTICE = b"Vote once on each question, then see how others voted".center(80).rstrip()
ITEMS = [(b"V", b"Vote on a topic"), (b"R", b"View the results"), (b"A", b"Add a new question"),
         (b"P", b"Page the sysop"), (b"D", b"Delete a question (sysop only)"),
         (b"G", b"Goodbye (log off)"), (b"Q", b"Return to the BBS")]


def ansi():
    o = b"\x1b[0m"
    o += b"\x1b[2;10H\x1b[1;37;44m\xc9" + b"\xcd" * 59 + b"\xbb"
    o += b"\x1b[3;10H\xba" + TITLE + b"\xba"
    o += b"\x1b[4;10H\xc8" + b"\xcd" * 59 + b"\xbc"
    o += b"\x1b[6;1H\x1b[0;36m" + NOTICE
    for i, (key, text) in enumerate(ITEMS):
        o += b"\x1b[%d;24H\x1b[1;33m[%s]\x1b[0;36m %s" % (8 + i, key, text)
    o += b"\x1b[16;10H\x1b[0;34m" + b"\xb0" * 61
    o += b"\x1b[18;1H\x1b[0m"
    return o


def avatar():
    def goto(row, col):
        return b"\x16\x08" + bytes([row, col])

    def colour(attr):
        return b"\x16\x01" + bytes([attr])

    o = colour(0x07)
    o += goto(2, 10) + colour(0x1F) + b"\xc9\x19\xcd\x3b\xbb"
    o += goto(3, 10) + b"\xba" + TITLE + b"\xba"
    o += goto(4, 10) + b"\xc8\x19\xcd\x3b\xbc"
    o += goto(6, 1) + colour(0x03) + NOTICE
    for i, (key, text) in enumerate(ITEMS):
        o += goto(8 + i, 24) + colour(0x0E) + b"[" + key + b"]" + colour(0x03) + b" " + text
    o += goto(16, 10) + colour(0x01) + b"\x19\xb0\x3d"
    o += goto(18, 1) + colour(0x07)
    return o


def plain():
    rows = [b"", b"         +" + b"-" * 59 + b"+", b"         |" + TITLE + b"|", b"         +" + b"-" * 59 + b"+", b"",
            NOTICE, b""]
    rows += [b" " * 23 + b"[" + key + b"] " + text for key, text in ITEMS]
    rows += [b"", b""]
    return b"\r\n".join(rows)


if __name__ == "__main__":
    for name, body in (("QUORIX.ANS", ansi()), ("QUORIX.AVT", avatar()), ("QUORIX.ASC", plain())):
        with open(name, "wb") as f:
            f.write(body)
