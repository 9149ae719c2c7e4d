#!/usr/bin/env python3
"""Capture request to editor latency of the real binary natively on a
headless sway (tests/e2e/wayland_harness.py), one 1920x1080 output with a
tray host.

Two ways of asking, each a later start of the binary that hands the
request over to the running copy (a Wayland program gets no global hot
key; the desktop runs the command):

  Print key  wtype presses Print, which sway's configuration binds to
             `clipvane --capture`. The time starts at sway's IPC "binding"
             event, sent as sway runs the binding: wtype's own wait before
             its first key (without it the key is lost) is not counted.
  command    `clipvane --capture` started from here; the time starts just
             before the start. "handed over" is when that copy has ended.

and three times from the start:

  mapped     sway's IPC window event that first shows the editor full
             screen: the program's first picture has reached sway;
  focused    the window event that gives it the keyboard focus;
  shown      the first frame of the output in which one pixel has changed:
             sway draws the window. tests/tools/wl_screen_watch (built with
             the tests) keeps a screencopy session that copies that pixel
             whenever the output is damaged and reports the frame's time;
             polling grim instead would cost a process and a copy of the
             whole output a read (about 0.2 s here).

The events come pushed, over an IPC subscription and from the watch, so no
tool runs in the measured path and all times are on one clock
(CLOCK_MONOTONIC). The first press after start is reported on
its own, about 3 s after the tray icon shows (-r starts a way, one first
press each); -n warm presses follow the last start. Escape closes the
editor (and its window's leaving is waited for) before the next press.

The capture path is the screen reader the program reports in its log
("capture: ..."); on sway that is wlroots screencopy.

    CLIPVANE_BIN=build/clipvane python3 bench/wayland_capture_latency.py [-n 20] [-r 3] [--x11]

--x11 also runs bench/capture_latency.py's measurement at 1920x1080 (Xvfb,
the hot key the program grabs itself), for the X11 figure on the same
machine in the same run.
"""

import json
import os
import socket
import struct
import sys
import threading
import time

from latency_stats import EventQueue, load_average, parse_args, report_columns, spread

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import wayland_harness  # noqa: E402

IPC_SUBSCRIBE = 2
EVENT_BIT = 0x80000000
EVENT_WINDOW, EVENT_BINDING = EVENT_BIT | 3, EVENT_BIT | 5
# The first press comes this long after the tray icon shows, as when a user
# reaches for the key some moments after logging in.
COLD_DELAY = 3.0
PROBE = (300, 150)
TIMEOUT = 10.0


def now():
    return time.monotonic()


class Lines(EventQueue):
    """The lines a process writes, each stamped as it arrives, read by a
    thread into a queue; None marks the end."""

    def __init__(self, stream, parse):
        super().__init__(now)
        self.thread = threading.Thread(target=self._run, args=(stream, parse), daemon=True)
        self.thread.start()

    def _run(self, stream, parse):
        try:
            for line in stream:
                self.queue.put(parse(now(), line))
        except (OSError, ValueError):
            pass
        self.queue.put(None)

    def wait(self, match, timeout=TIMEOUT, what="an event"):
        """The first item match accepts."""
        return self.next_match(match, timeout, what, "%s: the source closed" % what)


class SwayEvents(EventQueue):
    """A subscription to sway's window and binding events; a thread reads
    them and stamps each as it arrives."""

    def __init__(self, swaysock):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(swaysock)
        payload = json.dumps(["window", "binding"]).encode()
        self.sock.sendall(wayland_harness.IPC_MAGIC + struct.pack("=II", len(payload), IPC_SUBSCRIBE)
                          + payload)
        kind, reply = self._read()
        if kind != IPC_SUBSCRIBE or not reply.get("success"):
            raise RuntimeError("sway refused the subscription: %r" % (reply,))
        super().__init__(now)
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _receive(self, size):
        data = b""
        while len(data) < size:
            chunk = self.sock.recv(size - len(data))
            if not chunk:
                raise EOFError
            data += chunk
        return data

    def _read(self):
        header = self._receive(len(wayland_harness.IPC_MAGIC) + 8)
        length, kind = struct.unpack("=II", header[len(wayland_harness.IPC_MAGIC):])
        if length > wayland_harness.IPC_MAX_REPLY:
            raise RuntimeError("an IPC message of %d bytes" % length)
        return kind, json.loads(self._receive(length))

    def _run(self):
        try:
            while True:
                kind, body = self._read()
                self.queue.put((now(), kind, body))
        except (EOFError, OSError, ValueError):
            self.queue.put(None)

    def wait(self, match, timeout=TIMEOUT):
        """The arrival time of the first event match(kind, body) accepts."""
        stamp, _, _ = self.next_match(lambda item: match(item[1], item[2]), timeout,
                                      "matching sway event", "sway closed the event subscription")
        return stamp

    def close(self):
        self.sock.close()


