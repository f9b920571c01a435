#!/usr/bin/env python3
"""Instructions per echoed key: echo_key.py's door (hello-door at its line
input, a caller on a socket pair typing a character and a backspace in turn)
run under callgrind twice, with two key counts. The difference of the two
totals over the difference of the counts is the cost of one key and its echo,
start-up and ending cancelled out. Needs valgrind; prints the figure.

Usage: echo_key_instructions.py BUILD_DIR [keys_low keys_high]"""
import os, re, shutil, subprocess, sys, tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from doorproc import DORINFO, read_until  # noqa: E402
from echo_key import PROMPT, key, finish  # noqa: E402
import socket  # noqa: E402


def instructions(door, node, keys):
    out = os.path.join(node, f"callgrind.{keys}")
    caller, line = socket.socketpair()
    env = dict(os.environ, PORTICORA_LINE=f"fd:{line.fileno()}", PORTICORA_LOCAL="off")
    cmd = ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", door, node]
    p = subprocess.Popen(cmd, cwd=node, env=env, pass_fds=[line.fileno()], stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    line.close()
    read_until(caller, PROMPT, timeout=60)
    caller.settimeout(30)
    for i in range(keys):
        key(caller, i)
    finish(p, caller)
    for l in open(out):
        if l.startswith("summary:") or l.startswith("totals:"):
            return int(l.split()[1])
    raise SystemExit("no totals in " + out)


def main():
    build = os.path.abspath(sys.argv[1])
    low, high = (int(sys.argv[2]), int(sys.argv[3])) if len(sys.argv) > 3 else (100, 500)
    door = os.path.join(build, "examples", "hello-door", "hello-door")
    if not shutil.which("valgrind"):
        print("valgrind is not installed")
        return 1
    node = tempfile.mkdtemp(prefix="echo-key-ir-")
    try:
        open(os.path.join(node, "DORINFO1.DEF"), "wb").write(DORINFO)
        a, b = instructions(door, node, low), instructions(door, node, high)
        print(f"{low} keys: {a} instructions, {high} keys: {b}; "
              f"per echoed key: {(b - a) / (high - low):.0f}")
        return 0
    finally:
        shutil.rmtree(node, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
