#!/usr/bin/env python3
"""Hot key to editor latency of the real binary on Xvfb.

For each screen size (1920x1080, 3840x2160) a private display with a tray
host is started (tests/e2e/harness.py) and a busy picture of the screen's
size is put on its root window with ImageMagick's `display -window root`,
as a desktop's wallpaper. The program gets a session bus of its own, as it
has in a desktop session (--no-bus: none, as in the tests). A small X client
of our own, speaking the X11 protocol over the display's socket, presses
Print through the XTEST extension and takes two times from sending the key:

  mapped   the MapNotify of the editor window on the root window;
  painted  the first change of a pixel near the screen's centre, polled
           with GetImage of a 1x1 area after the map. The editor window
           has no background, so the server keeps showing the root's
           picture there until the program's first frame, dimmed, lands.

Each start of the program (-r, default 3, a size) is met as a user meets it:
the pointer is left where the server put it until the tray icon shows, then
moved, and Print comes --idle seconds (default 3) after the icon. That first
press pays for whatever the program leaves until the first capture. After
another --idle seconds of nothing, one more press: a press after the same
idle time, which the first one is set against (what we aim at: the first
within 1.5 times that, plus 10 ms). After the last start, -n warm presses
(default 20) follow back to back. Escape closes the editor (waiting for its
UnmapNotify) before the next press. Spawning xdotool/xwininfo per sample
would add milliseconds of process start to every figure, so no tool runs in
the measured path.

Memory at idle is read just before each first press: the program's VmRSS,
and how much the X server's grew since the program started (the server's
side of shared memory counts there as well as in the program).

    CLIPVANE_BIN=build/clipvane python3 bench/capture_latency.py [-n 20] [-r 3] [--idle 3] [--no-bus]

What we aim at (a figure, not a verdict): a warm median <= 25 ms at
1920x1080, <= 45 ms at 3840x2160.
"""

import collections
import os
import signal
import socket
import statistics
import struct
import subprocess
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

# The times of one size: each a list of (mapped ms, painted ms); the
# program's VmRSS and the server's growth (KiB) before each first press.
Measurement = collections.namedtuple("Measurement", "first after_idle warm rss server_growth")


def busy_picture(width, height):
    """A binary PPM of the size, diagonal bands of colour with no flat area
    and no black, made quickly: each row is the first one turned by a few
    pixels."""
    row = bytearray()
    for i in range(width + height):
        row += bytes((64 + i * 7 % 192, 64 + i * 13 % 192, 64 + i * 3 % 192))
    row = bytes(row)
    rows = [row[3 * y:3 * (y + width)] for y in range(height)]
    return b"P6\n%d %d\n255\n" % (width, height) + b"".join(rows)


def show_on_root(session, width, height):
    """The busy picture as the root window's background, as a wallpaper
    tool sets it (ImageMagick's display exits with 1 after doing so)."""
    path = os.path.join(session.tmp, "wallpaper.ppm")
    with open(path, "wb") as f:
        f.write(busy_picture(width, height))
    subprocess.run(["display", "-window", "root", path], env=session.env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)


def start_session_bus(session):
    """A session bus of the display's own, with the machine's services to
    start on demand, as a desktop session has; its address goes into the
    program's environment. Stopped, with what it started, by stop_bus."""
    address = "unix:path=" + os.path.join(session.runtime_dir, "bus")
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--address=" + address],
                           env=session.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, start_new_session=True)
    harness.wait_until(lambda: os.path.exists(address[len("unix:path="):]), timeout=10,
                       message="the session bus")
    session.env["DBUS_SESSION_BUS_ADDRESS"] = address
    return bus


