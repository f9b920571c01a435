#!/usr/bin/env python3
"""How soon a caller hears from the booth: the door's first byte to a caller
on a socket, for a caller the booth has not seen (whose row the door saves:
two fsyncs, quorix.bbs and quorix.ext) and for a returning one, against `cat`
of a 10-byte file into the same kind of socket; and the time until each
caller has the whole first screen (the demo's QUORIX.ANS menu, up to the
menu prompt), when the caller answers Q and the door ends.

The caller's end is stream_sink (BUILD/bench/display/stream_sink), so that a
receiver in Python does not set the pace. The three kinds of run are
interleaved (the order turns each round), each from the same files laid down
and synced afresh, and the medians compared. Times run from the start of the
process. Exits 1 when the new caller's first byte takes more than 1.2 times
cat's, or the new caller's first screen more than 1.1 times the returning
caller's.

The booth lies in a new directory under --dir: by default one in memory
(/dev/shm); give a directory on a disk (e.g. /var/tmp) to see the fsyncs.

Usage: first_byte.py BUILD/quorix [--rounds N] [--dir DIR] [--sink PATH]"""
import argparse, os, shutil, socket, statistics, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from doorproc import DORINFO  # noqa: E402

DEMO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "demo")
PROMPT = b"Select Command ("  # the end of the first screen
FIRST_BYTE_LIMIT = 1.2
SCREEN_LIMIT = 1.1
BOOTH_FILES = ("quorix.bbs", "quorix.ext")


def sync_file(path):
    fd = os.open(path, os.O_RDONLY)
    try:
        os.fsync(fd)
    finally:
        os.close(fd)


def lay(node, state):
    """The booth's files as `state` (a directory) has them, on the disk before the run."""
    for name in BOOTH_FILES:
        path = os.path.join(node, name)
        if os.path.exists(path):
            os.remove(path)
        if os.path.exists(os.path.join(state, name)):
            shutil.copyfile(os.path.join(state, name), path)
            sync_file(path)
    sync_file(node)


def run(opts, kind):
    """One run: the caller's first byte and (for the door) first screen, in seconds from the start."""
    ours, theirs = socket.socketpair()
    expected = opts.ten_bytes if kind == "cat" else opts.prompt
    sink = subprocess.Popen([opts.sink, expected, "" if kind == "cat" else "Q"], stdin=ours.fileno(),
                            stdout=subprocess.PIPE)
    if sink.stdout.readline() != b"ready\n":
        raise RuntimeError("stream_sink did not start")
    ours.close()
    if kind == "cat":
        cmd, env, stdout = ["cat", opts.ten_bytes], None, theirs.fileno()
    else:
        lay(opts.node, opts.states[kind])
        cmd, stdout = [opts.binary, "."], subprocess.DEVNULL
        env = {k: v for k, v in os.environ.items() if not k.startswith("PORTICORA_") and k != "QUORIX_STYLE"}
        env.update(PORTICORA_LINE="fd:%d" % theirs.fileno(), PORTICORA_LOCAL="off")
    start = time.monotonic_ns()
    proc = subprocess.Popen(cmd, cwd=opts.node, env=env, pass_fds=(theirs.fileno(),), stdin=subprocess.DEVNULL,
                            stdout=stdout, stderr=subprocess.DEVNULL)
    theirs.close()
    try:
        out, _ = sink.communicate(timeout=30)
    except subprocess.TimeoutExpired:
        sink.kill()
        proc.kill()
        raise
    code = proc.wait(timeout=30)
    got = dict(kv.split("=") for kv in out.decode().split())
    if kind == "cat":
        assert got["exact"] == "1" and code == 0, "cat did not send the file"
    else:
        assert got["contains"] == "1" and code == 10, "the door did not reach its menu and end (errorlevel %d)" % code
    return dict(first=(int(got["first_ns"]) - start) / 1e9, screen=(int(got["last_ns"]) - start) / 1e9)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("binary")
    ap.add_argument("--rounds", type=int, default=31, help="interleaved rounds (medians)")
    ap.add_argument("--dir", help="where the booth's directory is made (default /dev/shm, memory)")
    ap.add_argument("--sink", help="the receiver program (default BUILD/bench/display/stream_sink)")
    opts = ap.parse_args()
    opts.binary = os.path.abspath(opts.binary)
    build = os.path.dirname(opts.binary)
    opts.sink = os.path.abspath(opts.sink or os.path.join(build, "bench", "display", "stream_sink"))
    if not os.access(opts.sink, os.X_OK):
        sys.exit("%s is missing: build the target stream_sink (or give --sink)" % opts.sink)
    demo_booth = os.path.join(build, "demo", "quorix.bbs")
    if not os.path.exists(demo_booth):
        sys.exit("%s is missing: build the target demo_booth" % demo_booth)
    parent = opts.dir or ("/dev/shm" if os.path.isdir("/dev/shm") else None)
    work = tempfile.mkdtemp(prefix="first-byte-", dir=parent)
    try:
        opts.node = os.path.join(work, "node")
        os.mkdir(opts.node)
        with open(os.path.join(opts.node, "DORINFO1.DEF"), "wb") as f:
            f.write(DORINFO)
        shutil.copyfile(os.path.join(DEMO, "QUORIX.ANS"), os.path.join(opts.node, "QUORIX.ANS"))
        opts.prompt = os.path.join(work, "prompt")
        with open(opts.prompt, "wb") as f:
            f.write(PROMPT)
        opts.ten_bytes = os.path.join(work, "ten")
        with open(opts.ten_bytes, "wb") as f:
            f.write(b"123456789\n")
        # New: the demo booth, which has not seen the caller. Returning: the
        # booth as the first call of that caller left it.
        new, returning = os.path.join(work, "new"), os.path.join(work, "returning")
        os.mkdir(new)
        os.mkdir(returning)
        shutil.copyfile(demo_booth, os.path.join(new, "quorix.bbs"))
        opts.states = {"new": new, "returning": returning}
        run(opts, "new")
        for name in BOOTH_FILES:
            if os.path.exists(os.path.join(opts.node, name)):
                shutil.copyfile(os.path.join(opts.node, name), os.path.join(returning, name))
        kinds = ["cat", "new", "returning"]
        runs = {k: [] for k in kinds}
        for r in range(opts.rounds):
            for kind in kinds[r % 3:] + kinds[:r % 3]:
                runs[kind].append(run(opts, kind))
    finally:
        shutil.rmtree(work, ignore_errors=True)

    med = {k: {f: statistics.median(x[f] for x in runs[k]) for f in ("first", "screen")} for k in kinds}
    ms = lambda s: "%.3f ms" % (s * 1000)
    cat = med["cat"]["first"]
    where = "memory" if (parent or "").startswith("/dev/shm") else parent or tempfile.gettempdir()
    print("first byte to a caller on a socket (%s; C receiver, medians of %d rounds):" % (where, opts.rounds))
    print("  cat of 10 bytes: %s" % ms(cat))
    for kind in ("new", "returning"):
        print("  door, %s caller: first byte %s (%.2f x cat), first screen %s"
              % (kind, ms(med[kind]["first"]), med[kind]["first"] / cat, ms(med[kind]["screen"])))
    screen_ratio = med["new"]["screen"] / med["returning"]["screen"]
    print("  new caller's first screen: %.2f x the returning caller's (limit %.1f); first byte limit %.1f x cat"
          % (screen_ratio, SCREEN_LIMIT, FIRST_BYTE_LIMIT))
    ok = med["new"]["first"] / cat <= FIRST_BYTE_LIMIT and screen_ratio <= SCREEN_LIMIT
    print("ok" if ok else "too slow")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
