#!/usr/bin/env python3
"""Whole-program speed of a display file: the door showing a QUORIX.ANS
(paging off) to a caller on a socket, against `cat` of the same file into the
same kind of socket. Two files: a synthetic stream, and the real art of
tests/data/art (every ANSI file there, repeated to the size).

The caller's end is stream_sink, a small program built with the benchmarks
(BUILD/bench/display/stream_sink): a receiver in Python costs more than cat's
whole job and would hold both to its pace. Door and cat runs are interleaved
(which goes first alternates) and the medians compared:
- wall: from the start of the process to the last byte of the file reaching
  the caller (and to the first byte);
- CPU: user + system time of the door's and of cat's whole process (wait4);
- the largest resident set of each, one run through time(1) where it is;
- with --instructions, user-space instructions (valgrind's callgrind, one run
  each, as this machine's counters may not be readable), at the size and with
  a 64-byte file, and the difference per MiB: the cost beyond start-up.
Exits 1 when the door's wall time is more than 1.5 times cat's (1.6 times from
16 MiB up).

With --view the door also draws the call on its local view (a pseudo-terminal
a thread drains), as a sysop watching would see it; that ratio is printed
beside the others and not held to the limit.

Usage: show_file_vs_cat.py BUILD/quorix [--rounds N] [--mib N] [--view]
                           [--instructions [--keep-callgrind DIR]] [--art both|synthetic|real]
                           [--sink PATH] [--python-receiver]"""
import argparse, os, pty, re, shutil, socket, statistics, subprocess, sys, tempfile, threading, time

ART_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "data", "art")
MIB = 1 << 20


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


class SinkReceiver:
    """stream_sink on our end of the socket, set up before the sender starts."""

    def __init__(self, sink, sock, expected_path):
        self.proc = subprocess.Popen([sink, expected_path], stdin=sock.fileno(), stdout=subprocess.PIPE)
        if self.proc.stdout.readline() != b"ready\n":
            raise RuntimeError("stream_sink did not start")
        sock.close()

    def finish(self, timeout):
        try:
            out, _ = self.proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.communicate()
            raise
        got = dict(kv.split("=") for kv in out.decode().split())
        return dict(first_ns=int(got["first_ns"]), last_ns=int(got["last_ns"]), contains=got["contains"] == "1",
                    exact=got["exact"] == "1", cpu_s=(int(got["user_us"]) + int(got["sys_us"])) / 1e6)


class PythonReceiver:
    """The receiver in this process, as the benchmark had it before the sink."""

    def __init__(self, sock, body):
        self.sock, self.body = sock, body

    def finish(self, timeout):
        got, first, last, end = bytearray(), 0, 0, self.body[-64:]
        self.sock.settimeout(timeout)
        while True:
            try:
                chunk = self.sock.recv(1 << 20)
            except OSError:
                break
            if not chunk:
                break
            first = first or time.monotonic_ns()
            got += chunk
            if not last and len(got) >= len(self.body) and got.find(end, max(0, len(got) - len(chunk) - 64)) >= 0:
                last = time.monotonic_ns()
                try:
                    self.sock.sendall(b"q")
                except OSError:
                    pass
        self.sock.close()
        return dict(first_ns=first, last_ns=last, contains=self.body in got, exact=bytes(got) == self.body, cpu_s=0.0)


def drain(fd):
    while True:
        try:
            if not os.read(fd, 65536):
                return
        except OSError:
            return


