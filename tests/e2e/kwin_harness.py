"""End-to-end harness for KDE Plasma's compositor: runs the real Clipvane
binary natively on a private headless KWin, types at it through KWin's fake
input protocol and reads the outputs back through KWin's own ScreenShot2
interface.

Python 3 standard library only, like harness.py and wayland_harness.py,
whose waiting helpers, pictures and program record it shares; D-Bus is
spoken by dbus_wire.py. Every process is started here and stopped here by
its pid; nothing is looked up or killed by name, so several sessions (and
several ctest jobs) can run side by side.

KWin runs as whoever runs the tests, root included (unlike sway). The
installed /usr/bin/kwin_wayland carries a file capability that a container
cannot grant, so each session runs a copy of it, named kwin_wayland too.
Each session has its own home, runtime folder (and so its own Wayland
socket) and its own session bus from dbus-run-session; the machine's own
session and bus are never touched. Nothing gives the program an X display:
KWin starts no XWayland.

KWin hands its restricted interfaces only to executables whose desktop
entry grants them, naming the executable by its absolute path in Exec. The
session's home holds such entries, read by KWin live: the program's (the
ScreenShot2 D-Bus interface; left out with grant=False), the key tool's
(the fake input protocol) and this Python's own (ScreenShot2, for the
reference pictures). KWin draws no wallpaper by itself; swaybg shows a
known picture on every output.

    with Session(outputs=2) as s:
        s.run_program("--capture", "--monitor", "1")
        editor = s.wait_window(fullscreen=True)

Run this file by hand for a self-test of the harness with KWin, swaybg,
the key tool and the reference reader alone (CLIPVANE_KWIN_KEYS names the
built tests/tools/kwin_fake_keys):

    python3 tests/e2e/kwin_harness.py
"""

import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import threading
import time

import dbus_wire
from harness import HarnessError, Image, stop_process, wait_until
from shared_session import (PROGRAM_APP_ID, DesktopWindow, ProgramSession, SharedSessionTestCase,
                            WatcherTray, WindowQueries, check_requirements, tool_path)
from wayland_harness import background, png_bytes, wait_background_shown

# Tool -> Debian package, for a clear message when one is missing.
REQUIRED_TOOLS = {
    "kwin_wayland": "kwin-wayland",
    "swaybg": "swaybg",
    "dbus-run-session": "dbus-daemon",
}

