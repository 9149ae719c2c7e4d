#!/usr/bin/env python3
"""Capture request to editor latency of the real binary natively on KDE
Plasma's compositor, a headless KWin (tests/e2e/kwin_harness.py), one
1920x1080 output (as the sway and X11 figures) with a tray watcher.

Two capture paths, each with sessions of its own:

  ScreenShot2     the program's desktop entry grants it KWin's ScreenShot2.
                  The session runs the installed xdg-desktop-portal with its
                  KDE part, which holds the capture key: the program
                  registers its settings' key (Ctrl+Shift+S here) through
                  the portal's GlobalShortcuts, the KDE part hands it to
                  KWin's kglobalaccel.
  stand-in portal the entry does not grant it, KWin refuses, and the
                  harness's stand-in for the desktop portal (FakePortal,
                  Python: KWin's picture of the output written as a PNG
                  file) reads the screen. The real KDE part cannot: its
                  screenshot dialog needs QML modules of Plasma's shell
                  that are not installed here, and it ends without an
                  answer even when asked for no dialog. The stand-in offers
                  no GlobalShortcuts, so only the command asks there, and
                  its figures are the program's side of the portal path
                  plus a slow stand-in, not a Plasma desktop's.

Two ways of asking:

  key      tests/tools/kwin_fake_keys presses the key through KWin's fake
           input; the time starts just before the line is written to the
           tool, which is connected already (no start-up wait in the path).
           "kglobalaccel" is KWin's globalShortcutPressed signal and
           "portal" the portal's Activated signal to the program, both
           seen on the session bus by a monitor connection.
  command  `clipvane --capture` started from here, the time starting just
           before the start; "handed over" is when that copy has ended.

and from that start:

  mapped   KWin adds the editor's window (its first picture has reached
           KWin, which draws it from then on);
  shown    the window is full screen and holds the focus (KWin's full
           screen and activation changes, or already so when added).

A KWin script loaded for the whole session reports the window events
(workspace.clientAdded, clientRemoved, each window's fullScreenChanged and
activeChanged) over the session bus to a connection of this script, each
with KWin's own time of it (Date.now(), in ms): no tool runs and nothing
polls in the measured path. Those calls reach us late, by a frame or more
on a busy machine ("report delay": arrival minus KWin's time), so the
times are KWin's, and every other time is taken on the same clock
(CLOCK_REALTIME, time.time()); the bus signals are stamped as they arrive.

The first press after start is reported on its own, about 3 s after the
tray icon shows and once the key is registered (-r starts a way, one first
press each); -n warm presses follow the last start. Escape closes the editor
and its window's removal is waited for before the next press.

    CLIPVANE_BIN=build/clipvane CLIPVANE_KWIN_KEYS=build/tests/kwin_fake_keys \\
        python3 bench/kwin_capture_latency.py [-n 20] [-r 3]

CLIPVANE_KWIN_KEYS defaults to kwin_fake_keys beside CLIPVANE_BIN's build
(build/tests/kwin_fake_keys). --sway also runs bench/wayland_capture_latency.py's
measurement (headless sway, 1920x1080) in the same run, for the sway figures
beside these.
"""

import json
import os
import sys
import threading
import time

from latency_stats import EventQueue, load_average, parse_args, report_columns, spread

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import dbus_wire  # noqa: E402
import kwin_harness  # noqa: E402
from test_wayland_sway import save_only_ini  # noqa: E402

# The size of the sway and X11 figures; the harness's own (1280x720) keeps
# the end-to-end tests quick.
kwin_harness.OUTPUT_W, kwin_harness.OUTPUT_H = 1920, 1080
# The first press comes this long after the tray icon shows, as when a user
# reaches for the key some moments after logging in.
COLD_DELAY = 3.0
TIMEOUT = 10.0
# The settings' key, as test_wayland_kwin registers it (MOD 2 Ctrl + 4
# Shift, virtual key 83), and as the key tool types it.
KEY_INI = "[Hook]\r\nPRNTSCR=0\r\nMOD=6\r\nkey=83\r\n"
KEY = "ctrl+shift+s"
REGISTERED = "hot key: registered with the desktop through its GlobalShortcuts portal"
# (name, grant, portal, ways of asking)
PATHS = (("ScreenShot2", True, "desktop", ("key", "command")),
         ("stand-in portal", False, True, ("command",)))