def run(opts, work, body, kind, view=False, callgrind_out=None, rss_out=None):
    """One run of the door or cat; wall and CPU seconds, instructions, or
    the largest resident set in MiB."""
    path = os.path.join(work, "QUORIX.ANS")
    ours, theirs = socket.socketpair()
    rx = PythonReceiver(ours, body) if opts.python_receiver else SinkReceiver(opts.sink, ours, path)
    stdin = stdout = subprocess.DEVNULL
    env = None
    if kind == "door":
        cmd = [opts.binary, "."]
        env = {k: v for k, v in os.environ.items() if not k.startswith("PORTICORA_")}
        env.update(PORTICORA_LINE="fd:%d" % theirs.fileno())
        if view:
            master, terminal = pty.openpty()
            env.update(TERM="xterm")
            reader = threading.Thread(target=drain, args=(master,))
            reader.start()
            stdin = stdout = terminal
        else:
            env.update(PORTICORA_LOCAL="off")
    else:
        cmd = ["cat", path]
        stdout = theirs.fileno()
    if callgrind_out:
        cmd = ["valgrind", "--tool=callgrind", "-q", "--callgrind-out-file=" + callgrind_out] + cmd
    if rss_out:
        # Through time(1): wait4's figure for a child of this Python would
        # count the Python it was forked from.
        cmd = ["/usr/bin/time", "-f", "%M", "-o", rss_out] + cmd
    # Both started alike (no preexec_fn: that alone would force Python's slow
    # fork path and cost a millisecond or two).
    start = time.monotonic_ns()
    proc = subprocess.Popen(cmd, cwd=work, env=env, pass_fds=(theirs.fileno(),), stdin=stdin, stdout=stdout,
                            stderr=subprocess.DEVNULL)
    theirs.close()
    got = rx.finish(timeout=600 if callgrind_out else 60)
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    if view:
        os.close(terminal)  # the door is gone too: the reader sees the end
        reader.join()
        os.close(master)
    if kind == "door" and os.path.exists(os.path.join(work, "quorix.bbs")):
        os.remove(os.path.join(work, "quorix.bbs"))  # every run a caller the booth has not seen
    assert got["last_ns"] and got["contains"], "%s did not send the file byte for byte" % kind
    assert kind == "door" or got["exact"], "cat sent more than the file"
    if callgrind_out:
        return totals(callgrind_out)
    if rss_out:
        with open(rss_out) as f:
            return int(f.read().split()[-1]) / 1024.0
    return dict(wall=(got["last_ns"] - start) / 1e9, first=(got["first_ns"] - start) / 1e9,
                cpu=usage.ru_utime + usage.ru_stime, rx_cpu=got["cpu_s"])


def totals(callgrind_out):
    with open(callgrind_out) as f:
        for line in f:
            m = re.match(r"(?:totals|summary):\s+(\d+)", line)
            if m:
                return int(m.group(1))
    raise RuntimeError("no totals in " + callgrind_out)


def lay(work, body):
    with open(os.path.join(work, "QUORIX.ANS"), "wb") as f:
        f.write(body)


def timed(opts, work, body):
    """Median figures of cat, the door and (with --view) the viewed door."""
    lay(work, body)
    kinds = [("cat", False), ("door", False)] + ([("door", True)] if opts.view else [])
    runs = {k: [] for k in kinds}
    for r in range(opts.rounds):
        for kind, view in (kinds if r % 2 == 0 else kinds[::-1]):
            runs[(kind, view)].append(run(opts, work, body, kind, view))
    med = lambda k, f: statistics.median(x[f] for x in runs[k])
    return {k: {f: med(k, f) for f in ("wall", "first", "cpu", "rx_cpu")} for k in kinds}