OUTPUT_W, OUTPUT_H = 1280, 720
MAX_OUTPUTS = 4
SCREENSHOT = ("org.kde.KWin.ScreenShot2", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2")
# The QImage formats a screenshot of KWin comes in: 32-bit words, blue in
# the lowest byte (RGB32, ARGB32, ARGB32_Premultiplied).
WORD_FORMATS = (4, 5, 6)
# What a path in a desktop entry's Exec may hold without quoting.
PLAIN_PATH = re.compile(r"^/[\w./+-]+$")
WATCHER = "org.kde.StatusNotifierWatcher"


def _tool(name):
    return tool_path(name, REQUIRED_TOOLS)


def require_tools(binary_needed=True):
    """Fails with one clear message naming every missing tool and the package
    that brings it, and when CLIPVANE_BIN or CLIPVANE_KWIN_KEYS is not an
    executable; returns both paths (the binary's None when not needed)."""
    return check_requirements("KWin", REQUIRED_TOOLS, [
        ("CLIPVANE_BIN", "the built clipvane", binary_needed),
        ("CLIPVANE_KWIN_KEYS", "the built tests/tools/kwin_fake_keys", True)])


# The installed desktop portal and its KDE part, as the bus knows them.
DESKTOP_PORTAL = {
    "/usr/share/dbus-1/services/org.freedesktop.portal.Desktop.service": "xdg-desktop-portal",
    "/usr/share/dbus-1/services/org.freedesktop.impl.portal.desktop.kde.service":
        "xdg-desktop-portal-kde",
}


def require_desktop_portal():
    missing = sorted(package for path, package in DESKTOP_PORTAL.items()
                     if not os.path.isfile(path))
    if missing:
        raise HarnessError("KWin end-to-end tests with the desktop portal cannot run: "
                           "missing Debian packages %s" % " ".join(missing))


def desktop_entry(name, executable, **keys):
    """A desktop entry for executable (an absolute path, as KWin matches
    it), with more keys."""
    if not PLAIN_PATH.match(executable):
        raise HarnessError("%s cannot be named in a desktop entry's Exec unquoted" % executable)
    lines = ["[Desktop Entry]", "Type=Application", "Name=%s" % name, "Exec=%s" % executable]
    lines += ["%s=%s" % item for item in keys.items()]
    return "\n".join(lines) + "\n"


# --- KWin's view of windows ---------------------------------------------------------

# Every window KWin manages, as JSON, handed to our connection on the
# session bus (KWin scripts have no other way out).
WINDOWS_SCRIPT = """
var found = [];
var list = workspace.clientList();
for (var i = 0; i < list.length; i++) {
    var c = list[i];
    var g = c.frameGeometry;
    found.push({id: String(c.internalId), pid: c.pid, caption: c.caption,
                app_id: c.desktopFileName, resource_class: String(c.resourceClass),
                fullscreen: c.fullScreen, active: c.active,
                rect: [g.x, g.y, g.width, g.height]});
}
callDBus(%(destination)s, "/clipvane/harness", "org.clipvane.Harness", "windows",
         JSON.stringify(found));
"""

# Gives one window the keyboard focus, as a click on it would.
ACTIVATE_SCRIPT = """
var list = workspace.clientList();
for (var i = 0; i < list.length; i++)
    if (String(list[i].internalId) == %(id)s)
        workspace.activeClient = list[i];
callDBus(%(destination)s, "/clipvane/harness", "org.clipvane.Harness", "done", "");
"""


class Window(DesktopWindow):
    """One window as KWin's scripting shows it."""

    def __init__(self, info, outputs):
        self.info = info
        self.output = None
        x, y, w, h = self.rect
        for name, (ox, oy, ow, oh) in outputs.items():
            if ox <= x + w // 2 < ox + ow and oy <= y + h // 2 < oy + oh:
                self.output = name

    id = property(lambda self: self.info.get("id"))
    pid = property(lambda self: self.info.get("pid"))
    app_id = property(lambda self: self.info.get("app_id"))
    title = property(lambda self: self.info.get("caption"))
    fullscreen = property(lambda self: bool(self.info.get("fullscreen")))
    focused = property(lambda self: bool(self.info.get("active")))
    rect = property(lambda self: tuple(self.info.get("rect") or (0, 0, 0, 0)))


# --- services on the session's bus ----------------------------------------------------


class BusService:
    """A service on the session's bus in a thread of its own, with a
    connection of its own that owns name: it answers method calls through
    answer(call), which returns (signature, values) or raises
    dbus_wire.DBusError; None leaves the call unanswered."""

    def __init__(self, address, name):
        self.bus = dbus_wire.Connection(address)
        (reply,) = self.bus.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                 "org.freedesktop.DBus", "RequestName", "su", [name, 4])
        if reply != 1:
            raise HarnessError("%s could not be owned (reply %d)" % (name, reply))
        self.stopping = False
        self.failure = None
        self.thread = threading.Thread(target=self._serve, name=name, daemon=True)
        self.thread.start()

    def stop(self):
        self.stopping = True
        self.thread.join(timeout=5)
        self.bus.close()

    def _serve(self):
        while not self.stopping:
            try:
                call = self.bus.wait(lambda m: m.kind == dbus_wire.METHOD_CALL, 0.2)
            except TimeoutError:
                continue
            except (OSError, ValueError) as error:
                self.failure = error
                return
            try:
                try:
                    answer = self.answer(call)
                    if answer is None:
                        continue  # left unanswered on purpose
                    signature, values = answer
                except dbus_wire.DBusError as error:
                    self.reply(call, dbus_wire.ERROR, "s", [error.message],
                               {dbus_wire.F_ERROR_NAME: dbus_wire.Variant("s", error.name)})
                    continue
                self.reply(call, dbus_wire.METHOD_RETURN, signature, values)
                self.after(call)
            except Exception as error:  # kept for the test to report
                self.failure = error
                return

    def reply(self, call, kind, signature, values, fields=None):
        if call.flags & dbus_wire.NO_REPLY_EXPECTED:
            return
        header = {dbus_wire.F_REPLY_SERIAL: dbus_wire.Variant("u", call.serial),
                  dbus_wire.F_DESTINATION: dbus_wire.Variant("s", call.sender)}
        header.update(fields or {})
        self.bus.send(kind, header, signature, values)

    def answer(self, call):
        raise dbus_wire.DBusError("org.freedesktop.DBus.Error.UnknownMethod", call.member or "")

    def after(self, call):
        """Runs once the reply to call is out."""


