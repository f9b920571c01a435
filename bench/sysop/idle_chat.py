#!/usr/bin/env python3
"""Whole-program cost of a chat in which nobody types, next to the same door
idle at its menu: the door runs headless with a caller on a socket pair and
its sysop console on a Unix socket; the console presses Alt-C. Processor time
and wake-ups (voluntary context switches) come from /proc. Also measured: the
time from a caller's key in chat to its echo, and from there to the sysop
console's screen showing it. Exits 1 when an idle chat costs more than 1% of
one processor or more than twice the menu's idle cost plus 0.2% of a core.

Usage: idle_chat.py BUILD/quorix [idle_seconds] [keys]"""
import os, socket, statistics, subprocess, sys, tempfile, time

CPU_LIMIT = 0.01

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from doorproc import DORINFO, drain, proc_cpu_seconds, proc_wakeups, read_until  # noqa: E402


def idle_cost(pid, seconds):
    cpu0, wake0, t0 = proc_cpu_seconds(pid), proc_wakeups(pid), time.monotonic()
    time.sleep(seconds)
    cpu1, wake1, t1 = proc_cpu_seconds(pid), proc_wakeups(pid), time.monotonic()
    return (cpu1 - cpu0) / (t1 - t0), (wake1 - wake0) / (t1 - t0)


def key_message(code):
    return b"K\x02\x00" + bytes([code & 0xFF, code >> 8])


def main():
    door = os.path.abspath(sys.argv[1])
    idle = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    keys = int(sys.argv[3]) if len(sys.argv) > 3 else 20
    with tempfile.TemporaryDirectory() as node:
        open(os.path.join(node, "DORINFO1.DEF"), "wb").write(DORINFO)
        sock_path = os.path.join(node, "sysop.sock")
        caller, line = socket.socketpair()
        env = dict(os.environ, PORTICORA_LINE=f"fd:{line.fileno()}", PORTICORA_LOCAL="off",
                   PORTICORA_SYSOP_SOCKET=sock_path)
        p = subprocess.Popen([door, node], cwd=node, env=env, pass_fds=[line.fileno()],
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        line.close()
        read_until(caller, b"Select Command")
        drain(caller, 0.5)
        sysop = socket.socket(socket.AF_UNIX)
        sysop.connect(sock_path)
        drain(sysop, 0.5)

        menu_share, menu_wake = idle_cost(p.pid, idle)

        sysop.sendall(key_message(0x2E00))  # Alt-C
        read_until(caller, b"Sysop breaking in for chat...\n\r\n\r")
        drain(caller, 0.5)
        drain(sysop, 0.5)
        chat_share, chat_wake = idle_cost(p.pid, idle)

        echo, watched = [], []
        sysop.setblocking(False)
        for i in range(keys):
            ch = bytes([ord("a") + i % 26])
            start = time.monotonic()
            caller.sendall(ch)
            read_until(caller, ch)
            echo.append((time.monotonic() - start) * 1000)
            got = b""
            sysop.settimeout(2.0)
            while ch not in got:
                got += sysop.recv(65536)
            watched.append((time.monotonic() - start) * 1000)
            time.sleep(0.02)

        sysop.sendall(key_message(0x011B))  # Esc ends chat
        read_until(caller, b"Chat mode ended...")
        sysop.sendall(key_message(0x2300))  # Alt-H
        p.wait(timeout=10)
        sysop.close()
        caller.close()

    print(f"menu idle {idle:.0f} s: processor {menu_share * 100:.3f}% of one core, {menu_wake:.2f} wake-ups/s")
    print(f"chat idle {idle:.0f} s: processor {chat_share * 100:.3f}% of one core, {chat_wake:.2f} wake-ups/s")
    print(f"chat echo of a caller's key: median {statistics.median(echo):.2f} ms, max {max(echo):.2f} ms")
    print(f"the same key on the sysop console: median {statistics.median(watched):.2f} ms, "
          f"max {max(watched):.2f} ms")
    ok = chat_share <= CPU_LIMIT and chat_share <= 2 * menu_share + 0.002
    print("ok" if ok else "FAILED: an idle chat costs more than an idle menu")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