def instructions(opts, work, body, small):
    """User-space instructions at the size and with the small file, per kind."""
    out = {}
    kinds = [("cat", False), ("door", False)] + ([("door", True)] if opts.view else [])
    for kind, view in kinds:
        counts = []
        for b, size in ((body, "big"), (small, "small")):
            lay(work, b)
            out_file = os.path.join(work, "callgrind.out")
            counts.append(run(opts, work, b, kind, view, callgrind_out=out_file))
            if opts.keep_callgrind:
                os.makedirs(opts.keep_callgrind, exist_ok=True)
                shutil.copy(out_file, os.path.join(opts.keep_callgrind, "callgrind.%s.%s%s.%s" % (
                    opts.art_now, kind, "-view" if view else "", size)))
        out[(kind, view)] = counts
    lay(work, body)
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("binary")
    ap.add_argument("runs", nargs="?", type=int, help="the same as --rounds")
    ap.add_argument("--rounds", type=int, default=15, help="interleaved rounds (medians); 31 or more for the targets")
    ap.add_argument("--mib", type=int, default=1)
    ap.add_argument("--view", action="store_true", help="also the door with its local view on")
    ap.add_argument("--instructions", action="store_true", help="also count instructions with callgrind")
    ap.add_argument("--keep-callgrind", metavar="DIR", help="keep callgrind's files there, for callgrind_annotate")
    ap.add_argument("--art", choices=("both", "synthetic", "real"), default="both", help="which file(s) to show")
    ap.add_argument("--sink", help="the receiver program (default BUILD/bench/display/stream_sink)")
    ap.add_argument("--python-receiver", action="store_true", help="receive in this process, as before the sink")
    opts = ap.parse_args()
    opts.binary = os.path.abspath(opts.binary)
    if opts.runs:
        opts.rounds = opts.runs
    opts.sink = os.path.abspath(opts.sink or os.path.join(os.path.dirname(opts.binary), "bench", "display",
                                                          "stream_sink"))
    if not opts.python_receiver and not os.access(opts.sink, os.X_OK):
        sys.exit("%s is missing: build the target stream_sink (or give --sink)" % opts.sink)
    if opts.instructions and not shutil.which("valgrind"):
        sys.exit("--instructions needs valgrind")
    limit = limit_for(opts.mib)
    # In memory where there is such a place: the door's start writes its data
    # file with fsync, which on a disk costs more than the whole display.
    work = tempfile.mkdtemp(prefix="show-vs-cat-", dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
    ok = True
    ms = lambda s: "%.2f ms" % (s * 1000)
    try:
        with open(os.path.join(work, "DORINFO1.DEF"), "wb") as f:
            f.write(b"\r\n".join([b"EXAMPLE BBS", b"JANE", b"DOE", b"COM1", b"38400 BAUD,N,8,1", b"0", b"JOHN",
                                  b"SMITH", b"SPRINGFIELD", b"1", b"50", b"60"]) + b"\r\n")
        with open(os.path.join(work, "EXITINFO.BBS"), "wb") as f:
            f.write(exitinfo())
        receiver = "Python receiver" if opts.python_receiver else "C receiver"
        for name, make in (("synthetic", mixed_ansi), ("real art", real_art)):
            if opts.art != "both" and not name.startswith(opts.art):
                continue
            opts.art_now = name.split()[0]
            body = make(opts.mib * MIB)
            m = timed(opts, work, body)
            cat, door = m[("cat", False)], m[("door", False)]
            print("%d MiB %s to a socket (%s, medians of %d rounds):" % (opts.mib, name, receiver, opts.rounds))
            print("  wall:  door %s, cat %s, ratio %.2f (limit %.1f)"
                  % (ms(door["wall"]), ms(cat["wall"]), door["wall"] / cat["wall"], limit))
            print("  first byte: door %s, cat %s" % (ms(door["first"]), ms(cat["first"])))
            print("  CPU (user+system): door %s, cat %s, ratio %.2f%s"
                  % (ms(door["cpu"]), ms(cat["cpu"]), door["cpu"] / max(cat["cpu"], 1e-6),
                     "" if opts.python_receiver else "; the receiver's: %s with the door, %s with cat"
                     % (ms(door["rx_cpu"]), ms(cat["rx_cpu"]))))
            if os.access("/usr/bin/time", os.X_OK):
                rss = lambda kind, view=False: run(opts, work, body, kind, view, rss_out=os.path.join(work, "rss"))
                print("  largest resident set: door %.1f MiB (limit 4)%s, cat %.1f MiB"
                      % (rss("door"), ", %.1f MiB with the view" % rss("door", True) if opts.view else "", rss("cat")))
            if opts.view:
                v = m[("door", True)]
                print("  with the local view on: wall %s (ratio %.2f), CPU %s"
                      % (ms(v["wall"]), v["wall"] / cat["wall"], ms(v["cpu"])))
            if opts.instructions:
                for (kind, view), (big, small) in instructions(opts, work, body, make(64)).items():
                    print("  user-space instructions, %s: {:,}, with 64 bytes {:,}; {:,} per MiB beyond start-up"
                          .format(big, small, (big - small) // opts.mib) % (kind + (" with the view" if view else "")))
            ok = ok and door["wall"] / cat["wall"] <= limit
        return 0 if ok else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
