#!/usr/bin/env python3
"""Processor time of the real binary while its editor stands open and idle.

A private display with a tray host and the program is started
(tests/e2e/harness.py); Print Screen opens the editor, a selection is dragged
and the pointer rests inside it. Then the program's user + system time is
read from /proc before and after a quiet spell.

    CLIPVANE_BIN=build/clipvane python3 bench/editor_idle_cpu.py [--seconds 5]

Target: close to 0 % of one core.
"""

import argparse
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import harness  # noqa: E402


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # utime and stime are fields 14 and 15 of the whole line.
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, default=5.0)
    args = parser.parse_args()
    with harness.Session() as s:
        s.mousemove(960, 540)
        s.key("Print")
        s.wait_editor()
        s.drag(1200, 800, 600, 300)
        s.mousemove(900, 500)
        time.sleep(1.0)
        pid = s.program.pid
        before = cpu_seconds(pid)
        time.sleep(args.seconds)
        used = cpu_seconds(pid) - before
        print("idle editor: %.3f s of processor time in %.1f s = %.1f %% of one core"
              % (used, args.seconds, 100.0 * used / args.seconds))


if __name__ == "__main__":
    main()