def editor_event(pid, change=None, focused=False):
    def match(kind, body):
        con = body.get("container") or {}
        return (kind == EVENT_WINDOW and con.get("pid") == pid
                and con.get("fullscreen_mode", 0) != 0
                and (change is None or body.get("change") == change)
                and (not focused or con.get("focused")))
    return match


def binding_event(kind, body):
    return kind == EVENT_BINDING and "--capture" in (body.get("binding") or {}).get("command", "")


def watch_line(arrived, line):
    """(frame time, 0xRRGGBB) of one line of wl_screen_watch."""
    seconds, value = line.split()
    return float(seconds), int(value, 16)


def press_and_time(s, events, screen, how):
    """One capture request; the times (ms) of the handing over (None for
    the key), the map, the focus and the first changed pixel."""
    pid = s.program.pid
    r, g, b = s.backgrounds[0].pixel(*PROBE)
    background = r << 16 | g << 8 | b
    events.drain()
    screen.drain()
    handed = None
    if how == "Print key":
        s.key("Print")
        start = events.wait(binding_event)
    else:
        start = now()
        code, out, err = s.run_program("--capture")
        handed = (now() - start) * 1000
        if code != 0:
            raise RuntimeError("clipvane --capture failed (%d): %s" % (code, err))
    seen = {}

    def editor(kind, body):
        if editor_event(pid)(kind, body):
            seen["focused"] = editor_event(pid, focused=True)(kind, body)
            return True
        return False

    mapped = events.wait(editor)
    shown, _ = screen.wait(lambda item: item[0] > start and item[1] != background,
                           what="a change of the output's pixel")
    # The event that showed it full screen may have given it the focus too.
    focused = mapped if seen["focused"] else events.wait(editor_event(pid, focused=True))
    return (handed, (mapped - start) * 1000, (focused - start) * 1000, (shown - start) * 1000)


def close_editor(s):
    s.key("Escape")
    s.wait_no_window(pid=s.program.pid, timeout=TIMEOUT)
    time.sleep(0.15)  # let the program settle after the unmap


def measure(how, samples, restarts):
    """(capture path, cold rows, warm rows) for one way of asking."""
    cold, warm = [], []
    with wayland_harness.Session(tray=True, start_program=False) as s:
        events = SwayEvents(s.swaysock)
        watch, _ = s.start_tool("wl_screen_watch", s.output_name(0), *PROBE)
        screen = Lines(watch.stdout, watch_line)
        try:
            for round_ in range(restarts):
                if round_:
                    for program in s.programs:
                        program.stop()
                    s.programs = []
                s.start_program()
                time.sleep(COLD_DELAY)
                cold.append(press_and_time(s, events, screen, how))
                close_editor(s)
            for _ in range(samples):
                warm.append(press_and_time(s, events, screen, how))
                close_editor(s)
            log = s.program.stderr().decode("utf-8", "replace")
        finally:
            events.close()
    paths = sorted({line.split("capture:", 1)[1].strip() for line in log.splitlines()
                    if "capture:" in line})
    return ", ".join(paths) or "unknown", cold, warm


def report(name, rows):
    report_columns(name, rows, ("handed over", "mapped", "focused", "shown"), 11)


def main():
    args = parse_args(__doc__.split("\n\n")[0], "a way", lambda parser: parser.add_argument(
        "--x11", action="store_true",
        help="also measure the X11 hot key at 1920x1080 (capture_latency.py)"))
    # The X11 harness starts the binary from the session's home.
    if os.environ.get("CLIPVANE_BIN"):
        os.environ["CLIPVANE_BIN"] = os.path.abspath(os.environ["CLIPVANE_BIN"])
    print("load average before: %s" % load_average())
    for how in ("Print key", "command"):
        path, cold, warm = measure(how, args.samples, args.restarts)
        print("sway 1920x1080, %s, capture path: %s" % (how, path))
        report("first press", cold)
        report("warm", warm)
        sys.stdout.flush()
    if args.x11:
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        import capture_latency
        x11 = capture_latency.measure(1920, 1080, args.samples, args.restarts)
        print("X11 (Xvfb) 1920x1080, the program's own hot key, capture path: X11")
        for name, rows in (("first press", x11.first), ("warm", x11.warm)):
            print("  %-11s %-11s %s ms (%d)" % (name, "mapped", spread([m for m, _ in rows]), len(rows)))
            print("  %-11s %-11s %s ms" % ("", "painted", spread([p for _, p in rows])))
    print("load average after: %s" % load_average())


if __name__ == "__main__":
    main()