BENCH_PATH = "/clipvane/bench"
BENCH_INTERFACE = "org.clipvane.Bench"
EVENTS_SCRIPT = """
function send(kind, c) {
    callDBus(%(destination)s, "%(path)s", "%(interface)s", "event",
             JSON.stringify({kind: kind, pid: c.pid, id: String(c.internalId),
                             fullscreen: c.fullScreen, active: c.active, t: Date.now()}));
}
function watch(c) {
    c.fullScreenChanged.connect(function() { send("fullscreen", c); });
    c.activeChanged.connect(function() { send("active", c); });
}
workspace.clientAdded.connect(function(c) { watch(c); send("added", c); });
workspace.clientRemoved.connect(function(c) { send("removed", c); });
var list = workspace.clientList();
for (var i = 0; i < list.length; i++)
    watch(list[i]);
callDBus(%(destination)s, "%(path)s", "%(interface)s", "ready", "");
"""
# What the monitor connection is shown: KWin's kglobalaccel saying a key
# of a component was pressed, and the portal's signal to the program.
MONITOR_RULES = [
    "type='signal',interface='org.kde.kglobalaccel.Component',member='globalShortcutPressed'",
    "type='signal',interface='org.freedesktop.portal.GlobalShortcuts',member='Activated'",
]


def now():
    # KWin's script has only the wall clock.
    return time.time()


class Stamped(EventQueue):
    """Messages of one bus connection, read by a thread, each stamped as it
    arrives and put in a queue when keep(message) gives something; method
    calls to the connection are answered at once, so that the caller's
    pending call ends."""

    def __init__(self, connection, keep, monitor=False):
        self.connection = connection
        self.keep = keep
        # A monitor only looks: it answers nothing.
        self.monitor = monitor
        super().__init__(now)
        self.stopping = False
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while not self.stopping:
            try:
                message = self.connection.wait(lambda m: True, 0.2)
            except TimeoutError:
                continue
            except (OSError, ValueError, ConnectionError):
                break
            stamp = now()
            item = self.keep(message)
            if item is not None:
                self.queue.put((stamp, item))
            if (message.kind == dbus_wire.METHOD_CALL and not self.monitor
                    and not message.flags & dbus_wire.NO_REPLY_EXPECTED):
                self.connection.send(
                    dbus_wire.METHOD_RETURN,
                    {dbus_wire.F_REPLY_SERIAL: dbus_wire.Variant("u", message.serial),
                     dbus_wire.F_DESTINATION: dbus_wire.Variant("s", message.sender)})
        self.queue.put(None)

    def wait(self, match, timeout=TIMEOUT, what="an event"):
        """(arrival, item) of the first item match accepts."""
        return self.next_match(lambda entry: match(entry[1]), timeout, what,
                               "%s: the bus connection closed" % what)

    def close(self):
        self.stopping = True
        self.thread.join(timeout=2)
        self.connection.close()


def window_event(message):
    """The event a KWin script call carries, with the delay of its report."""
    if (message.kind != dbus_wire.METHOD_CALL or message.interface != BENCH_INTERFACE
            or not message.body):
        return None
    if message.member == "ready":
        return {"kind": "ready"}
    try:
        event = json.loads(message.body[0])
    except (TypeError, ValueError):
        return None
    if not isinstance(event, dict):
        return None
    try:
        event["t"] = float(event["t"]) / 1000
    except (KeyError, TypeError, ValueError):
        return None
    return event


def shortcut_signal(message):
    if message.kind == dbus_wire.SIGNAL and message.member in ("globalShortcutPressed",
                                                               "Activated"):
        return message.member
    return None


