#!/usr/bin/env python3
"""Memory of the real binary at 3840x2160 through a working session.

A private display with a tray host and the program is started
(tests/e2e/harness.py) with a settings file of its own: upload off, saving
to a folder on, no clipboard, and the line as the last tool used. A small
X client (capture_latency.XConnection) drives it through XTEST, and VmRSS
(resident now) and VmHWM (the most ever resident) are read from
/proc/<pid>/status at each step:

  start         half a second after the tray icon shows, plus one second;
  editor open   Print, once the editor has painted;
  21 lines      a 2400x1400 selection, then 21 lines of 200 px inside it
                (the pointer entering the selection picks the line tool);
  closed        Escape;
  N cycles      Print, a 1600x900 selection, Enter (saved as a JPEG), the
                editor closes; -n cycles (default 100), figures along the way;
  full screen   in a freshly started copy (so VmHWM starts afresh): Print,
                a selection of the whole screen, Ctrl+7 (rectangle), then
                21 rectangles each nearly the size of the selection.

    CLIPVANE_BIN=build/clipvane python3 bench/memory.py [-n 100]

Whether the drawing happened is checked on the screen (a pixel of every
line and every rectangle must have left the plain white root) and said.
"""

import argparse
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from capture_latency import (MAP_NOTIFY, ROOT_COLOUR, UNMAP_NOTIFY, XK_CONTROL_L,  # noqa: E402
                             XK_ESCAPE, XK_PRINT, XK_RETURN, XConnection)

W, H = 3840, 2160
XK_7 = 0x37
LINE_SELECTION = ((600, 400), (3000, 1800))
CYCLE_SELECTION = ((600, 400), (2200, 1300))
OUTSIDE = (3400, 1000)


def status(pid):
    """(VmRSS, VmHWM) in MiB."""
    values = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            name, _, rest = line.partition(":")
            if name in ("VmRSS", "VmHWM"):
                values[name] = int(rest.split()[0]) / 1024.0
    return values["VmRSS"], values["VmHWM"]


class Report:
    def __init__(self, pid):
        self.pid = pid
        self.marks = {}

    def mark(self, name, note=""):
        rss, hwm = status(self.pid)
        self.marks[name] = (rss, hwm)
        print("  %-29s VmRSS %7.1f MiB  VmHWM %7.1f MiB  %s" % (name, rss, hwm, note), flush=True)

    def growth(self, name, first, last, per=None):
        rss = self.marks[last][0] - self.marks[first][0]
        hwm = self.marks[last][1] - self.marks[first][1]
        text = "  growth %-22s VmRSS %+7.1f MiB  VmHWM %+7.1f MiB" % (name, rss, hwm)
        if per:
            text += "  (%+.0f KiB of VmRSS a cycle)" % (rss * 1024 / per)
        print(text, flush=True)


def open_editor(x):
    x.drop_events()
    x.tap(XK_PRINT)
    x.wait_event(MAP_NOTIFY)
    if x.wait_pixel(W // 2, H // 2, ROOT_COLOUR) is None:
        raise RuntimeError("the editor never painted")
    time.sleep(0.2)


def close_editor(x, key=XK_ESCAPE):
    x.tap(key)
    x.wait_event(UNMAP_NOTIFY)


def settings(folder):
    lines = ["[Pictures]", "upload=0", "save=1", "images_dir=" + folder, "",
             "[Result]", "use_clipboard=0", "autohide=0", "",
             "[Tools]", "prev=4"]
    return "\r\n".join(lines) + "\r\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("-n", "--cycles", type=int, default=100,
                        help="capture -> deliver cycles")
    args = parser.parse_args()
    print("%dx%d; load average before: %s"
          % (W, H, " ".join(open("/proc/loadavg").read().split()[:3])))
    with harness.Session(width=W, height=H, start_program=False) as s:
        folder = os.path.join(s.tmp, "pictures")
        os.makedirs(folder)
        s.write_ini(settings(folder))
        x = XConnection(s.display)
        x.set_root_colour(ROOT_COLOUR)
        x.move(W // 2, H // 2)
        s.start_program()
        time.sleep(1.0)
        report = Report(s.program.pid)
        report.mark("start")

        open_editor(x)
        report.mark("editor open")
        x.drag(*LINE_SELECTION, steps=20)
        x.move(*OUTSIDE)
        x.sync()
        time.sleep(0.3)
        x.move(1000, 600)  # into the selection: the line tool
        x.sync()
        time.sleep(0.3)
        report.mark("selection made")
        tops = [(800 + i * 100, 700) for i in range(21)]
        for top in tops:
            x.drag(top, (top[0], top[1] + 200), steps=10, interval=0.005)
            time.sleep(0.05)
        time.sleep(0.5)
        seen = sum(x.pixel(tx, ty + 100) != ROOT_COLOUR for tx, ty in tops)
        report.mark("21 lines", "(%d of 21 seen on screen)" % seen)
        close_editor(x)
        time.sleep(0.5)
        report.mark("closed")

        checkpoints = sorted({c for c in (1, 10, 25, 50, args.cycles // 2, args.cycles)
                              if 0 < c <= args.cycles})
        for cycle in range(1, args.cycles + 1):
            open_editor(x)
            x.drag(*CYCLE_SELECTION, steps=5)
            x.move(*OUTSIDE)
            x.sync()
            time.sleep(0.1)
            close_editor(x, XK_RETURN)
            time.sleep(0.1)
            if cycle in checkpoints:
                report.mark("after %d cycles" % cycle)
        harness.wait_until(lambda: len([f for f in os.listdir(folder) if not f.startswith(".")])
                           >= args.cycles, timeout=30, message="every picture saved")
        time.sleep(0.5)
        report.mark("all %d saved" % args.cycles,
                    "(%d files)" % len(os.listdir(folder)))

        # A fresh copy for the full-screen edits, so that VmHWM says what
        # they cost rather than what the lines left behind.
        s.restart_program()
        time.sleep(1.0)
        report.pid = s.program.pid
        report.mark("restarted")
        open_editor(x)
        x.drag((0, 0), (W - 1, H - 1), steps=20)
        x.move(W // 2, H // 3)
        x.sync()
        x.chord(XK_CONTROL_L, XK_7)
        x.sync()
        time.sleep(0.3)
        report.mark("full-screen selection")
        # Clear of the toolbar, which sits inside the bottom of the selection.
        for i in range(21):
            x.drag((60 + 8 * i, 60 + 8 * i), (W - 60 - 8 * i, H - 140 - 8 * i),
                   steps=10, interval=0.005)
            time.sleep(0.1)
        time.sleep(0.5)
        seen = sum(x.pixel(60 + 8 * i, H // 2) != ROOT_COLOUR for i in range(21))
        report.mark("21 full-screen edits", "(%d of 21 seen on screen)" % seen)
        close_editor(x)
        time.sleep(0.5)
        report.mark("closed again")

        print("summary:")
        report.growth("editor open", "start", "editor open")
        report.growth("21 lines", "selection made", "21 lines")
        report.growth("%d cycles" % args.cycles, "closed", "all %d saved" % args.cycles,
                      per=args.cycles)
        if args.cycles > 10:
            report.growth("cycles 10..%d" % args.cycles, "after 10 cycles",
                          "all %d saved" % args.cycles, per=args.cycles - 10)
        report.growth("21 full-screen edits", "full-screen selection", "21 full-screen edits")
        report.growth("restart to 21 edits", "restarted", "21 full-screen edits")
    print("load average after: %s" % " ".join(open("/proc/loadavg").read().split()[:3]))


if __name__ == "__main__":
    main()
