"""Helpers shared by the whole-program benchmarks: a drop file for a remote
caller, a process's processor time and wake-ups from /proc, and socket reads."""
import os, socket

DORINFO = (b"BENCH BBS\r\nSYSOP\r\nONE\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\n"
           b"JOHN\r\nSMITH\r\nTOWN\r\n1\r\n50\r\n60\r\n")


def proc_cpu_seconds(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def proc_wakeups(pid):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("voluntary_ctxt_switches:"):
            return int(line.split()[1])
    return 0


def drain(sock, quiet):
    """Everything that arrives until the line stays quiet for `quiet` seconds."""
    sock.settimeout(quiet)
    got = b""
    try:
        while True:
            d = sock.recv(65536)
            if not d:
                break
            got += d
    except (socket.timeout, BlockingIOError):
        pass
    return got


def read_until(sock, marker, timeout=10.0):
    sock.settimeout(timeout)
    got = b""
    while marker not in got:
        d = sock.recv(65536)
        if not d:
            break
        got += d
    return got
