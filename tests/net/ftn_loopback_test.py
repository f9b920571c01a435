#!/usr/bin/env python3
"""Shared-poll mail through the real mailer and tosser, on loopback.

Three nodes, each in a directory of its own: a hub 1:1/1 and spokes 1:1/2
and 1:1/3 linked to the hub only. Each runs its own binkd on a free loopback
port (one inbound directory per link, rescan-delay 1, call-delay 1) whose
exec hook tosses with crashmail under one flock per node, at least a second
apart; the echo area QUORIX is stored as *.MSG. A packet made by our writer
on spoke 2 is attached to spoke 2's outbound for the hub, travels spoke 2 ->
hub -> spoke 3 and is tossed on both; our *.MSG reader must find the message
on the hub and on spoke 3 with its body intact and parsable. Then a second
one goes the other way a board may post: addressed to spoke 2 itself and
tossed by its own crashmail, which stores it and sends it on. Prints the
timings from each post to each arrival.

    ftn_loopback_test.py FTN_PROBE

Exits 77 (skipped) when binkd or crashmail is missing. Everything it starts
runs in process groups of its own, stopped by their ids on every way out.
"""
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

SKIP = 77
DEADLINE = 20.0  # seconds for the post to reach both nodes (it takes about 2)

NODES = {1: "1:1/1", 2: "1:1/2", 3: "1:1/3"}
LINKS = {1: [2, 3], 2: [1], 3: [1]}
SESSION_PW = {2: "sess12", 3: "sess13"}  # binkp session passwords, per spoke
PACKET_PW = {2: "pkt12", 3: "pkt13"}     # packet passwords, checked by crashmail


def which(name):
    return shutil.which(name) or shutil.which(name, path="/usr/sbin:/usr/bin:/sbin:/bin")


def free_ports(n):
    socks, ports = [], []
    for _ in range(n):
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        socks.append(s)
        ports.append(s.getsockname()[1])
    for s in socks:
        s.close()
    return ports


def link_pw(a, b, table):
    return table[b if a == 1 else a]


def write_node(root, n, ports, binkd, crashmail):
    d = os.path.join(root, f"n{n}")
    for sub in ["inb-unsecure", "inb-tmp", "outb", "tmp", "pkttmp", "packets", "spool", "log",
                "msg/quorix", "msg/bad", "msg/netmail"] + [f"inb/from{m}" for m in LINKS[n]]:
        os.makedirs(os.path.join(d, sub), exist_ok=True)
    addr = NODES[n]
    nodes = "\n".join(
        f"node {NODES[m]}@fidonet 127.0.0.1:{ports[m]} {link_pw(n, m, SESSION_PW)} - - {d}/inb/from{m}"
        for m in LINKS[n])
    # No "inbound" is tossed but the per-link ones: an unlisted caller's files
    # stay in inb-unsecure.
    with open(os.path.join(d, "binkd.cfg"), "w") as f:
        f.write(f"""log {d}/log/binkd.log
loglevel 4
conlog 0
domain fidonet {d}/outb 1
address {addr}@fidonet
sysname "Quorix loopback {n}"
location "loopback"
sysop "Sysop {n}"
nodeinfo 115200,TCP,BINKP
listen 127.0.0.1:{ports[n]}
inbound {d}/inb
inbound-nonsecure {d}/inb-unsecure
temp-inbound {d}/inb-tmp
kill-dup-partial-files
kill-old-bsy 10m
try 3
hold 5s
call-delay 1
rescan-delay 1
exec "{d}/toss.sh" *.pkt
{nodes}
""")
    crash_nodes = "\n".join(f'NODE {NODES[m]}.0 "" "{link_pw(n, m, PACKET_PW)}"' for m in LINKS[n])
    exports = " ".join(f"{NODES[m]}.0" for m in LINKS[n])
    with open(os.path.join(d, "crashmail.prefs"), "w") as f:
        f.write(f"""SYSOP "Sysop {n}"
LOGFILE "{d}/log/crashmail.log"
LOGLEVEL 5
DUPEFILE "{d}/crashmail.dupes" 10000
DUPEMODE BAD
LOOPMODE LOG+BAD
MAXPKTSIZE 50
MAXBUNDLESIZE 100
DEFAULTZONE 1
INBOUND "{d}/inb"
OUTBOUND "{d}/outb"
TEMPDIR "{d}/tmp"
CREATEPKTDIR "{d}/pkttmp"
PACKETDIR "{d}/packets"
STATSFILE "{d}/crashmail.stats"
CHECKSEENBY
IMPORTSEENBY
AKA {addr}.0
DOMAIN "fidonet"
{crash_nodes}
NETMAIL "NETMAIL" {addr}.0 MSG "{d}/msg/netmail"
AREA "BAD" {addr}.0 MSG "{d}/msg/bad"
AREA "QUORIX" {addr}.0 MSG "{d}/msg/quorix"
EXPORT {exports}
""")
    # Every crashmail run of this node under one lock and at least a second
    # before the next (it names its outgoing packets by the second); each
    # link's inbound tossed in turn, and only when a packet waits there.
    toss = os.path.join(d, "toss.sh")
    with open(toss, "w") as f:
        f.write(f"""#!/bin/sh
exec 9>>"{d}/toss.lock"
flock 9
for box in "{d}"/inb/from*; do
  ls "$box" | grep -qi '^[0-9a-f]\{{8\}}\.pkt$' || continue
  "{crashmail}" SETTINGS "{d}/crashmail.prefs" TOSSDIR "$box"
  sleep 1
done
""")
    os.chmod(toss, 0o755)
    return d


