#!/usr/bin/env python3
"""Hot key to editor latency of the real binary on Xvfb.

For each screen size (1920x1080, 3840x2160) a private display with a tray
host is started (tests/e2e/harness.py) and its root window made plain
white. A small X client of our own, speaking the X11 protocol over the
display's socket, presses Print through the XTEST extension and takes two
times from sending the key:

  mapped   the MapNotify of the editor window on the root window;
  painted  the first change of the pixel at the screen's centre, polled
           with GetImage of a 1x1 area after the map. The editor window
           has no background, so the server keeps showing the white root
           there until the program's first frame lands.

The first press after start is reported on its own: it comes about 3 s
after the tray icon shows, as a user's would after logging in, and pays for
whatever the program leaves until the first capture. The program is
started -r times (default 3) a size, each start giving one first press;
after the last one, -n warm presses (default 20) follow. Escape closes the
editor (waiting for its UnmapNotify) before the next press. Spawning
xdotool/xwininfo per sample would add milliseconds of process start to
every figure, so no tool runs in the measured path.

    CLIPVANE_BIN=build/clipvane python3 bench/capture_latency.py [-n 20] [-r 3]

What we aim at (a figure, not a verdict): a warm median <= 25 ms at
1920x1080, <= 45 ms at 3840x2160.
"""

import os
import socket
import struct
import sys
import time

from latency_stats import load_average, parse_args, spread

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import harness  # noqa: E402

XK_PRINT, XK_ESCAPE = 0xFF61, 0xFF1B
KEY_PRESS, KEY_RELEASE, BUTTON_PRESS, BUTTON_RELEASE, MOTION_NOTIFY = 2, 3, 4, 5, 6
UNMAP_NOTIFY, MAP_NOTIFY = 18, 19
SUBSTRUCTURE_NOTIFY_MASK = 0x80000


