#!/usr/bin/env python3
"""Three boards sharing a question through the real mailer and tosser.

A hub 1:1/1 and spokes 1:1/2 and 1:1/3 (linked to the hub only), each with
its own binkd on a loopback port, crashmail storing the QUORIX area as *.MSG,
and its own booth directory. Callers use the real door (booth_caller, over
socket pairs); the boards run quorix-admin net post (into a spool that the
board's own crashmail tosses, under the board's toss lock, a second apart),
and net read (under the same lock). After each step every board must show
the sums of what all callers did:

  1. the hub's question reaches both spokes; votes on all three converge;
  2. the same packet tossed twice, and a stored message copied under a new
     number: nothing changes;
  3. two packets of one board tossed in reverse order: the newer state stays;
  4. a packet lost (deleted from the board's spool before it left), healed by
     the board's next post;
  5. an Other answer added on two boards at once (in other letters), and one
     more: one spelling and one order everywhere;
  6. a close attempt by a spoke (undone, the others stay open) and a close by
     the owner (closed everywhere).

Prints the time from a post to its arrival on every board, and the totals.

    shared_polls_e2e_test.py QUORIX_ADMIN BOOTH_CALLER

Exits 77 (skipped) without binkd or crashmail. Everything it starts is
stopped by its process id on every way out.
"""
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ftn_loopback_test as ftn  # noqa: E402

DEADLINE = 30.0
NODES = ftn.NODES


class Board:
    def __init__(self, n, d, admin, caller, crashmail, flock):
        self.n, self.d, self.admin, self.caller = n, d, admin, caller
        self.crashmail, self.flock = crashmail, flock
        self.booth = os.path.join(d, "booth")
        os.makedirs(self.booth, exist_ok=True)
        self.bbs = os.path.join(self.booth, "quorix.bbs")
        self.spool = os.path.join(d, "spool")
        self.callers = 0

    def run(self, *args, ok=(0,)):
        r = subprocess.run([self.admin, "-f", self.bbs] + list(args), capture_output=True, text=True, timeout=60)
        if r.returncode not in ok:
            raise RuntimeError(f"{NODES[self.n]}: quorix-admin {' '.join(args)}: {r.returncode}\n{r.stdout}{r.stderr}")
        return r

    def call(self, *actions):
        """A new caller (callers vote once per board) does actions at the door."""
        self.callers += 1
        name = f"N{self.n}C{self.callers}"
        r = subprocess.run([self.caller, self.booth, name] + [str(a) for a in actions], capture_output=True,
                           text=True, timeout=120)
        if r.returncode != 0:
            raise RuntimeError(f"{NODES[self.n]}: caller {name} {actions}: {r.returncode}\n{r.stdout}{r.stderr}")

    def post(self, all_=False):
        """net post into the spool; the new packet's path (None: nothing to post)."""
        before = set(os.listdir(self.spool))
        self.run("net", "post", "--spool", self.spool, "--to", NODES[self.n], *(["--all"] if all_ else []))
        new = [f for f in os.listdir(self.spool) if f not in before and f.endswith(".pkt")]
        return os.path.join(self.spool, new[0]) if new else None

    def toss(self):
        """The board's own crashmail tosses its spool: stores the messages in its
        area and sends them on. Under the board's toss lock, a second apart."""
        return subprocess.Popen([self.flock, os.path.join(self.d, "toss.lock"), "sh", "-c",
                                 f'"{self.crashmail}" SETTINGS "{self.d}/crashmail.prefs" TOSSDIR "{self.spool}" '
                                 "NOSECURITY >/dev/null && sleep 1"], stdin=subprocess.DEVNULL)

    def read(self):
        r = subprocess.run([self.flock, "-w", "30", os.path.join(self.d, "toss.lock"), self.admin, "-f", self.bbs,
                            "net", "read", "--msgbase", os.path.join(self.d, "msg/quorix")],
                           capture_output=True, text=True, timeout=60)
        if r.returncode not in (0, 1):
            raise RuntimeError(f"{NODES[self.n]}: net read: {r.returncode}\n{r.stdout}{r.stderr}")
        return r

    def poll(self):
        """(answers with counts, total) of question 1, read from quorix.bbs."""
        with open(self.bbs, "rb") as f:
            b = f.read(39204)
        if struct.unpack_from("<h", b, 0)[0] < 1:
            return None
        count = struct.unpack_from("<h", b, 3122)[0]
        answers = []
        for j in range(count):
            text = b[3162 + j * 60:3162 + (j + 1) * 60].split(b"\0")[0].decode("cp437")
            answers.append((text, struct.unpack_from("<h", b, 27202 + j * 2)[0]))
        return answers, struct.unpack_from("<h", b, 27162)[0]