def find(probe, node_dir, origin, seq):
    r = subprocess.run([probe, "find", os.path.join(node_dir, "msg/quorix"), origin, str(seq)],
                       capture_output=True, text=True, timeout=10)
    return r.stdout if r.returncode == 0 else None


def wait_for(probe, dirs, seq, nodes, start=None):
    """Seconds from start (default now) until the message of sequence seq from
    spoke 2 is in each node's area, and what the probe saw there; fails after
    DEADLINE."""
    start = time.monotonic() if start is None else start
    arrived = {}
    while len(arrived) < len(nodes) and time.monotonic() - start < DEADLINE:
        for n in nodes:
            if n not in arrived:
                out = find(probe, dirs[n], NODES[2], seq)
                if out:
                    arrived[n] = (time.monotonic() - start, out)
        time.sleep(0.05)
    for n in nodes:
        if n not in arrived:
            raise RuntimeError(f"message {seq} did not reach {NODES[n]} within {DEADLINE:.0f} s")
    return arrived


def tail(path, lines=30):
    try:
        with open(path, errors="replace") as f:
            return "".join(f.readlines()[-lines:])
    except OSError:
        return "(none)\n"


def start_nodes(binkd, dirs, procs):
    """A binkd for each node's directory, added to procs as it starts (so that
    stop_nodes ends every one started, should a later one fail)."""
    for n in NODES:
        # A session and process group of its own: stopped by its id, with the
        # children it forks for sessions and tosses.
        procs.append(subprocess.Popen([binkd, os.path.join(dirs[n], "binkd.cfg")], stdin=subprocess.DEVNULL,
                                      stdout=open(os.path.join(dirs[n], "log/binkd.out"), "w"),
                                      stderr=subprocess.STDOUT, start_new_session=True))
    time.sleep(0.3)
    for p in procs:
        if p.poll() is not None:
            raise RuntimeError(f"binkd exited at start with {p.returncode}")


def report_logs(root, e):
    """Says why the run failed, with every node's binkd and crashmail logs."""
    print(f"FAILED: {e}")
    for n in NODES:
        d = os.path.join(root, f"n{n}")
        print(f"--- {NODES[n]} binkd log\n{tail(os.path.join(d, 'log/binkd.log'))}"
              f"--- {NODES[n]} crashmail log\n{tail(os.path.join(d, 'log/crashmail.log'))}")


