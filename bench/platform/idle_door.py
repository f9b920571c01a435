#!/usr/bin/env python3
"""Whole-program cost of a door waiting at a prompt: the door runs with a
caller on a socket pair (PORTICORA_LINE=fd:N), sits at the booth's menu for a
while, and is measured from /proc: processor time and wake-ups (voluntary
context switches) while idle, then the time from a key sent by the caller to
the first byte of the door's answer. Then, with strace, the same idle span
once more, counting the waits that ended (wake-ups) and the reads that found
nothing. Exits 1 when idle costs more than 1% of one processor, the median
answer takes longer than 5 ms, the door wakes more than twice a minute or
makes any empty read while idle.

Usage: idle_door.py BUILD/quorix [idle_seconds] [keys]   (idle_seconds: 60)"""
import datetime, os, re, shutil, socket, statistics, subprocess, sys, tempfile, time

CPU_LIMIT = 0.01
LATENCY_LIMIT_MS = 5.0
WAKEUPS_PER_MINUTE = 2

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from doorproc import DORINFO, drain, proc_cpu_seconds, proc_wakeups  # noqa: E402


def main():
    door = os.path.abspath(sys.argv[1])
    idle = float(sys.argv[2]) if len(sys.argv) > 2 else 60.0
    keys = int(sys.argv[3]) if len(sys.argv) > 3 else 20
    with tempfile.TemporaryDirectory() as node:
        open(os.path.join(node, "DORINFO1.DEF"), "wb").write(DORINFO)
        caller, line = socket.socketpair()
        env = dict(os.environ, PORTICORA_LINE=f"fd:{line.fileno()}", PORTICORA_LOCAL="off")
        p = subprocess.Popen([door, node], cwd=node, env=env, pass_fds=[line.fileno()],
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        line.close()
        drain(caller, 1.0)  # sign-on and menu
        cpu0, wake0, t0 = proc_cpu_seconds(p.pid), proc_wakeups(p.pid), time.monotonic()
        time.sleep(idle)
        cpu1, wake1, t1 = proc_cpu_seconds(p.pid), proc_wakeups(p.pid), time.monotonic()
        share = (cpu1 - cpu0) / (t1 - t0)
        wakeups = (wake1 - wake0) / (t1 - t0)

        # Answer time: "R" opens the topic list, Enter goes back to the menu.
        times = []
        caller.settimeout(2.0)
        for _ in range(keys):
            start = time.monotonic()
            caller.sendall(b"R")
            caller.recv(65536)
            times.append((time.monotonic() - start) * 1000)
            drain(caller, 0.05)
            caller.sendall(b"\r")
            drain(caller, 0.05)
        caller.sendall(b"Q")
        drain(caller, 0.5)
        caller.close()
        p.wait(timeout=10)

    median = statistics.median(times)
    print(f"idle {t1 - t0:.1f} s: processor {share * 100:.3f}% of one core, {wakeups:.2f} wake-ups/s")
    print(f"key to answer over {keys} keys: median {median:.2f} ms, worst {max(times):.2f} ms")
    ok = share <= CPU_LIMIT and median <= LATENCY_LIMIT_MS
    if shutil.which("strace"):
        woke, empty = traced_idle(door, idle)
        allowed = WAKEUPS_PER_MINUTE * max(1.0, idle / 60.0)
        print(f"traced idle {idle:.0f} s: {woke} wake-ups (at most {allowed:.0f}), {empty} empty reads (none allowed)")
        ok = ok and woke <= allowed and empty == 0
    else:
        print("strace is not installed: wake-ups and empty reads not counted")
    print("ok" if ok else "too slow")
    return 0 if ok else 1


def traced_idle(door, idle):
    """Wake-ups (ppoll calls that returned) and reads that found nothing, idle at the menu."""
    with tempfile.TemporaryDirectory() as node:
        open(os.path.join(node, "DORINFO1.DEF"), "wb").write(DORINFO)
        trace = os.path.join(node, "trace")
        caller, line = socket.socketpair()
        env = dict(os.environ, PORTICORA_LINE=f"fd:{line.fileno()}", PORTICORA_LOCAL="off")
        p = subprocess.Popen(["strace", "-f", "-ttt", "-o", trace, door, node], cwd=node, env=env,
                             pass_fds=[line.fileno()], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        line.close()
        drain(caller, 1.0)
        t0 = time.time()
        time.sleep(idle)
        t1 = time.time()
        caller.sendall(b"Q")
        drain(caller, 0.5)
        caller.close()
        p.wait(timeout=10)
        woke = empty = 0
        for entry in open(trace):
            parts = entry.split(None, 2)
            if len(parts) < 3 or not (t0 <= float(parts[1]) <= t1):
                continue
            call = parts[2]
            # Each wait begun in the span follows a wake-up from the one before.
            if re.match(r"(ppoll|poll|epoll_wait|select|pselect6)\(", call):
                woke += 1
            if re.match(r"(read|recvfrom|recvmsg)\(", call) and "EAGAIN" in call:
                empty += 1
        return woke, empty


if __name__ == "__main__":
    sys.exit(main())
