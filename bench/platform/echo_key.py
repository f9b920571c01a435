#!/usr/bin/env python3
"""Cost of echoing one key: the example door (hello-door) at its line input,
a caller on a socket pair typing a character and a backspace in turn, each
answered by the door's echo.

1. System calls per echoed key, counted with strace between the prompt and
   the last key (target: 3 - the wait, the read, the write).
2. Key-to-echo time against a bare poll/read/write echo (bare_echo) on the
   same kind of socket pair; client, door and echo pinned to one CPU, keys to
   the two sent in turn, medians compared (target: at most 1.3 times).

Exits 1 when either target is missed.

Usage: echo_key.py BUILD_DIR [keys]"""
import os, re, shutil, socket, statistics, subprocess, sys, tempfile, time

CALLS_TARGET = 3
RATIO_LIMIT = 1.3
PROMPT = b"What brings you here today? "

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from doorproc import DORINFO, read_until  # noqa: E402


def start(argv, node, pinned, trace=None):
    caller, line = socket.socketpair()
    env = dict(os.environ, PORTICORA_LINE=f"fd:{line.fileno()}", PORTICORA_LOCAL="off")
    cmd = [a.replace("FD", str(line.fileno())) for a in argv]
    if trace:
        cmd = ["strace", "-f", "-s", "256", "-o", trace] + cmd
    if pinned:
        cmd = ["taskset", "-c", "0"] + cmd
    p = subprocess.Popen(cmd, cwd=node, env=env, pass_fds=[line.fileno()], stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    line.close()
    return p, caller


def key(sock, i, door=True):
    """One key and its whole echo (the door rubs out a backspace: 3 bytes); seconds taken."""
    k, want = (b"a", 1) if i % 2 == 0 else (b"\b", 3 if door else 1)
    t = time.perf_counter()
    sock.sendall(k)
    got = 0
    while got < want:
        got += len(sock.recv(64))
    return time.perf_counter() - t


def finish(p, sock):
    sock.sendall(b"\r")
    sock.settimeout(5)
    try:
        while sock.recv(4096):
            pass
    except OSError:
        pass
    sock.close()
    p.wait(timeout=10)


def calls_per_key(door, node, keys):
    trace = os.path.join(node, "trace")
    p, sock = start([door, node], node, False, trace)
    read_until(sock, PROMPT)
    time.sleep(0.2)
    sock.settimeout(5)
    for i in range(keys):
        key(sock, i)
    time.sleep(0.2)
    finish(p, sock)
    lines = open(trace).read().splitlines()
    start_at = next(i for i, l in enumerate(lines) if "What brings you here" in l and "send" in l)
    end_at = next(i for i, l in enumerate(lines) if re.search(r'recvfrom\(\d+, "\\r"', l))
    # The wait that the last key's return ends is not the keys' own.
    calls = [l for l in lines[start_at + 1:end_at] if not l.split(" ", 1)[1].startswith(("<...", "+++", "---"))]
    calls = calls[:-1] if calls and "ppoll" in calls[-1] else calls
    return len(calls) / keys


def main():
    build = os.path.abspath(sys.argv[1])
    keys = int(sys.argv[2]) if len(sys.argv) > 2 else 400
    door = os.path.join(build, "examples", "hello-door", "hello-door")
    bare = os.path.join(build, "bench", "platform", "bare_echo")
    node = tempfile.mkdtemp(prefix="echo-key-")
    try:
        open(os.path.join(node, "DORINFO1.DEF"), "wb").write(DORINFO)
        ok = True
        if shutil.which("strace"):
            per_key = calls_per_key(door, node, 40)
            print(f"system calls per echoed key: {per_key:.2f} (target {CALLS_TARGET})")
            ok = ok and per_key <= CALLS_TARGET
        else:
            print("strace is not installed: system calls not counted")

        os.sched_setaffinity(0, {0})
        dp, dsock = start([door, node], node, True)
        read_until(dsock, PROMPT)
        bp, bsock = start([bare, "FD"], node, True)
        dsock.settimeout(5)
        bsock.settimeout(5)
        door_t, bare_t = [], []
        for i in range(keys):
            door_t.append(key(dsock, i))
            bare_t.append(key(bsock, i, door=False))
        finish(dp, dsock)
        bsock.close()
        bp.wait(timeout=10)
        d, b = statistics.median(door_t), statistics.median(bare_t)
        print(f"key to echo, median of {keys}: door {d * 1e6:.1f} us, bare echo {b * 1e6:.1f} us, "
              f"ratio {d / b:.2f} (limit {RATIO_LIMIT})")
        ok = ok and d / b <= RATIO_LIMIT
        print("ok" if ok else "missed")
        return 0 if ok else 1
    finally:
        shutil.rmtree(node, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