def stop_nodes(procs, root, flock):
    """Stops the nodes' binkd processes and whatever they left, and removes root."""
    # binkd ends its session children itself on SIGTERM; the groups are
    # stopped after it only for what is left.
    for p in procs:
        try:
            os.kill(p.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    for p in procs:
        try:
            p.wait(timeout=5)
        except subprocess.TimeoutExpired:
            os.killpg(p.pid, signal.SIGKILL)
            p.wait()
    # A toss still running holds its node's lock; let it finish, then stop its group too.
    for n in NODES:
        lock = os.path.join(root, f"n{n}", "toss.lock")
        if os.path.exists(lock):
            subprocess.run([flock, "-w", "10", lock, "true"], timeout=15)
    for p in procs:
        try:
            os.killpg(p.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    reap_orphans([p.pid for p in procs])
    shutil.rmtree(root, ignore_errors=True)


def main():
    probe = os.path.abspath(sys.argv[1])
    binkd, crashmail, flock = which("binkd"), which("crashmail"), which("flock")
    if not binkd or not crashmail or not flock:
        print("SKIPPED: binkd, crashmail or flock is not installed "
              "(scripts/packages.txt lists binkd and crashmail for the tests)")
        return SKIP
    become_subreaper()
    root = tempfile.mkdtemp(prefix="quorix-ftn-")
    procs = []
    ok = False
    try:
        ports = dict(zip(NODES, free_ports(3)))
        dirs = {n: write_node(root, n, ports, binkd, crashmail) for n in NODES}
        start_nodes(binkd, dirs, procs)

        seq = 3
        posted = subprocess.run([probe, "post", os.path.join(dirs[2], "spool"), NODES[2], NODES[1], PACKET_PW[2],
                                 "QUORIX", str(seq)], capture_output=True, text=True, timeout=10, check=True)
        packet = posted.stdout.strip()
        name = os.path.basename(packet)
        if len(name) != 12 or not name.endswith(".pkt") or any(c not in "0123456789abcdef" for c in name[:8]):
            raise RuntimeError(f"packet name {name!r} is not 8 hex digits and .pkt")
        # Attached to the hub's flow file; "^": binkd deletes it once sent.
        with open(os.path.join(dirs[2], "outb/00010001.flo"), "a") as f:
            f.write(f"^{packet}\n")
        arrived = wait_for(probe, dirs, seq, (1, 3))
        print(f"straight to the hub: post to hub {NODES[1]}: {arrived[1][0]:.2f} s; "
              f"post to spoke {NODES[3]}: {arrived[3][0]:.2f} s")
        for n in (1, 3):
            print(f"on {NODES[n]}: {arrived[n][1].strip()}")
        # As a tosser expects: the hub forwarded it and said so in PATH and SEEN-BY.
        on3 = arrived[3][1]
        if "PATH: 1/2 1" not in on3 or "SEEN-BY: 1/1 2 3" not in on3:
            raise RuntimeError("PATH or SEEN-BY on the far spoke is not what the hub should have added")
        if os.path.exists(packet):
            raise RuntimeError("the sent packet is still in spoke 2's spool")

        # The other way: a packet to the board itself, tossed by its own
        # crashmail under its lock, which stores it and sends it to the hub.
        seq2 = seq + 1
        posted = subprocess.run([probe, "post", os.path.join(dirs[2], "spool"), NODES[2], NODES[2], "", "QUORIX",
                                 str(seq2)], capture_output=True, text=True, timeout=10, check=True)
        posted_at = time.monotonic()
        toss = subprocess.Popen([flock, os.path.join(dirs[2], "toss.lock"), "sh", "-c",
                                 f'"{crashmail}" SETTINGS "{dirs[2]}/crashmail.prefs" TOSSDIR "{dirs[2]}/spool" '
                                 "NOSECURITY && sleep 1"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        arrived = wait_for(probe, dirs, seq2, (2, 1, 3), posted_at)
        if toss.wait(timeout=20) != 0:
            raise RuntimeError("spoke 2's own toss failed")
        print(f"through the board's own tosser (from its toss): post to hub {NODES[1]}: {arrived[1][0]:.2f} s; "
              f"post to spoke {NODES[3]}: {arrived[3][0]:.2f} s")
        if os.path.exists(posted.stdout.strip()):
            raise RuntimeError("the tossed packet is still in spoke 2's spool")
        bad = [f"{NODES[n]} {f}" for n in NODES for f in os.listdir(os.path.join(dirs[n], "msg/bad")) if f.endswith(".msg")]
        if bad:
            raise RuntimeError(f"messages went to BAD: {bad}")
        ok = True
    except Exception as e:  # noqa: BLE001 - any failure is reported with the logs
        report_logs(root, e)
    finally:
        stop_nodes(procs, root, flock)
    return 0 if ok else 1


def become_subreaper():
    """Orphaned descendants (a session child of a binkd that ended first) come
    to this process instead of to init, which may not reap them."""
    try:
        import ctypes
        PR_SET_CHILD_SUBREAPER = 36
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    except (OSError, AttributeError):
        pass


def reap_orphans(groups):
    """Waits for every descendant; after 10 s the groups are killed."""
    deadline = time.monotonic() + 10
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            if time.monotonic() > deadline:
                for g in groups:
                    try:
                        os.killpg(g, signal.SIGKILL)
                    except ProcessLookupError:
                        pass
            time.sleep(0.05)


if __name__ == "__main__":
    sys.exit(main())