class XConnection:
    """Just enough of the X11 protocol: set-up, keyboard mapping, XTEST
    keys, pointer motion and buttons, structure events of the root window
    and single pixels of the screen. The other benchmarks drive the
    program through it too."""

    def __init__(self, display):
        number = display.lstrip(":").split(".")[0]
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect("/tmp/.X11-unix/X" + number)
        self.sock.sendall(struct.pack("<BxHHHHxx", ord("l"), 11, 0, 0, 0))
        head = self._read(8)
        if head[0] != 1:
            raise RuntimeError("X server refused the connection")
        body = self._read(struct.unpack_from("<H", head, 6)[0] * 4)
        vendor_len, _, screens, formats = struct.unpack_from("<HHBB", body, 16)
        self.min_keycode, self.max_keycode = struct.unpack_from("<BB", body, 26)
        screen_at = 32 + (vendor_len + 3) // 4 * 4 + 8 * formats
        self.root = struct.unpack_from("<I", body, screen_at)[0]
        self.pending = []
        self.xtest = self._query_extension(b"XTEST")
        self.keycodes = self._keycodes()
        # Structure events of the root's children: their maps and unmaps.
        self.sock.sendall(struct.pack("<BxHIII", 2, 4, self.root, 0x800, SUBSTRUCTURE_NOTIFY_MASK))

    def _read(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise RuntimeError("X server closed the connection")
            data += chunk
        return data

    def _next(self):
        """The next reply, error or event, as (kind, bytes)."""
        packet = self._read(32)
        if packet[0] == 1:
            packet += self._read(struct.unpack_from("<I", packet, 4)[0] * 4)
        elif packet[0] == 0:
            raise RuntimeError("X error %d on request %d" % (packet[1], packet[10]))
        return packet[0] & 0x7F, packet

    def _reply(self):
        while True:
            kind, packet = self._next()
            if kind == 1:
                return packet
            self.pending.append((kind, packet))

    def _query_extension(self, name):
        pad = (4 - len(name) % 4) % 4
        self.sock.sendall(struct.pack("<BxHHxx", 98, 2 + (len(name) + pad) // 4, len(name))
                          + name + b"\0" * pad)
        reply = self._reply()
        if not reply[8]:
            raise RuntimeError("the X server has no %s extension" % name.decode())
        return reply[9]

    def _keycodes(self):
        count = self.max_keycode - self.min_keycode + 1
        self.sock.sendall(struct.pack("<BxHBBxx", 101, 2, self.min_keycode, count))
        reply = self._reply()
        per = reply[1]
        syms = struct.unpack_from("<%dI" % (count * per), reply, 32)
        codes = {}
        for i in range(count):
            for sym in syms[i * per:(i + 1) * per]:
                codes.setdefault(sym, self.min_keycode + i)
        return codes

    def _fake(self, kind, detail, x=0, y=0):
        self.sock.sendall(struct.pack("<BBHBBxxII8xhh7xB", self.xtest, 2, 9, kind, detail,
                                      0, self.root if kind == MOTION_NOTIFY else 0, x, y, 0))

    def key_down(self, keysym):
        self._fake(KEY_PRESS, self.keycodes[keysym])

    def key_up(self, keysym):
        self._fake(KEY_RELEASE, self.keycodes[keysym])

    def tap(self, keysym):
        self.key_down(keysym)
        self.key_up(keysym)

    def chord(self, modifier, keysym):
        self.key_down(modifier)
        self.tap(keysym)
        self.key_up(modifier)

    def move(self, x, y):
        self._fake(MOTION_NOTIFY, 0, x, y)

    def button(self, down, number=1):
        self._fake(BUTTON_PRESS if down else BUTTON_RELEASE, number)

    def drag(self, start, end, steps=1, interval=0.0):
        """Press at start, steps motions evenly to end (interval seconds
        apart), release there, then one more move: only a move after the
        release ends the drag for the editor's frames."""
        self.move(*start)
        self.sync()
        self.button(True)
        for i in range(1, steps + 1):
            if interval:
                time.sleep(interval)
            self.move(start[0] + (end[0] - start[0]) * i // steps,
                      start[1] + (end[1] - start[1]) * i // steps)
        self.button(False)
        self.move(end[0] + 1, end[1])
        self.sync()

    def sync(self):
        """A round trip (GetInputFocus): everything sent before has been
        handled by the server."""
        self.sock.sendall(struct.pack("<BxH", 43, 1))
        self._reply()

    def drop_events(self):
        """Forgets the events that came so far (maps of other windows)."""
        self.sync()
        self.pending = []

    def pixel(self, x, y):
        """0xRRGGBB of one pixel of the screen (GetImage of a 1x1 area of
        the root window, so whatever window shows there)."""
        self.sock.sendall(struct.pack("<BBHIhhHHI", 73, 2, 5, self.root, x, y, 1, 1, 0xFFFFFFFF))
        return struct.unpack_from("<I", self._reply(), 32)[0] & 0xFFFFFF

    def set_root_colour(self, rgb):
        """A plain root window of one colour, so the editor's first paint
        over it is easy to tell."""
        self.sock.sendall(struct.pack("<BxHIII", 2, 4, self.root, 0x2, rgb))
        self.sock.sendall(struct.pack("<BBHIhhHH", 61, 0, 4, self.root, 0, 0, 0, 0))
        self.sync()

    def wait_event(self, kind, timeout=10.0):
        """Waits for a structure event of the given kind; returns the
        window it is about."""
        self.sock.settimeout(timeout)
        try:
            while True:
                if self.pending:
                    got, packet = self.pending.pop(0)
                else:
                    got, packet = self._next()
                if got == kind:
                    return struct.unpack_from("<I", packet, 8)[0]
        finally:
            self.sock.settimeout(None)

    def wait_pixel(self, x, y, changed_from, timeout=10.0, poll=0.0005):
        """Polls one pixel until it differs from changed_from; returns
        its new value, or None after timeout."""
        deadline = time.perf_counter() + timeout
        while time.perf_counter() < deadline:
            value = self.pixel(x, y)
            if value != changed_from:
                return value
            time.sleep(poll)
        return None


ROOT_COLOUR = 0xFFFFFF
XK_CONTROL_L, XK_RETURN = 0xFFE3, 0xFF0D
# The first press comes this long after the tray icon shows, as when a user
# reaches for the key some moments after logging in.
COLD_DELAY = 3.0


def press_and_time(x, probe):
    """Print, then the times (ms) to the editor's MapNotify and to its first
    paint: the first change of the probe pixel away from the plain root.
    The editor window has no background of its own, so the server shows
    the root there until the program has painted."""
    x.drop_events()
    start = time.perf_counter()
    x.tap(XK_PRINT)
    x.wait_event(MAP_NOTIFY)
    mapped = (time.perf_counter() - start) * 1000
    painted = None
    if x.wait_pixel(probe[0], probe[1], ROOT_COLOUR) is not None:
        painted = (time.perf_counter() - start) * 1000
    return mapped, painted


def close_editor(x):
    x.tap(XK_ESCAPE)
    x.wait_event(UNMAP_NOTIFY)
    time.sleep(0.15)  # let the program settle after the unmap


def measure(width, height, samples, restarts):
    """(cold samples, warm samples) at one size, each a list of
    (mapped ms, painted ms)."""
    cold, warm = [], []
    with harness.Session(width=width, height=height, start_program=False) as s:
        x = XConnection(s.display)
        x.set_root_colour(ROOT_COLOUR)
        s.mousemove(width // 3, height // 3)
        probe = (width // 2, height // 2)
        for round_ in range(restarts):
            if round_:
                for program in s.programs:
                    program.stop()
                s.programs = []
            # start_program returns half a second after the icon shows.
            s.start_program()
            time.sleep(COLD_DELAY - 0.5)
            cold.append(press_and_time(x, probe))
            close_editor(x)
        for _ in range(samples):
            warm.append(press_and_time(x, probe))
            close_editor(x)
    return cold, warm


def main():
    args = parse_args(__doc__.split("\n\n")[0], "a size")
    print("load average before: %s" % load_average())
    for (width, height), target in (((1920, 1080), 25), ((3840, 2160), 45)):
        cold, warm = measure(width, height, args.samples, args.restarts)
        print("%dx%d (warm median aimed at <= %d ms)" % (width, height, target))
        for name, rows in (("first press", cold), ("warm", warm)):
            print("  %-11s mapped  %s ms (%d)" % (name, spread([m for m, _ in rows]), len(rows)))
            print("  %-11s painted %s ms" % ("", spread([p for _, p in rows])))
        sys.stdout.flush()
    print("load average after: %s" % load_average())


if __name__ == "__main__":
    main()