class FakePortal(BusService):
    """The desktop portal's Screenshot interface as xdg-desktop-portal
    offers it, standing in for the real one (whose KDE implementation needs
    most of Plasma's desktop shell): a request object named after the
    caller and its handle_token, a picture of the whole desktop made of
    KWin's pictures of every output, written as a PNG file into
    ~/Pictures, and the Response signal naming it. With screenshot False it
    owns the portal's name but offers no Screenshot, as a portal without an
    implementation for this desktop does, so that no portal installed on
    the machine is started in its place. It offers no GlobalShortcuts;
    with shortcuts_silent it never answers what is asked about them, as a
    portal stuck behind a desktop part that does not start."""

    NAME = "org.freedesktop.portal.Desktop"
    PATH = "/org/freedesktop/portal/desktop"
    INTERFACE = "org.freedesktop.portal.Screenshot"
    SHORTCUTS = "org.freedesktop.portal.GlobalShortcuts"

    def __init__(self, session, screenshot=True, shortcuts_silent=False):
        self.session = session
        self.screenshot = screenshot
        self.shortcuts_silent = shortcuts_silent
        self.shortcut_calls = []
        self.files = []
        self.requests = []
        super().__init__(session.bus_address, self.NAME)

    def answer(self, call):
        if self.SHORTCUTS in (call.interface, (call.body or [None])[0]):
            self.shortcut_calls.append(call.member)
            if self.shortcuts_silent:
                return None
        if call.interface == "org.freedesktop.DBus.Properties" and call.member == "Get":
            if self.screenshot and call.body[:2] == [self.INTERFACE, "version"]:
                return "v", [dbus_wire.Variant("u", 2)]
        elif call.interface == self.INTERFACE and call.member == "Screenshot" and self.screenshot:
            token = dbus_wire.unwrap(call.body[1]).get("handle_token", "t%d" % len(self.requests))
            handle = "%s/request/%s/%s" % (self.PATH, call.sender[1:].replace(".", "_"), token)
            self.requests.append(handle)
            return "o", [dbus_wire.ObjectPath(handle)]
        asked = call.body[0] if call.member == "Get" and call.body else call.interface
        raise dbus_wire.DBusError("org.freedesktop.DBus.Error.InvalidArgs",
                                  "No such interface %s" % asked)

    def after(self, call):
        if call.member != "Screenshot":
            return
        outputs = self.session.outputs()
        width = max(x + w for x, y, w, h in outputs.values())
        height = max(y + h for x, y, w, h in outputs.values())
        desktop = Image(width, height)
        for name, (x, y, w, h) in outputs.items():
            _, _, rgb = self.session.screenshot_raw(name, bus=self.bus)
            for row in range(h):
                start = ((y + row) * width + x) * 3
                desktop.data[start:start + w * 3] = rgb[row * w * 3:(row + 1) * w * 3]
        folder = os.path.join(self.session.home, "Pictures")
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, "Screenshot_%d.png" % len(self.files))
        with open(path, "wb") as f:
            f.write(png_bytes(desktop))
        self.files.append(path)
        self.bus.send(dbus_wire.SIGNAL,
                      {dbus_wire.F_PATH: dbus_wire.Variant("o", self.requests[-1]),
                       dbus_wire.F_INTERFACE: dbus_wire.Variant("s", "org.freedesktop.portal.Request"),
                       dbus_wire.F_MEMBER: dbus_wire.Variant("s", "Response"),
                       dbus_wire.F_DESTINATION: dbus_wire.Variant("s", call.sender)},
                      "ua{sv}", [0, {"uri": dbus_wire.Variant("s", "file://" + path)}])


