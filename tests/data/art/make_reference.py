#!/usr/bin/env python3
"""Captures what a real terminal (tmux, 80 x 23) shows for an ANSI display file
and writes it as NAME.ref: 23 lines of 80 cells, each cell four hex digits,
the code-page-437 character and the PC attribute byte.
Usage: make_reference.py FILE.ANS FILE.ANS.ref"""
import sys, subprocess, time, re
CP437 = bytes(range(256)).decode('cp437')
def to_utf8(data):
    out = []
    for b in data:
        if b >= 0x80: out.append(CP437[b])
        else: out.append(chr(b))
    return ''.join(out).encode('utf-8')
from_uni = {CP437[b]: b for b in range(0x80, 0x100)}
def capture(path):
    data = open(path,'rb').read()
    tmp = '/tmp/make_reference_feed.bin'
    open(tmp,'wb').write(to_utf8(data))
    subprocess.run(['tmux','-L','artref','kill-server'], stderr=subprocess.DEVNULL)
    subprocess.run(['tmux','-L','artref','-f','/dev/null','new-session','-d','-x','80','-y','23','sh','-c','stty -opost; cat %s; sleep 60' % tmp], check=True)
    time.sleep(0.7)
    out = subprocess.run(['tmux','-L','artref','capture-pane','-e','-p','-N','-t','0'], capture_output=True, check=True).stdout.decode('utf-8')
    subprocess.run(['tmux','-L','artref','kill-server'])
    return out
CMAP = [0,4,2,6,1,5,3,7]
def parse(out):
    rows = out.split('\n')[:23]
    screen = []
    # capture-pane carries the attributes over from one line to the next
    fg, bg, bold, blink, rev = 7, 0, False, False, False
    for line in rows:
        cells = []
        i = 0
        while i < len(line):
            m = re.match(r'\x1b\[([0-9;]*)m', line[i:])
            if m:
                ps = [int(p) if p else 0 for p in m.group(1).split(';')] if m.group(1) else [0]
                for p in ps:
                    if p == 0: fg, bg, bold, blink, rev = 7, 0, False, False, False
                    elif p == 1: bold = True
                    elif p == 5: blink = True
                    elif p == 7: rev = True
                    elif p == 22: bold = False
                    elif 30 <= p <= 37: fg = CMAP[p-30]
                    elif p == 39: fg = 7
                    elif 40 <= p <= 47: bg = CMAP[p-40]
                    elif p == 49: bg = 0
                    elif 90 <= p <= 97: fg = CMAP[p-90]; bold = True
                    else: print('unhandled SGR', p, file=sys.stderr)
                i += len(m.group(0)); continue
            ch = line[i]; i += 1
            b = from_uni.get(ch, ord(ch) if ord(ch) < 0x80 else ord('?'))
            a = fg | (8 if bold else 0) | (bg << 4) | (0x80 if blink else 0)
            if rev: a = ((a << 4) | (a >> 4)) & 0xFF
            cells.append((b, a))
        while len(cells) < 80: cells.append((0x20, 0x07))
        screen.append(cells[:80])
    while len(screen) < 23: screen.append([(0x20, 0x07)]*80)
    return screen
if __name__ == '__main__':
    scr = parse(capture(sys.argv[1]))
    with open(sys.argv[2], 'w') as f:
        for row in scr:
            f.write(''.join('%02X%02X' % c for c in row) + '\n')
