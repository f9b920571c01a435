#!/usr/bin/env python3
"""Whole-program speed of a display file: the door showing a QUORIX.ANS
(paging off) to a caller on a socket, against `cat` of the same file into the
same kind of socket. Both are timed from the start of the process to the last
byte of the file reaching the caller; door and cat runs are interleaved and
the medians compared. Two files: a synthetic stream, and the real art of
tests/data/art (every ANSI file there, repeated to the size). Exits 1 when the
door takes more than 1.5 times as long as cat (1.6 times from 16 MiB up).

With --view the door also draws the call on its local view (a pseudo-terminal
a thread drains), as a sysop watching would see it; that ratio is printed
beside the others and not held to the limit.

Usage: show_file_vs_cat.py BUILD/quorix [runs] [--view] [--mib N]"""
import os, pty, shutil, socket, statistics, subprocess, sys, tempfile, threading, time

ART_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "data", "art")


def limit_for(mib):
    return 1.6 if mib >= 16 else 1.5


def real_art(size):
    names = sorted(n for n in os.listdir(ART_DIR) if n.lower().endswith(".ans"))
    art = b"".join(open(os.path.join(ART_DIR, n), "rb").read() for n in names)
    # A tail of its own: the art repeats, and the end of the file must be
    # told from the end of an earlier round.
    tail = b"\x1b[0m\r\n-- the end of the art --\r\n"
    out = bytearray()
    while len(out) < size - len(tail):
        out += art
    return bytes(out[:size - len(tail)]) + tail


def mixed_ansi(size):
    art = [b"\xdb\xdb\xb2\xb1\xb0 ", b"\xc9\xcd\xcd\xcd\xbb", b"Welcome to the booth! ",
           b"\xba  [V]ote   [R]esults  \xba", b"-=*=-"]
    out, i, row = bytearray(), 0, 1
    while len(out) < size:
        i += 1
        out += b"\x1b[%d;%dH\x1b[%d;%d;%dm" % (row, 1 + i % 20, i % 2, 30 + i % 8, 40 + (i // 8) % 8)
        for k in range(3):
            out += art[(i + k) % 5]
        if i % 7 == 0:
            out += b"\x1b[s\x1b[1;70H\x1b[1;37mclock\x1b[u"
        out += b"\x1b[K\r\n"
        row = row % 23 + 1
    return bytes(out[:size - 2]) + b"\r\n"


def exitinfo():
    rec = bytearray(476)
    rec[0:2] = (38400).to_bytes(2, "little")
    name = b"John Smith"
    rec[241] = len(name)
    rec[242:242 + len(name)] = name
    rec[360] = 0x0A  # ANSI, clear screen; no pause bit: paging off
    rec[373:375] = (50).to_bytes(2, "little")
    rec[389:391] = (23).to_bytes(2, "little")
    rec[435:437] = (60).to_bytes(2, "little")
    return bytes(rec)


def read_until(sock, data_end, want_total):
    """Reads until `data_end` has arrived and at least want_total bytes came."""
    got = bytearray()
    while True:
        chunk = sock.recv(1 << 20)
        if not chunk:
            return bytes(got)
        got += chunk
        if len(got) >= want_total and got.find(data_end, max(0, len(got) - len(chunk) - len(data_end))) >= 0:
            return bytes(got)


def drain(fd):
    while True:
        try:
            if not os.read(fd, 65536):
                return
        except OSError:
            return


def run_door(binary, workdir, body, view=False):
    ours, theirs = socket.socketpair()
    env = {k: v for k, v in os.environ.items() if not k.startswith("PORTICORA_")}
    env.update(PORTICORA_LINE="fd:%d" % theirs.fileno())
    terminal = subprocess.DEVNULL
    if view:
        master, terminal = pty.openpty()
        env.update(TERM="xterm")
        reader = threading.Thread(target=drain, args=(master,))
        reader.start()
    else:
        env.update(PORTICORA_LOCAL="off")
    # Started the way cat is (no preexec_fn: that alone would force Python's
    # slow fork path and cost the door a millisecond or two cat does not pay).
    start = time.perf_counter()
    proc = subprocess.Popen([binary, "."], cwd=workdir, env=env, pass_fds=(theirs.fileno(),),
                            stdin=terminal, stdout=terminal, stderr=subprocess.DEVNULL)
    theirs.close()
    got = read_until(ours, body[-64:], len(body))
    elapsed = time.perf_counter() - start
    assert body in got, "the door did not send the file byte for byte"
    ours.sendall(b"q")
    ours.settimeout(30)
    try:
        while ours.recv(65536):
            pass
    except OSError:
        pass
    proc.wait(timeout=30)
    ours.close()
    if view:
        os.close(terminal)  # the door is gone too: the reader sees the end
        reader.join()
        os.close(master)
    return elapsed


def run_cat(path, body):
    ours, theirs = socket.socketpair()
    start = time.perf_counter()
    proc = subprocess.Popen(["cat", path], stdout=theirs.fileno(), stdin=subprocess.DEVNULL)
    theirs.close()
    got = read_until(ours, body[-64:], len(body))
    elapsed = time.perf_counter() - start
    proc.wait()
    ours.close()
    assert got == body
    return elapsed


def compare(binary, work, body, runs, view):
    """Median seconds of door, cat and (with view) the door with its view."""
    path = os.path.join(work, "QUORIX.ANS")
    with open(path, "wb") as f:
        f.write(body)
    door, cat, viewed = [], [], []
    data = os.path.join(work, "quorix.bbs")
    for _ in range(runs):
        cat.append(run_cat(path, body))
        door.append(run_door(binary, work, body))
        os.remove(data) if os.path.exists(data) else None
        if view:
            viewed.append(run_door(binary, work, body, view=True))
            os.remove(data) if os.path.exists(data) else None
    return statistics.median(door), statistics.median(cat), statistics.median(viewed) if view else None


def main():
    argv = sys.argv[1:]
    view = "--view" in argv
    mib = 1
    if "--mib" in argv:
        mib = int(argv[argv.index("--mib") + 1])
        del argv[argv.index("--mib"):argv.index("--mib") + 2]
    args = [a for a in argv if a != "--view"]
    binary = os.path.abspath(args[0])
    runs = int(args[1]) if len(args) > 1 else 15
    limit = limit_for(mib)
    # In memory where there is such a place: the door's start writes its data
    # file with fsync, which on a disk costs more than the whole display.
    work = tempfile.mkdtemp(prefix="show-vs-cat-", dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
    ok = True
    try:
        with open(os.path.join(work, "DORINFO1.DEF"), "wb") as f:
            f.write(b"\r\n".join([b"EXAMPLE BBS", b"JANE", b"DOE", b"COM1", b"38400 BAUD,N,8,1", b"0", b"JOHN",
                                  b"SMITH", b"SPRINGFIELD", b"1", b"50", b"60"]) + b"\r\n")
        with open(os.path.join(work, "EXITINFO.BBS"), "wb") as f:
            f.write(exitinfo())
        for name, body in (("synthetic", mixed_ansi(mib << 20)), ("real art", real_art(mib << 20))):
            d, c, v = compare(binary, work, body, runs, view)
            print("%d MiB %s to a socket: door %.1f ms, cat %.1f ms, ratio %.2f (limit %.1f)"
                  % (mib, name, d * 1000, c * 1000, d / c, limit))
            if view:
                print("   with the local view on: door %.1f ms, ratio %.2f" % (v * 1000, v / c))
            ok = ok and d / c <= limit
        return 0 if ok else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