class TrayWatcher(BusService):
    """The status notifier watcher of a panel: it says a tray host is there
    and takes the items' registrations, which is all a program needs to put
    its icon in a tray. Without it the program shows its no-tray notice,
    which could take the keyboard focus from the editor."""

    INTROSPECTION = """<node>
 <interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
 </interface>
</node>"""

    def __init__(self, address):
        self.items = []
        super().__init__(address, WATCHER)

    def _properties(self):
        return {"RegisteredStatusNotifierItems": dbus_wire.Variant("as", list(self.items)),
                "IsStatusNotifierHostRegistered": dbus_wire.Variant("b", True),
                "ProtocolVersion": dbus_wire.Variant("i", 0)}

    def answer(self, call):
        member, interface = call.member, call.interface
        if member == "Introspect":
            return "s", [self.INTROSPECTION]
        if member == "Get" and interface == "org.freedesktop.DBus.Properties":
            value = self._properties().get(call.body[1] if len(call.body) > 1 else "")
            if value is None:
                raise dbus_wire.DBusError("org.freedesktop.DBus.Error.UnknownProperty", repr(call.body))
            return "v", [value]
        if member == "GetAll" and interface == "org.freedesktop.DBus.Properties":
            return "a{sv}", [self._properties()]
        if member == "RegisterStatusNotifierItem" and call.body:
            # A bus name (the item at /StatusNotifierItem), or an object
            # path of the caller's connection.
            service = call.body[0]
            if service.startswith("/"):
                self.items.append(call.sender + service)
            else:
                self.items.append(service + "/StatusNotifierItem")
            return "", []
        if member in ("RegisterStatusNotifierHost", "Ping"):
            return "", []
        raise dbus_wire.DBusError("org.freedesktop.DBus.Error.UnknownMethod", member or "")


# --- the session ------------------------------------------------------------------


