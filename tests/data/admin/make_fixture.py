#!/usr/bin/env python3
"""Writes the booth files the quorix-admin tests read (quorix.bbs layout)."""
import struct
import sys

SIZE = 39204


def record(questions, callers):
    b = bytearray(SIZE)
    struct.pack_into("<h", b, 0, len(questions))
    for q, (title, creator, text, answers) in enumerate(questions):
        b[2 + 60 * q:2 + 60 * q + len(title)] = title
        b[1202 + 36 * q:1202 + 36 * q + len(creator)] = creator
        b[1922 + 60 * q:1922 + 60 * q + len(text)] = text
        struct.pack_into("<h", b, 3122 + 2 * q, len(answers))
        total = 0
        for j, (answer, votes) in enumerate(answers):
            at = 3162 + 1200 * q + 60 * j
            b[at:at + len(answer)] = answer
            struct.pack_into("<h", b, 27202 + 40 * q + 2 * j, votes)
            total += votes
        struct.pack_into("<h", b, 27162 + 2 * q, total)
    struct.pack_into("<h", b, 28002, len(callers))
    for u, (name, voted) in enumerate(callers):
        b[28004 + 36 * u:28004 + 36 * u + len(name)] = name
        for q in voted:
            b[35204 + 20 * u + q - 1] = 1
    return bytes(b)


# Three questions; texts that each export format must escape: quotes, commas,
# markup, a CP437 letter (0x82, e acute) and an ESC sequence in an answer.
SAMPLE = record(
    [
        (b"Best editor", b"Jane Doe", b"Which editor do you use most?",
         [(b"vi", 3), (b"Emacs", 2), (b"\"Edit\", the DOS one", 2)]),
        (b"Caf\x82 <night> & day", b"Ann Caller", b"Coffee or tea?",
         [(b"Coffee", 1), (b"Tea \x1b[2J\x1b[31mRED", 0)]),
        (b"Empty one", b"Bob", b"Nobody has answered yet", []),
    ],
    [(b"Jane Doe", [1, 2]), (b"Ann Caller", [1]), (b"Bob", [1]),
     (b"Caller 4", [1]), (b"Caller 5", [1]), (b"Caller 6", [1]), (b"Caller 7", [1])],
)

# For the question options (quorix-admin set gives them, see README.md): a
# multi-pick question whose votes outnumber its callers, with an answer long
# enough to wrap; one that closes; one whose results only the sysop sees; and
# one left with the defaults.
OPTIONS = record(
    [
        (b"Languages", b"Jane Doe", b"Which languages do you write? Pick up to three.",
         [(b"C", 4), (b"Pascal", 3), (b"BASIC", 2),
          (b"Assembly language, where every cycle and every byte counts", 1)]),
        (b"Best year", b"Bob", b"Was 1995 the best year for BBSes?", [(b"Yes", 2), (b"No", 1)]),
        (b"Sysop of the year", b"Ann Caller", b"Who runs the best board?", [(b"Ann", 1), (b"Bob", 2)]),
        (b"Modems", b"Bob", b"Your modem's speed?", [(b"2400", 1), (b"14400", 2), (b"28800", 1)]),
    ],
    [(b"Jane Doe", [1, 2, 3, 4]), (b"Ann Caller", [1, 2, 3, 4]), (b"Bob", [1, 2, 3, 4]), (b"Caller 4", [1, 4])],
)

if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else "sample.bbs"
    with open(out, "wb") as f:
        f.write(OPTIONS if "options" in out else SAMPLE)