def stop_bus(bus):
    try:
        os.killpg(bus.pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    bus.wait(timeout=10)


def kib(pid, field="VmRSS"):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def press_and_time(x, probe):
    """Print, then the times (ms) to the editor's MapNotify and to its first
    paint: the first change of the probe pixel. The editor window has no
    background of its own, so the server shows the root there until the
    program has painted."""
    x.drop_events()
    before = x.pixel(*probe)
    start = time.perf_counter()
    x.tap(XK_PRINT)
    x.wait_event(MAP_NOTIFY)
    mapped = (time.perf_counter() - start) * 1000
    painted = None
    if x.wait_pixel(probe[0], probe[1], before) is not None:
        painted = (time.perf_counter() - start) * 1000
    return mapped, painted


def close_editor(x):
    x.tap(XK_ESCAPE)
    x.wait_event(UNMAP_NOTIFY)
    time.sleep(0.15)  # let the program settle after the unmap


def measure(width, height, samples, restarts, idle=COLD_DELAY, bus=True):
    """The Measurement of one size."""
    first, after_idle, warm, rss, growth = [], [], [], [], []
    with harness.Session(width=width, height=height, start_program=False) as s:
        x = XConnection(s.display)
        show_on_root(s, width, height)
        session_bus = start_session_bus(s) if bus else None
        # Off the bands' edges, so that the dimmed frame surely differs.
        probe = (width // 2 + 7, height // 2 + 3)
        try:
            for round_ in range(restarts):
                if round_:
                    s.programs.pop().stop()
                server_before = kib(s.xvfb.pid)
                # start_program returns half a second after the icon shows.
                s.start_program()
                icon_shown = time.monotonic() - 0.5
                # The hand goes to the mouse once something has shown.
                for step in range(1, 5):
                    x.move(width * step // 12, height * step // 12)
                    time.sleep(0.05)
                x.sync()
                time.sleep(max(0.0, icon_shown + idle - time.monotonic()))
                rss.append(kib(s.program.pid))
                growth.append(kib(s.xvfb.pid) - server_before)
                first.append(press_and_time(x, probe))
                close_editor(x)
                time.sleep(idle)
                after_idle.append(press_and_time(x, probe))
                close_editor(x)
            for _ in range(samples):
                warm.append(press_and_time(x, probe))
                close_editor(x)
        finally:
            if session_bus is not None:
                stop_bus(session_bus)
    return Measurement(first, after_idle, warm, rss, growth)


def main():
    def options(parser):
        parser.add_argument("--idle", type=float, default=COLD_DELAY,
                            help="seconds from the tray icon to the first press, and before the next")
        parser.add_argument("--no-bus", action="store_true",
                            help="no session bus for the program, as in the tests")
    args = parse_args(__doc__.split("\n\n")[0], "a size", options)
    print("load average before: %s" % load_average())
    for (width, height), target in (((1920, 1080), 25), ((3840, 2160), 45)):
        m = measure(width, height, args.samples, args.restarts, args.idle, not args.no_bus)
        print("%dx%d (warm median aimed at <= %d ms)%s" % (width, height, target,
                                                         "" if not args.no_bus else ", no session bus"))
        for name, rows in (("first press", m.first), ("after %gs idle" % args.idle, m.after_idle),
                           ("warm", m.warm)):
            print("  %-14s mapped  %s ms (%d)" % (name, spread([a for a, _ in rows]), len(rows)))
            print("  %-14s painted %s ms" % ("", spread([p for _, p in rows])))
        for i, label in ((0, "mapped"), (1, "painted")):
            firsts = [row[i] for row in m.first if row[i] is not None]
            idles = [row[i] for row in m.after_idle if row[i] is not None]
            if firsts and idles:
                bound = 1.5 * statistics.median(idles) + 10
                print("  first press %-7s median %6.1f ms, aimed at <= %6.1f (1.5 x after idle + 10)"
                      % (label, statistics.median(firsts), bound))
        print("  at idle: program VmRSS median %.1f MiB; X server grew by median %.1f MiB"
              % (statistics.median(m.rss) / 1024, statistics.median(m.server_growth) / 1024))
        sys.stdout.flush()
    print("load average after: %s" % load_average())


if __name__ == "__main__":
    main()