class Session(WatcherTray, WindowQueries, ProgramSession):
    """A private headless KWin with the program running natively on it.

    outputs: how many virtual outputs (each OUTPUT_W x OUTPUT_H, side by
    side, output i showing background(i)); tray: a status notifier watcher
    on the session's bus, which the program's icon registers with; grant:
    False to leave ScreenShot2 out of the program's desktop entry; portal:
    True for a stand-in desktop portal with a Screenshot interface
    (FakePortal), False for one without, "silent" for one without that
    never answers about global shortcuts, "desktop" for the installed
    xdg-desktop-portal with its KDE part, which the bus starts when the
    program asks (its GlobalShortcuts go to KWin's own kglobalaccel); ini: the
    text or bytes of $HOME/clipvane.ini written before the program starts,
    or a function of the session that returns them; start_program: False to
    start the compositor only; env: more variables for the program;
    binary_needed: False to run without CLIPVANE_BIN (the self-test).
    """

    def __init__(self, outputs=1, tray=True, grant=True, portal=False, ini=None,
                 start_program=True, env=None, binary_needed=True):
        super().__init__(outputs, MAX_OUTPUTS, tray, ini, start_program, env, binary_needed)
        self.grant = grant
        self.portal_screenshot = portal
        self.portal = None
        self.keys_tool = None
        self.kwin = None
        self.bus = None
        self.watcher = None
        self.keyboard = None
        self.helpers = []
        self.backgrounds = []

    # --- life cycle ---------------------------------------------------------

    folder_label = "kwin"
    artifacts_label = "kwin-session"

    def _prepare(self):
        self.binary, self.keys_tool = require_tools(self.binary_needed)
        if self.portal_screenshot == "desktop":
            require_desktop_portal()

    def _start_desktop(self):
        self._make_folders()
        self._write_entries()
        self._start_kwin()
        self._show_backgrounds()
        self._start_keyboard()
        if self.tray:
            self.watcher = TrayWatcher(self.bus_address)
        if self.portal_screenshot != "desktop":
            self.portal = FakePortal(self, screenshot=self.portal_screenshot is True,
                                     shortcuts_silent=self.portal_screenshot == "silent")

    def _stop_desktop(self):
        if self.keyboard is not None:
            try:
                self.keyboard.stdin.close()
            except OSError:
                pass
            stop_process(self.keyboard)
            self.keyboard.stdout.close()
            self.keyboard = None
        for proc in self.helpers:
            stop_process(proc)
        self.helpers = []
        for service in (self.watcher, self.portal):
            if service is not None:
                service.stop()
        self.watcher = self.portal = None
        if self.bus is not None:
            self.bus.close()
            self.bus = None
        self._stop_kwin()

    def _make_folders(self):
        self.home = os.path.join(self.tmp, "home")
        self.config_home = os.path.join(self.home, ".config")
        self.applications = os.path.join(self.home, ".local", "share", "applications")
        self.runtime_dir = os.path.join(self.tmp, "runtime")
        self.kwin_dir = os.path.join(self.tmp, "kwin")
        self.logs = os.path.join(self.tmp, "logs")
        for folder in (self.home, self.config_home, self.applications, self.runtime_dir,
                       self.kwin_dir, self.logs):
            os.makedirs(folder)
        for folder in (self.home, self.runtime_dir):
            os.chmod(folder, 0o700)

    def _write_entries(self):
        # The binary's entry keeps the installed entry's name, the app id
        # its windows carry.
        keys = {}
        if self.grant:
            keys["X-KDE-DBUS-Restricted-Interfaces"] = "org.kde.KWin.ScreenShot2"
        if self.binary:
            self.write_file(os.path.join(self.applications, PROGRAM_APP_ID + ".desktop"),
                            desktop_entry("Clipvane", self.binary, **keys))
        self.write_file(os.path.join(self.applications, "clipvane-e2e-keys.desktop"),
                        desktop_entry("Clipvane test keys", self.keys_tool,
                                      **{"X-KDE-Wayland-Interfaces": "org_kde_kwin_fake_input",
                                         "NoDisplay": "true"}))
        # The reference pictures are read by this very process: KWin goes by
        # the executable, so the entry names the Python running the tests.
        python = os.path.realpath("/proc/self/exe")
        self.write_file(os.path.join(self.applications, "clipvane-e2e-reference.desktop"),
                        desktop_entry("Clipvane test reference", python,
                                      **{"X-KDE-DBUS-Restricted-Interfaces":
                                         "org.kde.KWin.ScreenShot2", "NoDisplay": "true"}))

    def _base_env(self):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("XDG_", "WAYLAND_", "QT_QPA_", "SWAY", "I3SOCK", "WLR_", "KDE_",
                                    "KWIN_"))
               and k not in ("DISPLAY", "XAUTHORITY", "SESSION_MANAGER",
                             "DBUS_SESSION_BUS_ADDRESS", "HOME")}
        env.update({
            "HOME": self.home,
            "XDG_CONFIG_HOME": self.config_home,
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_RUNTIME_DIR": self.runtime_dir,
            # The desktop the portal picks its KDE implementation for.
            "XDG_CURRENT_DESKTOP": "KDE",
            "XDG_SESSION_TYPE": "wayland",
        })
        return env

    def _start_kwin(self):
        # A copy without the file capability the installed one carries.
        kwin = os.path.join(self.kwin_dir, "kwin_wayland")
        shutil.copy(_tool("kwin_wayland"), kwin)
        os.chmod(kwin, 0o755)
        self.socket_name = "kwin-clipvane-%d" % os.getpid()
        # KWin starts this once it is up; its environment tells the clients
        # the Wayland socket and the bus.
        ready = os.path.join(self.kwin_dir, "ready.sh")
        environment_file = os.path.join(self.kwin_dir, "environment")
        with open(ready, "w") as f:
            f.write('#!/bin/sh\nenv -0 > "%s.part" && mv "%s.part" "%s"\n'
                    % (environment_file, environment_file, environment_file))
        os.chmod(ready, 0o755)
        command = [_tool("dbus-run-session"), "--", kwin, "--virtual",
                   "--width", str(OUTPUT_W), "--height", str(OUTPUT_H),
                   "--output-count", str(self.output_count), "--socket", self.socket_name,
                   "--no-lockscreen", ready]
        # Its own process group: if KWin will not end, the group is ended by
        # its id, dbus-daemon and the services it started included.
        self.kwin = subprocess.Popen(command, env=self._base_env(), cwd=self.home,
                                     stdin=subprocess.DEVNULL, stdout=self._log("kwin.log"),
                                     stderr=subprocess.STDOUT, start_new_session=True)

        def started():
            if self.kwin.poll() is not None:
                raise HarnessError("KWin ended (exit code %s) before it was up; see kwin.log:\n%s"
                                   % (self.kwin.returncode, self._tail("kwin.log")))
            return os.path.exists(environment_file)

        wait_until(started, timeout=30, message="KWin to start")
        self._take_environment(environment_file, ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"),
                               "KWin")
        self.bus = dbus_wire.Connection(self.bus_address)
        # Services the bus starts on demand (the desktop portal) talk to
        # this KWin, as Qt programs on Wayland.
        self.bus.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                      "UpdateActivationEnvironment", "a{ss}",
                      [{"WAYLAND_DISPLAY": self.wayland_display, "XDG_CURRENT_DESKTOP": "KDE",
                        "XDG_SESSION_TYPE": "wayland", "QT_QPA_PLATFORM": "wayland"}])

    def _stop_kwin(self):
        if self.kwin is None:
            return
        stop_process(self.kwin)
        # Whatever of the session is left in its group (dbus-daemon, swaybg,
        # the portal) goes with it.
        try:
            os.killpg(self.kwin.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass
        self.kwin = None

    # --- outputs and pictures ---------------------------------------------

    @staticmethod
    def output_name(index):
        return "Virtual-%d" % index

    def outputs(self):
        """Output names and rectangles, left to right: KWin lays its virtual
        outputs side by side (each shows its background by name once the
        session is up, which proves the names)."""
        return {self.output_name(i): (i * OUTPUT_W, 0, OUTPUT_W, OUTPUT_H)
                for i in range(self.output_count)}

    def output_rect(self, name):
        return self.outputs()[name]

    def _show_backgrounds(self):
        args = [_tool("swaybg")]
        for index in range(self.output_count):
            self.backgrounds.append(background(index, OUTPUT_W, OUTPUT_H))
            path = os.path.join(self.kwin_dir, "background-%d.png" % index)
            with open(path, "wb") as f:
                f.write(png_bytes(self.backgrounds[index]))
            args += ["-o", self.output_name(index), "-i", path, "-m", "fill"]
        proc = subprocess.Popen(args, env=self.env, cwd=self.home, stdin=subprocess.DEVNULL,
                                stdout=self._log("swaybg.log"), stderr=subprocess.STDOUT)
        self.helpers.append(proc)
        for index in range(self.output_count):
            self.wait_background(self.output_name(index), index)

    def wait_background(self, name, index):
        wait_background_shown(self, name, self.backgrounds[index], timeout=15)

    def screenshot_raw(self, output, bus=None):
        """KWin's own picture of one output through ScreenShot2, as the
        program asks for it: (width, height, RGB bytes). bus: a connection
        other than the session's own, for a service's thread."""
        read_end, write_end = os.pipe()
        try:
            try:
                (results,) = (bus or self.bus).call(
                    *SCREENSHOT, "CaptureScreen", "sa{sv}h",
                    [output, {"native-resolution": True, "include-cursor": False}, 0],
                    fds=[write_end], timeout=10)
            finally:
                os.close(write_end)
            results = dbus_wire.unwrap(results)
            width, height = results["width"], results["height"]
            stride, fmt = results["stride"], results["format"]
            if fmt not in WORD_FORMATS or stride < width * 4 or results.get("type") != "raw":
                raise HarnessError("KWin's screenshot of %s: %r" % (output, results))
            size = stride * height
            data = bytearray()
            deadline = time.monotonic() + 10
            while len(data) < size:
                ready, _, _ = select.select([read_end], [], [], max(0, deadline - time.monotonic()))
                if not ready:
                    raise HarnessError("KWin's screenshot of %s: %d of %d bytes"
                                       % (output, len(data), size))
                chunk = os.read(read_end, min(1 << 20, size - len(data)))
                if not chunk:
                    raise HarnessError("KWin's screenshot of %s ended after %d of %d bytes"
                                       % (output, len(data), size))
                data += chunk
        finally:
            os.close(read_end)
        if stride != width * 4:
            data = b"".join(data[y * stride:y * stride + width * 4] for y in range(height))
        rgb = bytearray(width * height * 3)
        # Little-endian words: blue, green, red, alpha.
        rgb[0::3] = data[2::4]
        rgb[1::3] = data[1::4]
        rgb[2::3] = data[0::4]
        return width, height, rgb

    def screenshot(self, output=None, save_as=None):
        """One output (default: the first) as an Image; with save_as, a PNG too."""
        width, height, rgb = self.screenshot_raw(output or self.output_name(0))
        image = Image(width, height, rgb)
        if save_as:
            with open(save_as, "wb") as f:
                f.write(png_bytes(image))
        return image

    def grab_ppm(self, output):
        """KWin's picture of one output, as binary PPM bytes."""
        return self.screenshot(output).to_ppm()

    # --- windows ----------------------------------------------------------

    def _script(self, source, member, timeout=10):
        """Runs a KWin script and waits for the call it makes to member on
        our connection; returns that call's arguments."""
        name = "clipvane-harness-%d" % time.monotonic_ns()
        path = os.path.join(self.kwin_dir, name + ".js")
        with open(path, "w") as f:
            f.write(source)
        scripting = ("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting")
        (script_id,) = self.bus.call(*scripting, "loadScript", "ss", [path, name])
        try:
            self.bus.call("org.kde.KWin", "/%d" % script_id, "org.kde.kwin.Script", "run")
            call = self.bus.wait(lambda m: m.kind == dbus_wire.METHOD_CALL and m.member == member,
                                 timeout, "KWin's script to call %s" % member)
            self.bus.send(dbus_wire.METHOD_RETURN,
                          {dbus_wire.F_REPLY_SERIAL: dbus_wire.Variant("u", call.serial),
                           dbus_wire.F_DESTINATION: dbus_wire.Variant("s", call.sender)})
            return call.body
        finally:
            self.bus.call(*scripting, "unloadScript", "s", [name])
            os.unlink(path)

    def all_windows(self):
        (text,) = self._script(WINDOWS_SCRIPT % {"destination": json.dumps(self.bus.unique_name)},
                               "windows")
        outputs = self.outputs()
        return [Window(info, outputs) for info in json.loads(text)]

    def _activate(self, window):
        self._script(ACTIVATE_SCRIPT % {"id": json.dumps(window.id),
                                        "destination": json.dumps(self.bus.unique_name)}, "done")

    # --- keys -------------------------------------------------------------

    def _start_keyboard(self):
        self.keyboard = subprocess.Popen([self.keys_tool], env=self.env, cwd=self.home,
                                         stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                         stderr=self._log("keys.log"))
        line = self._keyboard_line(10)
        if line != "ready":
            raise HarnessError("the key tool did not start (%r); see keys.log:\n%s"
                               % (line, self._tail("keys.log")))

    def _keyboard_line(self, timeout):
        out = self.keyboard.stdout
        ready, _, _ = select.select([out], [], [], timeout)
        if not ready:
            return None
        return out.readline().decode("utf-8", "replace").strip()

    def key(self, *chords):
        """Presses and releases each key or chord in turn ("Escape",
        "ctrl+a", "ctrl+shift+Return") on the session's one keyboard."""
        for chord in chords:
            if not re.match(r"^[\w+]+$", chord):
                raise ValueError("not a key chord: %r" % chord)
        self.keyboard.stdin.write((" ".join(chords) + "\n").encode())
        self.keyboard.stdin.flush()
        answer = self._keyboard_line(10)
        if answer != "ok":
            raise HarnessError("the key tool answered %r to %r; see keys.log:\n%s"
                               % (answer, chords, self._tail("keys.log")))

    def pointer_to(self, x, y):
        """The pointer to (x, y) of the desktop, through the key tool's
        fake input; KWin makes the output under it the active one."""
        self.keyboard.stdin.write(("pointer %d %d\n" % (x, y)).encode())
        self.keyboard.stdin.flush()
        answer = self._keyboard_line(10)
        if answer != "ok":
            raise HarnessError("the key tool answered %r to a pointer move; see keys.log:\n%s"
                               % (answer, self._tail("keys.log")))

    def active_output(self):
        (name,) = self.bus.call("org.kde.KWin", "/KWin", "org.kde.KWin", "activeOutputName")
        return name

    def desktop_shortcuts(self, component):
        """The global shortcuts KWin's kglobalaccel holds for a component
        (as System Settings lists them): {name: (description, Qt key codes)};
        empty while it has none."""
        (paths,) = self.bus.call("org.kde.kglobalaccel", "/kglobalaccel", "org.kde.KGlobalAccel",
                                 "allComponents")
        path = "/component/" + component
        if path not in paths:
            return {}
        (infos,) = self.bus.call("org.kde.kglobalaccel", path, "org.kde.kglobalaccel.Component",
                                 "allShortcutInfos")
        # KGlobalShortcutInfo: unique name, friendly name, the component's
        # and context's names, then the keys and the default keys.
        return {info[0]: (info[1], list(info[6])) for info in infos}

    def rebind_desktop_shortcut(self, component, name, description, keys):
        """Puts a component's global shortcut on other keys (Qt key codes),
        as the user does in System Settings."""
        self.bus.call("org.kde.kglobalaccel", "/kglobalaccel", "org.kde.KGlobalAccel",
                      "setForeignShortcut", "asai", [[component, name, component, description], keys])

    # --- artifacts --------------------------------------------------------

    def _save_desktop_artifacts(self, folder):
        """Every output's picture and the window list."""
        if self.kwin is not None and self.kwin.poll() is None and self.bus is not None:
            with open(os.path.join(folder, "windows.txt"), "w") as f:
                f.write("\n".join(repr(w) for w in self.all_windows()) + "\n")
            for name in self.outputs():
                self.screenshot(name, save_as=os.path.join(folder, name + ".png"))


class SessionTestCase(SharedSessionTestCase):
    """One shared Session for all the cases of a class."""

    session_class = Session


# --- self-test ------------------------------------------------------------------


def self_test():
    """Proves the harness with KWin's own means: two outputs with their
    backgrounds read back exactly, the tray watcher on the session's bus,
    the key tool granted its protocol, and a clean stop."""
    with Session(outputs=2, start_program=False, binary_needed=False) as s:
        print("KWin up: WAYLAND_DISPLAY=%s bus=%s" % (s.wayland_display, s.bus_address))
        assert "DISPLAY" not in s.env and "QT_QPA_PLATFORM" not in s.env
        assert s.bus_address != os.environ.get("DBUS_SESSION_BUS_ADDRESS")
        first, second = s.screenshot("Virtual-0"), s.screenshot("Virtual-1")
        assert first.data == s.backgrounds[0].data, "KWin's picture of Virtual-0 is its background"
        assert second.data == s.backgrounds[1].data, "KWin's picture of Virtual-1 is its background"
        s.key("ctrl+a", "Escape")
        print("the key tool typed; windows:", s.all_windows())
        (owned,) = s.bus.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus", "NameHasOwner", "s", [WATCHER])
        assert owned, "the tray watcher owns its name"
        kwin = s.kwin
    assert kwin.poll() is not None, "KWin still runs after the session ended"
    print("self-test passed")


if __name__ == "__main__":
    started = time.monotonic()
    self_test()
    print("%.1f s" % (time.monotonic() - started))
    sys.exit(0)
