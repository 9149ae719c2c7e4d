#!/usr/bin/env python3
"""Processor time of the real binary over one selection drag in its editor.

For each screen size (1920x1080, 3840x2160) a private display with a tray
host and the program is started (tests/e2e/harness.py). Each run presses
Print, waits until the editor has painted (see capture_latency.py), then
drags a selection with the left button through XTEST: a press at 20 % of
the screen, 200 motions 10 ms apart to 80 %, a release, one more move (it
ends the drag for the editor's frames) and a quarter second for the last
frames. The program's utime + stime from /proc/<pid>/stat, in clock ticks
(normally 100 a second), is read just before the press and after that
quarter second; Escape closes the editor before the next run.

    CLIPVANE_BIN=build/clipvane python3 bench/drag_cpu.py [-r 5]

The peer figures quoted for comparison come from earlier measurements; no
other program is run here.
"""

import argparse
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from capture_latency import (MAP_NOTIFY, ROOT_COLOUR, UNMAP_NOTIFY, XK_ESCAPE,  # noqa: E402
                             XK_PRINT, XConnection)

SIZES = ((1920, 1080), (3840, 2160))
STEPS, INTERVAL, SETTLE = 200, 0.010, 0.25


def ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # utime and stime are fields 14 and 15 of the whole line.
    return int(fields[11]) + int(fields[12])


def drag_ticks(x, pid, width, height):
    """Ticks the process pid spends over one scripted drag."""
    start = (width // 5, height // 5)
    end = (width * 4 // 5, height * 4 // 5)
    x.move(*start)
    x.sync()
    time.sleep(0.2)  # the move's frame is not the drag's
    before = ticks(pid)
    x.drag(start, end, STEPS, INTERVAL)
    time.sleep(SETTLE)
    return ticks(pid) - before


def clipvane_runs(width, height, runs):
    used = []
    with harness.Session(width=width, height=height) as s:
        x = XConnection(s.display)
        x.set_root_colour(ROOT_COLOUR)
        for _ in range(runs):
            x.move(width // 2, height // 2)
            x.drop_events()
            x.tap(XK_PRINT)
            x.wait_event(MAP_NOTIFY)
            if x.wait_pixel(width // 2, height // 2, ROOT_COLOUR) is None:
                raise RuntimeError("the editor never painted")
            time.sleep(0.3)
            used.append(drag_ticks(x, s.program.pid, width, height))
            x.tap(XK_ESCAPE)
            x.wait_event(UNMAP_NOTIFY)
            time.sleep(0.2)
    return used


def describe(values):
    return "median %5.1f  min %4d  max %4d ticks  (%s)" % (
        statistics.median(values), min(values), max(values), " ".join(map(str, values)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("-r", "--runs", type=int, default=5, help="drags a size")
    args = parser.parse_args()
    hz = os.sysconf("SC_CLK_TCK")
    print("%d-step drag, %d ms apart; %d clock ticks a second; load average before: %s"
          % (STEPS, INTERVAL * 1000, hz, " ".join(open("/proc/loadavg").read().split()[:3])))
    medians = {}
    for width, height in SIZES:
        used = clipvane_runs(width, height, args.runs)
        medians[width] = statistics.median(used)
        print("clipvane  %dx%d: %s" % (width, height, describe(used)), flush=True)
    if medians[SIZES[0][0]]:
        print("clipvane  ratio 4K/1080p (medians): %.2f" % (medians[3840] / medians[1920]))
    print("load average after: %s" % " ".join(open("/proc/loadavg").read().split()[:3]))


if __name__ == "__main__":
    main()
