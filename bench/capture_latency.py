#!/usr/bin/env python3
"""Hot key to editor latency of the real binary on Xvfb.

For each screen size a private display with a tray host and the program is
started (tests/e2e/harness.py). A small X client of our own, speaking the
X11 protocol over the display's socket, then presses Print through the XTEST
extension and waits for the MapNotify of the editor window on the root
window; the time between sending the key and receiving the event is one
sample. Escape closes the editor (waiting for its UnmapNotify) before the
next press. Spawning xdotool/xwininfo per sample would add several
milliseconds of process start to every figure, so no tool is run in the
measured path.

    CLIPVANE_BIN=build/clipvane python3 bench/capture_latency.py [-n 20]

Targets: median <= 25 ms at 1920x1080, <= 45 ms at 3840x2160.
"""

import argparse
import os
import socket
import statistics
import struct
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import harness  # noqa: E402

XK_PRINT, XK_ESCAPE = 0xFF61, 0xFF1B
KEY_PRESS, KEY_RELEASE = 2, 3
UNMAP_NOTIFY, MAP_NOTIFY = 18, 19
SUBSTRUCTURE_NOTIFY_MASK = 0x80000


class XConnection:
    """Just enough of the X11 protocol: set-up, keyboard mapping, XTEST
    key presses and structure events of the root window."""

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

    def _fake(self, kind, keycode):
        self.sock.sendall(struct.pack("<BBHBBxxII8xhh7xB", self.xtest, 2, 9, kind, keycode,
                                      0, 0, 0, 0, 0))

    def tap(self, keysym):
        code = self.keycodes[keysym]
        self._fake(KEY_PRESS, code)
        self._fake(KEY_RELEASE, code)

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


def measure(width, height, samples):
    with harness.Session(width=width, height=height) as s:
        s.mousemove(width // 3, height // 3)
        x = XConnection(s.display)
        # One capture first: the first one pays for buffers and fonts.
        x.tap(XK_PRINT)
        x.wait_event(MAP_NOTIFY)
        x.tap(XK_ESCAPE)
        x.wait_event(UNMAP_NOTIFY)
        times = []
        for _ in range(samples):
            time.sleep(0.15)  # let the program settle after the unmap
            start = time.perf_counter()
            x.tap(XK_PRINT)
            x.wait_event(MAP_NOTIFY)
            times.append((time.perf_counter() - start) * 1000)
            x.tap(XK_ESCAPE)
            x.wait_event(UNMAP_NOTIFY)
        return times


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("-n", "--samples", type=int, default=20)
    args = parser.parse_args()
    if args.samples < 10:
        parser.error("at least 10 samples")
    for (width, height), target in (((1920, 1080), 25), ((3840, 2160), 45)):
        times = measure(width, height, args.samples)
        median = statistics.median(times)
        print("%dx%d: median %.1f ms (min %.1f, max %.1f, %d samples; target <= %d ms) %s"
              % (width, height, median, min(times), max(times), len(times), target,
                 "ok" if median <= target else "OVER TARGET"), flush=True)


if __name__ == "__main__":
    main()