def toss_all(boards):
    for p in [b.toss() for b in boards]:
        if p.wait(timeout=60) != 0:
            raise RuntimeError("a toss failed")


def converge(boards, want, label, start=None):
    """Reads on every board until question 1 shows `want` everywhere; the
    seconds from start (default now) until each board showed it."""
    start = time.monotonic() if start is None else start
    seen = {}
    while time.monotonic() - start < DEADLINE:
        for b in boards:
            if seen.get(b.n) is None:
                b.read()
                if b.poll() == want:
                    seen[b.n] = time.monotonic() - start
        if len(seen) == len(boards):
            return seen
        time.sleep(0.2)
    raise RuntimeError(f"{label}: not every board shows {want}: " +
                       "; ".join(f"{NODES[b.n]} {b.poll()}" for b in boards))


def sync(boards, want, label, all_=False):
    """Every board posts what changed and tosses; then every board reads until
    all show want (twice, so that states that follow a read go out too)."""
    times = None
    for _ in range(2):
        start = time.monotonic()
        for b in boards:
            b.post(all_)
        toss_all(boards)
        times = converge(boards, want, label, start) if times is None else times
    converge(boards, want, label)
    return times


def main():
    admin, caller = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    binkd, crashmail, flock = ftn.which("binkd"), ftn.which("crashmail"), ftn.which("flock")
    if not binkd or not crashmail or not flock:
        print("SKIPPED: binkd, crashmail or flock is not installed "
              "(scripts/packages.txt lists binkd and crashmail for the tests)")
        return ftn.SKIP
    ftn.become_subreaper()
    root = tempfile.mkdtemp(prefix="quorix-shared-")
    procs = []
    ok = False
    began = time.monotonic()
    try:
        ports = dict(zip(NODES, ftn.free_ports(3)))
        dirs = {n: ftn.write_node(root, n, ports, binkd, crashmail) for n in NODES}
        ftn.start_nodes(binkd, dirs, procs)
        hub, two, three = (Board(n, dirs[n], admin, caller, crashmail, flock) for n in NODES)
        boards = [hub, two, three]

        # 1. The hub's question, voted on everywhere.
        hub.call("add", "Pizza", "What goes on top?", "Cheese,Ham,Olives", "vote", 1, 1)
        hub.call("vote", 1, 2)
        for b in (two, three):
            with open(b.bbs, "wb") as f:
                f.write(bytes(39204))  # an empty booth
        for b in boards:
            b.run("net", "init", NODES[b.n])
        hub.run("set", "1", "--share")
        start = time.monotonic()
        hub.post()
        toss_all([hub])
        first = converge(boards, ([("Cheese", 1), ("Ham", 1), ("Olives", 0)], 2), "the shared question", start)
        print("the hub's post (post, toss, mail, read) shown on every board: " +
              ", ".join(f"{NODES[n]} {t:.2f} s" for n, t in sorted(first.items())))
        two.call("vote", 1, 1)
        two.call("vote", 1, 3)
        three.call("vote", 1, 2)
        three.call("vote", 1, 2)
        three.call("vote", 1, 1)
        want = ([("Cheese", 3), ("Ham", 3), ("Olives", 1)], 7)
        t = sync(boards, want, "votes on all three")
        print("all three boards' posts shown on every board: " + ", ".join(f"{NODES[n]} {s:.2f} s" for n, s in sorted(t.items())))

        # 2. The same packet twice; a stored message copied under a new number.
        two.call("vote", 1, 3)
        start = time.monotonic()
        pkt = two.post()
        copy = os.path.join(root, "copy.pkt")
        shutil.copy(pkt, copy)
        toss_all([two])
        want = ([("Cheese", 3), ("Ham", 3), ("Olives", 2)], 8)
        t = converge(boards, want, "one packet", start)
        print("spoke 2's post shown on every board (two hops to spoke 3): " +
              ", ".join(f"{NODES[n]} {s:.2f} s" for n, s in sorted(t.items())))
        shutil.copy(copy, os.path.join(two.spool, "7fffffff.pkt"))
        toss_all([two])
        area = os.path.join(hub.d, "msg/quorix")
        newest = max(int(f.split(".")[0]) for f in os.listdir(area) if f.endswith(".msg"))
        shutil.copy(os.path.join(area, f"{newest}.msg"), os.path.join(area, f"{newest + 50}.msg"))
        time.sleep(2.5)
        out = hub.read().stdout
        if "1 already had" not in out and "already had" not in out:
            raise RuntimeError(f"the copied message was not taken as had: {out}")
        converge(boards, want, "the same packet twice")

        # 3. Two packets of one board in reverse order.
        three.call("vote", 1, 1)
        older = three.post()
        os.rename(older, os.path.join(root, "older.pkt"))
        three.call("vote", 1, 3)
        three.post()
        toss_all([three])
        want = ([("Cheese", 4), ("Ham", 3), ("Olives", 3)], 10)
        converge(boards, want, "the newer packet first")
        os.rename(os.path.join(root, "older.pkt"), older)
        toss_all([three])
        time.sleep(2.5)
        converge(boards, want, "the older packet after it")

        # 4. A lost packet, healed by the next post.
        two.call("vote", 1, 2)
        os.unlink(two.post())
        two.call("vote", 1, 2)
        two.post()
        toss_all([two])
        want = ([("Cheese", 4), ("Ham", 5), ("Olives", 3)], 12)
        converge(boards, want, "healed after a lost packet")

        # 5. Other answers on two boards at once.
        two.call("other", 1, "pineapple")
        three.call("other", 1, "Pineapple")
        three.call("other", 1, "Anchovies")
        want = ([("Cheese", 4), ("Ham", 5), ("Olives", 3), ("Anchovies", 1), ("Pineapple", 2)], 15)
        sync(boards, want, "Other answers on two boards")

        # 6. A spoke's close is not taken; the owner's is, everywhere.
        three.run("close", "1")
        sync(boards, want, "a close by a spoke", all_=True)
        for b in boards:
            if "(closed)" in b.run("show", "1").stdout:
                raise RuntimeError(f"{NODES[b.n]} took a spoke's close")
        hub.run("close", "1")
        sync(boards, want, "a close by the owner", all_=True)
        for b in boards:
            if "(closed)" not in b.run("show", "1").stdout:
                raise RuntimeError(f"{NODES[b.n]} did not take the owner's close:\n" + b.run("show", "1").stdout)

        for b in boards:
            print(f"{NODES[b.n]}: " + ", ".join(f"{a} {c}" for a, c in b.poll()[0]) + f"; total {b.poll()[1]}")
        print(hub.run("net", "status").stdout, end="")
        bad = [f"{NODES[n]} {f}" for n in NODES for f in os.listdir(os.path.join(dirs[n], "msg/bad"))
               if f.endswith(".msg")]
        print(f"duplicates crashmail put in BAD: {len(bad)}")
        print(f"whole test: {time.monotonic() - began:.1f} s")
        ok = True
    except Exception as e:  # noqa: BLE001 - any failure is reported with the logs
        ftn.report_logs(root, e)
    finally:
        ftn.stop_nodes(procs, root, flock)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