class Bench:
    """One KWin session for one capture path, with the window events and
    the bus monitor."""

    def __init__(self, grant, portal):
        os.environ.setdefault("CLIPVANE_KWIN_KEYS", default_keys_tool())
        self.key_registered = portal == "desktop"
        self.session = kwin_harness.Session(grant=grant, portal=portal, start_program=False,
                                            ini=lambda s: save_only_ini(s) + KEY_INI)

    def __enter__(self):
        s = self.session.__enter__()
        try:
            listener = dbus_wire.Connection(s.bus_address)
            self.events = Stamped(listener, window_event)
            self.script = "clipvane-bench-%d" % os.getpid()
            path = os.path.join(s.kwin_dir, self.script + ".js")
            with open(path, "w") as f:
                f.write(EVENTS_SCRIPT % {"destination": json.dumps(listener.unique_name),
                                         "path": BENCH_PATH, "interface": BENCH_INTERFACE})
            scripting = ("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting")
            (script_id,) = s.bus.call(*scripting, "loadScript", "ss", [path, self.script])
            s.bus.call("org.kde.KWin", "/%d" % script_id, "org.kde.kwin.Script", "run")
            self.events.wait(lambda e: e["kind"] == "ready", what="the KWin script to start")
            monitor = dbus_wire.Connection(s.bus_address)
            monitor.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus.Monitoring", "BecomeMonitor", "asu",
                         [MONITOR_RULES, 0])
            self.signals = Stamped(monitor, shortcut_signal, monitor=True)
        except BaseException:
            self.session.__exit__(*sys.exc_info())
            raise
        return self

    def __exit__(self, *exc):
        for stamped in (getattr(self, "signals", None), getattr(self, "events", None)):
            if stamped is not None:
                stamped.close()
        return self.session.__exit__(*exc)

    def log(self):
        return self.session.program.stderr().decode("utf-8", "replace")

    def start_program(self):
        s = self.session
        for program in s.programs:
            program.stop()
        s.programs = []
        s.start_program()
        shown = now()
        deadline = now() + 30
        while self.key_registered and REGISTERED not in self.log():
            if now() > deadline:
                raise TimeoutError("the capture key was not registered within 30 s; log:\n"
                                   + self.log()[-2000:])
            time.sleep(0.05)
        time.sleep(max(0.0, COLD_DELAY - (now() - shown)))

    def press_and_time(self, how):
        """One capture request: the times (ms) of the handing over (command),
        kglobalaccel's and the portal's signals (key), the window's adding
        and its showing, and the report delays of those two events."""
        s = self.session
        pid = s.program.pid
        self.events.drain()
        self.signals.drain()
        handed = pressed = activated = None
        start = now()
        if how == "key":
            s.key(KEY)
        else:
            code, out, err = s.run_program("--capture")
            handed = (now() - start) * 1000
            if code != 0:
                raise RuntimeError("clipvane --capture failed (%d): %s" % (code, err))
        mine = lambda e: e.get("pid") == pid  # noqa: E731
        arrived, added = self.events.wait(lambda e: mine(e) and e["kind"] == "added",
                                          what="the editor's window")
        delays = [arrived - added["t"]]
        last = added
        if not (added.get("fullscreen") and added.get("active")):
            state = dict(added)
            while True:
                arrived, last = self.events.wait(mine, what="the editor full screen with the focus")
                delays.append(arrived - last["t"])
                state.update(last)
                if state.get("fullscreen") and state.get("active"):
                    break
        if how == "key":
            stamp, _ = self.signals.wait(lambda m: m == "globalShortcutPressed", timeout=1,
                                         what="kglobalaccel's signal")
            pressed = (stamp - start) * 1000
            stamp, _ = self.signals.wait(lambda m: m == "Activated", timeout=1,
                                         what="the portal's signal")
            activated = (stamp - start) * 1000
        return (handed, pressed, activated, (added["t"] - start) * 1000,
                (last["t"] - start) * 1000, [d * 1000 for d in delays])

    def close_editor(self):
        s = self.session
        pid = s.program.pid
        s.key("Escape")
        self.events.wait(lambda e: e.get("pid") == pid and e["kind"] == "removed",
                         what="the editor's window to go")
        time.sleep(0.15)  # let the program settle after the unmap


def default_keys_tool():
    binary = os.path.abspath(os.environ.get("CLIPVANE_BIN", "build/clipvane"))
    return os.path.join(os.path.dirname(binary), "tests", "kwin_fake_keys")


def measure(grant, portal, how, samples, restarts):
    """(capture path, cold rows, warm rows) for one path and way of asking."""
    cold, warm = [], []
    with Bench(grant, portal) as bench:
        for _ in range(restarts):
            bench.start_program()
            cold.append(bench.press_and_time(how))
            bench.close_editor()
        for _ in range(samples):
            warm.append(bench.press_and_time(how))
            bench.close_editor()
        log = bench.log()
    return reader_names(log), cold, warm


def reader_names(log):
    """The readers the log names ("capture: KWin ScreenShot2 (version 4)"),
    leaving out what it says about readers refused or failing."""
    names = set()
    for line in log.splitlines():
        if "capture:" not in line:
            continue
        name = line.split("capture:", 1)[1].split(",")[0].strip()
        if name and "refuse" not in name and ":" not in name:
            names.add(name)
    return ", ".join(sorted(names)) or "unknown"


def report(name, rows):
    name = report_columns(name, rows, ("handed over", "kglobalaccel", "portal", "mapped", "shown"),
                          12)
    delays = [d for row in rows for d in row[5]]
    print("  %-11s %-12s %s ms" % (name, "report delay", spread(delays)))


def main():
    args = parse_args(__doc__.split("\n\n")[0], "a way", lambda parser: parser.add_argument(
        "--sway", action="store_true", help="also measure on sway (wayland_capture_latency.py)"))
    for variable in ("CLIPVANE_BIN", "CLIPVANE_KWIN_KEYS"):
        if os.environ.get(variable):
            os.environ[variable] = os.path.abspath(os.environ[variable])
    print("load average before: %s" % load_average())
    for name, grant, portal, ways in PATHS:
        for how in ways:
            path, cold, warm = measure(grant, portal, how, args.samples, args.restarts)
            print("KWin 1920x1080, %s, %s, capture path: %s" % (name, how, path))
            report("first press", cold)
            report("warm", warm)
            sys.stdout.flush()
    if args.sway:
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        import wayland_capture_latency as sway
        for how in ("Print key", "command"):
            path, cold, warm = sway.measure(how, args.samples, args.restarts)
            print("sway 1920x1080, %s, capture path: %s" % (how, path))
            sway.report("first press", cold)
            sway.report("warm", warm)
            sys.stdout.flush()
    print("load average after: %s" % load_average())


if __name__ == "__main__":
    main()
