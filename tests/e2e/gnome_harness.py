"""End-to-end harness for GNOME: runs the real Clipvane binary natively on a
private headless GNOME Shell, with the desktop portal GNOME uses and its
screenshot permission, types and moves the pointer through Mutter's
RemoteDesktop interface and reads the screen through the portal as the
program does.

Python 3 standard library only, like the other harnesses, whose waiting
helpers, pictures, program record and tray watcher it shares; D-Bus is
spoken by dbus_wire.py. Every process is started here and stopped here by
its pid or its process group's id; nothing is looked up or killed by name,
so several sessions (and several ctest jobs) can run side by side.

What a GNOME session needs and a test gives it:
- a system bus (GNOME Shell will not start without one where the machine
  looks like a systemd one): a dbus-daemon of the session's own, named by
  DBUS_SYSTEM_BUS_ADDRESS;
- a session bus whose activation environment names the Wayland display and
  the desktop (XDG_CURRENT_DESKTOP=GNOME) from the start: the shell starts
  the portal early, and a portal started without them offers no
  Screenshot interface;
- the Overview left once the start-up animation is over (new windows get
  no focus while it shows; left earlier, the animation opens it again);
- a RemoteDesktop session for keys and the pointer: without an input
  device GNOME has no keyboard seat at all.

GNOME Shell runs as the tests' own system user (wayland_harness's
test_user(), as on sway) when the tests run as root: as root it shows a
"privileged user" notice over the screen. An extension of the session's own
turns on the shell's unsafe mode, which opens its Eval (the window list,
the pointer position, the start-up state) and its own Screenshot
interface (pictures for the artifacts) to the harness; the program's
pictures and the reference pictures go through the portal all the same.

    with Session(permission="yes") as s:
        s.run_program("--capture")
        editor = s.wait_window(fullscreen=True, focused=True)
        s.key("ctrl+a", "Return")

Run this file by hand for a self-test of the harness with GNOME Shell, the
portal and RemoteDesktop alone (no Clipvane binary needed):

    python3 tests/e2e/gnome_harness.py
"""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time

import dbus_wire
from harness import HarnessError, Image, WaitTimeout, holds_for, stop_process, wait_until
from kwin_harness import TrayWatcher
from shared_session import (DesktopWindow, ProgramSession, SharedSessionTestCase,
                            WatcherTray, WindowQueries, check_requirements, tool_path)
from wayland_harness import background, png_bytes, test_user

# Tool -> Debian package, for a clear message when one is missing.
REQUIRED_TOOLS = {
    "gnome-shell": "gnome-shell",
    "dbus-daemon": "dbus-daemon",
    "gsettings": "libglib2.0-bin",
    "convert": "imagemagick",
}
# Started by the session bus, not by us; checked so that a missing one is
# named rather than found out as a portal without a Screenshot interface.
REQUIRED_FILES = {
    "/usr/libexec/xdg-desktop-portal": "xdg-desktop-portal",
    "/usr/libexec/xdg-desktop-portal-gnome": "xdg-desktop-portal-gnome",
    "/usr/libexec/xdg-permission-store": "xdg-desktop-portal",
}

OUTPUT_W, OUTPUT_H = 1920, 1080
MAX_OUTPUTS = 2
# GNOME's top bar: the clock in it turns every minute.
TOP_BAR_H = 40
EXTENSION_UUID = "clipvane-harness@clipvane.org"

SHELL = ("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell")
SHELL_SCREENSHOT = ("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot",
                    "org.gnome.Shell.Screenshot")
PORTAL = ("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop")
PERMISSIONS = ("org.freedesktop.impl.portal.PermissionStore",
               "/org/freedesktop/impl/portal/PermissionStore",
               "org.freedesktop.impl.portal.PermissionStore")
REMOTE_DESKTOP = "org.gnome.Mutter.RemoteDesktop"
PROPERTIES = "org.freedesktop.DBus.Properties"

# The keys a test may name, as X keysyms (what RemoteDesktop takes).
KEYSYMS = {"ctrl": 0xffe3, "control": 0xffe3, "shift": 0xffe1, "alt": 0xffe9, "super": 0xffeb,
           "Return": 0xff0d, "Escape": 0xff1b, "Tab": 0xff09, "space": 0x20,
           "BackSpace": 0xff08, "Delete": 0xffff, "Print": 0xff61,
           "Left": 0xff51, "Up": 0xff52, "Right": 0xff53, "Down": 0xff54}
BTN_LEFT = 0x110

# Turns the shell's unsafe mode on for the harness's calls (and back off
# when the extension is turned off).
EXTENSION_JS = """'use strict';
function init() {
    return {
        enable() { global.context.unsafe_mode = true; },
        disable() { global.context.unsafe_mode = false; },
    };
}
"""

# Every window the shell manages, as JSON.
WINDOWS_JS = """(function () {
    const found = [];
    for (const actor of global.get_window_actors()) {
        const w = actor.meta_window;
        const r = w.get_frame_rect();
        found.push({id: w.get_id(), pid: w.get_pid(), app_id: w.get_wm_class(),
                    title: w.get_title(), fullscreen: w.is_fullscreen(), focused: w.has_focus(),
                    monitor: w.get_monitor(), type: w.get_window_type(),
                    rect: [r.x, r.y, r.width, r.height]});
    }
    return found;
})()"""

FOCUS_JS = """(function () {
    for (const actor of global.get_window_actors())
        if (actor.meta_window.get_id() === %d)
            actor.meta_window.activate(global.get_current_time());
    return true;
})()"""


# One non-interactive Screenshot request through the portal, as a program
# makes it: the Response's code and results on standard output, as JSON.
PORTAL_TOOL = """import json, sys
import dbus_wire
address, token, timeout = sys.argv[1], sys.argv[2], float(sys.argv[3])
bus = dbus_wire.Connection(address)
request = "/org/freedesktop/portal/desktop/request/%s/%s" % (bus.unique_name[1:].replace(".", "_"), token)
bus.add_match("type='signal',interface='org.freedesktop.portal.Request',member='Response',path='%s'" % request)
bus.call("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
         "org.freedesktop.portal.Screenshot", "Screenshot", "sa{sv}",
         ["", {"handle_token": dbus_wire.Variant("s", token),
               "interactive": dbus_wire.Variant("b", False)}])
answer = bus.wait(lambda m: m.kind == dbus_wire.SIGNAL and m.path == request
                  and m.member == "Response", timeout, "the portal's answer")
print(json.dumps({"code": answer.body[0], "results": dbus_wire.unwrap(answer.body[1])}))
"""


def _tool(name):
    return tool_path(name, REQUIRED_TOOLS)


def require_tools(binary_needed=True):
    """Fails with one clear message naming every missing tool and the package
    that brings it, and when CLIPVANE_BIN is not an executable; returns the
    binary's path."""
    (binary,) = check_requirements("GNOME", REQUIRED_TOOLS,
                                   [("CLIPVANE_BIN", "the built clipvane", binary_needed)],
                                   REQUIRED_FILES)
    return binary


def png_to_image(path):
    """A PNG file as an Image, through ImageMagick (8 bits a channel, any
    alpha dropped: the shell's pictures are opaque)."""
    done = subprocess.run([_tool("convert"), path, "-alpha", "off", "-depth", "8", "ppm:-"],
                          capture_output=True, timeout=60)
    if done.returncode != 0:
        raise HarnessError("convert could not read %s: %s"
                           % (path, done.stderr.decode(errors="replace")))
    return Image.from_ppm(done.stdout)


def crop(image, rect):
    """The part rect (x, y, w, h) of image, as a new Image."""
    x, y, w, h = rect
    if x < 0 or y < 0 or x + w > image.width or y + h > image.height or w <= 0 or h <= 0:
        raise ValueError("%r is not inside a %dx%d picture" % (rect, image.width, image.height))
    out = bytearray(w * h * 3)
    for row in range(h):
        start = ((y + row) * image.width + x) * 3
        out[row * w * 3:(row + 1) * w * 3] = image.data[start:start + w * 3]
    return Image(w, h, out)


# --- the shell's view of windows ---------------------------------------------------


class Window(DesktopWindow):
    """One window as the shell's Eval shows it."""

    def __init__(self, info, outputs):
        self.info = info
        index = info.get("monitor", -1)
        self.output = outputs[index] if 0 <= index < len(outputs) else None

    id = property(lambda self: self.info.get("id"))
    pid = property(lambda self: self.info.get("pid"))
    app_id = property(lambda self: self.info.get("app_id"))
    title = property(lambda self: self.info.get("title"))
    fullscreen = property(lambda self: bool(self.info.get("fullscreen")))
    focused = property(lambda self: bool(self.info.get("focused")))
    rect = property(lambda self: tuple(self.info.get("rect") or (0, 0, 0, 0)))


# --- the session ------------------------------------------------------------------


class Session(WatcherTray, WindowQueries, ProgramSession):
    """A private headless GNOME Shell with the program running natively on it.

    outputs: how many virtual monitors (each OUTPUT_W x OUTPUT_H, side by
    side, all showing one known picture, stretched over the desktop);
    permission: the stored answer to "may programs outside a sandbox take
    screenshots" before the program starts: "yes", "no", or None for never
    asked; tray: a status notifier watcher on the session's bus (GNOME has
    no tray of its own; without one the program shows its no-tray notice);
    ini: the text or bytes of $HOME/clipvane.ini written before the program
    starts, or a function of the session that returns them; start_program:
    False to start the shell only; env: more variables for the program;
    binary_needed: False to run without CLIPVANE_BIN (the self-test).
    """

    def __init__(self, outputs=1, permission="yes", tray=True, ini=None, start_program=True,
                 env=None, binary_needed=True):
        super().__init__(outputs, MAX_OUTPUTS, tray, ini, start_program, env, binary_needed)
        self.initial_permission = permission
        self.user = None
        self.shell = None
        self.buses = []
        self.bus = None
        self.watcher = None
        self.remote = None
        self._portal_requests = 0

    # --- life cycle ---------------------------------------------------------

    folder_label = "gnome"
    artifacts_label = "gnome-session"

    def _prepare(self):
        self.binary = require_tools(self.binary_needed)
        self.user = test_user()

    def _start_desktop(self):
        self._make_folders()
        self._place_binary()
        self._start_buses()
        self._configure()
        self._start_shell()
        self._leave_overview()
        self._start_remote_desktop()
        self.set_permission(self.initial_permission)
        self._wait_portal()
        self.wait_background()
        if self.tray:
            self.watcher = TrayWatcher(self.bus_address)

    def _stop_desktop(self):
        if self.remote is not None and self.bus is not None:
            try:
                self.bus.call(REMOTE_DESKTOP, self.remote, REMOTE_DESKTOP + ".Session", "Stop",
                              timeout=3)
            except (OSError, ValueError, TimeoutError, dbus_wire.DBusError):
                pass
        self.remote = None
        if self.watcher is not None:
            self.watcher.stop()
            self.watcher = None
        if self.bus is not None:
            self.bus.close()
            self.bus = None
        if self.shell is not None:
            stop_process(self.shell, grace=5)
        # The shell's helpers, then the buses with whatever they started
        # (the portal, the permission store, dconf): each in the process
        # group of its starter, ended by that group's id.
        for proc in [self.shell] + list(reversed(self.buses)):
            if proc is None:
                continue
            stop_process(proc)
            try:
                os.killpg(proc.pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass
        self.shell = None
        self.buses = []

    def _make_folders(self):
        self._own(self.tmp, 0o711)
        self.home = os.path.join(self.tmp, "home")
        self.config_home = os.path.join(self.home, ".config")
        self.data_home = os.path.join(self.home, ".local", "share")
        self.runtime_dir = os.path.join(self.tmp, "runtime")
        # Written by the shell (its own pictures), read by the harness.
        self.shots_dir = os.path.join(self.tmp, "shots")
        self.gnome_dir = os.path.join(self.tmp, "gnome")
        self.logs = os.path.join(self.tmp, "logs")
        extension = os.path.join(self.data_home, "gnome-shell", "extensions", EXTENSION_UUID)
        for folder in (self.home, self.config_home, os.path.join(self.home, ".local"),
                       self.data_home, os.path.dirname(extension), os.path.dirname(os.path.dirname(extension)),
                       extension, self.runtime_dir, self.shots_dir):
            os.makedirs(folder, exist_ok=True)
            self._own(folder, 0o700)
        os.makedirs(self.gnome_dir)
        os.chmod(self.gnome_dir, 0o755)
        os.makedirs(self.logs)
        self.write_file(os.path.join(extension, "metadata.json"), json.dumps({
            "uuid": EXTENSION_UUID, "name": "Clipvane test harness",
            "description": "Opens the shell's Eval to the end-to-end tests",
            "shell-version": ["43", "44", "45"]}), mode=0o644)
        self.write_file(os.path.join(extension, "extension.js"), EXTENSION_JS, mode=0o644)
        # The portal request of the harness's own, run as the test user.
        self._portal_tool = os.path.join(self.gnome_dir, "portal_screenshot.py")
        with open(self._portal_tool, "w") as f:
            f.write(PORTAL_TOOL)
        shutil.copy(dbus_wire.__file__, os.path.join(self.gnome_dir, "dbus_wire.py"))
        for name in ("portal_screenshot.py", "dbus_wire.py"):
            os.chmod(os.path.join(self.gnome_dir, name), 0o644)
        self.background_path = os.path.join(self.gnome_dir, "background.png")
        self.background = background(0, OUTPUT_W, OUTPUT_H)
        with open(self.background_path, "wb") as f:
            f.write(png_bytes(self.background))
        os.chmod(self.background_path, 0o644)

    def _base_env(self):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("XDG_", "WAYLAND_", "QT_QPA_", "GNOME_", "DBUS_", "GDK_",
                                    "GSETTINGS_"))
               and k not in ("DISPLAY", "XAUTHORITY", "SESSION_MANAGER", "HOME", "USER", "LOGNAME")}
        self.wayland_display = "wayland-clipvane-%d" % os.getpid()
        env.update({
            "HOME": self.home,
            "USER": self.user.pw_name,
            "LOGNAME": self.user.pw_name,
            "XDG_CONFIG_HOME": self.config_home,
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_DATA_HOME": self.data_home,
            "XDG_RUNTIME_DIR": self.runtime_dir,
            "XDG_CURRENT_DESKTOP": "GNOME",
            "XDG_SESSION_DESKTOP": "gnome",
            "XDG_SESSION_TYPE": "wayland",
            "WAYLAND_DISPLAY": self.wayland_display,
        })
        return env

    def _bus_config(self, kind, socket_path):
        # Whoever runs the tests may talk on the test user's buses.
        services = "<standard_session_servicedirs/>" if kind == "session" else ""
        return """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>%s</type>
  <keep_umask/>
  <listen>unix:path=%s</listen>
  <auth>EXTERNAL</auth>
  %s
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
""" % (kind, socket_path, services)

    def _start_bus(self, kind, env):
        socket_path = os.path.join(self.runtime_dir, "%s_bus" % kind)
        config = os.path.join(self.gnome_dir, "%s.conf" % kind)
        with open(config, "w") as f:
            f.write(self._bus_config(kind, socket_path))
        os.chmod(config, 0o644)
        # Its own process group: what it starts (the portal and its
        # services) goes with it.
        proc = subprocess.Popen([_tool("dbus-daemon"), "--config-file=" + config, "--nofork"],
                                env=env, cwd=self.home, stdin=subprocess.DEVNULL,
                                stdout=self._log("%s-bus.log" % kind), stderr=subprocess.STDOUT,
                                start_new_session=True, **self._user_kwargs())
        self.buses.append(proc)

        def up():
            if proc.poll() is not None:
                raise HarnessError("the %s bus ended (exit code %s); see %s-bus.log:\n%s"
                                   % (kind, proc.returncode, kind, self._tail("%s-bus.log" % kind)))
            return os.path.exists(socket_path)

        wait_until(up, timeout=10, message="the %s bus" % kind)
        return "unix:path=" + socket_path

    def _start_buses(self):
        env = self._base_env()
        self.system_bus_address = self._start_bus("system", env)
        env["DBUS_SYSTEM_BUS_ADDRESS"] = self.system_bus_address
        # What the session bus starts on demand (the portal first of all)
        # needs to know the display and the desktop from the start.
        self.bus_address = self._start_bus("session", env)
        env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        self.env = env
        self.bus = dbus_wire.Connection(self.bus_address)

    def _gsettings(self, schema, key, value):
        done = subprocess.run([_tool("gsettings"), "set", schema, key, value], env=self.env,
                              capture_output=True, timeout=20, **self._user_kwargs())
        if done.returncode != 0:
            raise HarnessError("gsettings set %s %s %s: %s"
                               % (schema, key, value, done.stderr.decode(errors="replace")))

    def _configure(self):
        """GNOME's settings for a quiet, steady screen, in the session's
        own dconf database."""
        uri = "file://" + self.background_path
        for schema, key, value in (
                ("org.gnome.shell", "enabled-extensions", "['%s']" % EXTENSION_UUID),
                ("org.gnome.shell", "welcome-dialog-last-shown-version", "'999'"),
                ("org.gnome.desktop.background", "picture-uri", "'%s'" % uri),
                ("org.gnome.desktop.background", "picture-uri-dark", "'%s'" % uri),
                ("org.gnome.desktop.background", "picture-options", "'stretched'"),
                # No banners over the pictures, no blank screen or lock in a
                # long run.
                ("org.gnome.desktop.notifications", "show-banners", "false"),
                ("org.gnome.desktop.session", "idle-delay", "uint32 0"),
                ("org.gnome.desktop.screensaver", "lock-enabled", "false")):
            self._gsettings(schema, key, value)

    def _start_shell(self):
        command = [_tool("gnome-shell"), "--headless", "--wayland", "--no-x11",
                   "--wayland-display", self.wayland_display]
        for _ in range(self.output_count):
            command += ["--virtual-monitor", "%dx%d" % (OUTPUT_W, OUTPUT_H)]
        self.shell = subprocess.Popen(command, env=self.env, cwd=self.home, stdin=subprocess.DEVNULL,
                                      stdout=self._log("gnome-shell.log"), stderr=subprocess.STDOUT,
                                      start_new_session=True, **self._user_kwargs())

        def evaluates():
            if self.shell.poll() is not None:
                raise HarnessError("GNOME Shell ended (exit code %s) before it was up; see "
                                   "gnome-shell.log:\n%s" % (self.shell.returncode,
                                                             self._tail("gnome-shell.log")))
            try:
                return self.eval("true") is True
            except (dbus_wire.DBusError, TimeoutError, HarnessError):
                return False

        wait_until(evaluates, timeout=60, interval=0.2,
                   message="GNOME Shell on the bus with the harness's extension on")
        self.env = dict(self.env)
        self.env.update(self.extra_env)

    def _leave_overview(self):
        """Leaves the Overview the shell starts in, once its start-up
        animation is over (left before, the animation opens it again)."""
        wait_until(lambda: self.eval("Main.layoutManager._startingUp") is False, timeout=60,
                   interval=0.2, message="GNOME Shell's start-up animation to end")

        def left():
            if self.overview_active():
                self.bus.call(SHELL[0], SHELL[1], PROPERTIES, "Set", "ssv",
                              [SHELL[2], "OverviewActive", dbus_wire.Variant("b", False)])
                return False
            return True

        wait_until(left, timeout=20, interval=0.5, message="the Overview to close")
        holds_for(lambda: not self.overview_active(), duration=1.0, interval=0.1,
                  message="the Overview closed")

    def overview_active(self):
        (value,) = self.bus.call(SHELL[0], SHELL[1], PROPERTIES, "Get", "ss",
                                 [SHELL[2], "OverviewActive"])
        return bool(dbus_wire.unwrap(value))

    def _wait_portal(self):
        def answers():
            try:
                (version,) = self.bus.call(*PORTAL, PROPERTIES, "Get", "ss",
                                           ["org.freedesktop.portal.Screenshot", "version"],
                                           timeout=25)
                return dbus_wire.unwrap(version)
            except dbus_wire.DBusError:
                return None

        wait_until(answers, timeout=60, interval=0.5,
                   message="the desktop portal's Screenshot interface")

    # --- the shell ----------------------------------------------------------

    def eval(self, code, timeout=10):
        """Runs JavaScript in the shell; its JSON result, decoded. Raises
        HarnessError when it throws, or when unsafe mode is off."""
        ok, result = self.bus.call(*SHELL, "Eval", "s", [code], timeout=timeout)
        if not ok:
            raise HarnessError("GNOME Shell's Eval failed: %r" % result)
        return json.loads(result) if result else None

    def outputs(self):
        """Monitor names left to right."""
        return ["Meta-%d" % i for i in range(self.output_count)]

    @staticmethod
    def output_name(index):
        return "Meta-%d" % index

    def output_rect(self, name):
        index = self.outputs().index(name)
        x, y, w, h = self.eval("(function () { const r = global.display.get_monitor_geometry(%d);"
                               " return [r.x, r.y, r.width, r.height]; })()" % index)
        return (x, y, w, h)

    def desktop_size(self):
        return tuple(self.eval("global.display.get_size()"))

    def shell_screenshot(self, save_as=None):
        """The shell's own picture of the whole desktop (its Screenshot
        interface, open to us in unsafe mode), as an Image."""
        path = os.path.join(self.shots_dir, "shot-%d.png" % time.monotonic_ns())
        try:
            ok, used = self.bus.call(*SHELL_SCREENSHOT, "Screenshot", "bbs", [False, False, path],
                                     timeout=20)
            if not ok:
                raise HarnessError("GNOME Shell took no picture")
            if save_as:
                shutil.copy(used, save_as)
            return png_to_image(used)
        finally:
            if os.path.exists(path):
                os.unlink(path)

    def wait_background(self):
        """Waits until the known picture shows under the top bar."""
        desktop_w, desktop_h = OUTPUT_W * self.output_count, OUTPUT_H
        probes = [(x, y) for x, y in ((5, 300), (desktop_w - 3, 500), (desktop_w // 2 + 7, desktop_h - 2),
                                      (desktop_w // 3, desktop_h // 2))]

        def stretched(x, y):
            # Each monitor shows the whole picture.
            return self.background.pixel(x % OUTPUT_W, y)

        def shown():
            shot = self.shell_screenshot()
            return all(max(abs(a - b) for a, b in zip(shot.pixel(x, y), stretched(x, y))) <= 8
                       for x, y in probes)

        wait_until(shown, timeout=30, interval=0.5, message="the background picture")

    # --- the portal and its permission -----------------------------------

    def set_permission(self, answer):
        """Stores answer ("yes", "no") to "may programs outside a sandbox take
        screenshots", as GNOME does once asked; None removes it (never
        asked)."""
        if answer is None:
            try:
                self.bus.call(*PERMISSIONS, "DeletePermission", "sss", ["screenshot", "screenshot", ""])
            except dbus_wire.DBusError as error:
                if not error.name.endswith("NotFound"):
                    raise
        else:
            self.bus.call(*PERMISSIONS, "SetPermission", "sbssas",
                          ["screenshot", True, "screenshot", "", [answer]])
        wait_until(lambda: self.permission() == answer, timeout=5,
                   message="the stored screenshot answer to be %r" % (answer,))

    def permission(self):
        """The stored answer for programs outside a sandbox: "yes", "no",
        another word, or None."""
        try:
            permissions, _ = self.bus.call(*PERMISSIONS, "Lookup", "ss", ["screenshot", "screenshot"])
        except dbus_wire.DBusError as error:
            if error.name.endswith("NotFound"):
                return None
            raise
        answer = permissions.get("")
        return answer[0] if answer else None

    def portal_screenshot(self, timeout=20):
        """A picture of the whole desktop through the portal, as a program
        gets it (the stored answer must be yes): (Image, the path GNOME
        wrote it to). The file is deleted once read. The request comes
        from a process of the test user's: the portal will not serve one
        whose process it cannot look into."""
        self._portal_requests += 1
        # The system's Python: the one running the tests may lie where the
        # test user cannot reach it.
        python = shutil.which("python3", path="/usr/bin:/bin") or sys.executable
        done = subprocess.run([python, self._portal_tool, self.bus_address,
                               "harness%d_%d" % (os.getpid(), self._portal_requests), str(timeout)],
                              env=self.env, cwd=self.home, capture_output=True,
                              timeout=timeout + 10, **self._user_kwargs())
        if done.returncode != 0:
            raise HarnessError("the portal request failed: %s" % done.stderr.decode(errors="replace"))
        answer = json.loads(done.stdout)
        if answer["code"] != 0:
            raise HarnessError("the portal answered %d to a screenshot (stored answer %r)"
                               % (answer["code"], self.permission()))
        uri = answer["results"].get("uri", "")
        if not uri.startswith("file://"):
            raise HarnessError("the portal named no file: %r" % answer)
        path = uri[len("file://"):]
        try:
            return png_to_image(path), path
        finally:
            os.unlink(path)

    def portal_region_ppm(self, rect):
        """The portal's picture of rect (x, y, w, h) of the desktop, as
        binary PPM bytes."""
        image, _ = self.portal_screenshot()
        return crop(image, rect).to_ppm()

    def screenshots_in_home(self):
        """The pictures the portal left in the home folder, as GNOME names
        them (Screenshot.png, Screenshot-1.png...), below it too."""
        found = []
        for folder, _, files in os.walk(self.home):
            found += [os.path.join(folder, f) for f in files if re.match(r"^Screenshot.*\.png$", f)]
        return sorted(found)

    # --- windows ----------------------------------------------------------

    def all_windows(self):
        outputs = self.outputs()
        return [Window(info, outputs) for info in self.eval(WINDOWS_JS)]

    def _activate(self, window):
        self.eval(FOCUS_JS % int(window.id))

    # --- input through RemoteDesktop -----------------------------------

    def _start_remote_desktop(self):
        (self.remote,) = self.bus.call(REMOTE_DESKTOP, "/org/gnome/Mutter/RemoteDesktop",
                                       REMOTE_DESKTOP, "CreateSession")
        self._remote("Start")
        # A new virtual keyboard's first key reaches no client: one that
        # changes nothing goes first.
        self.key("shift")

    def _remote(self, member, signature="", args=()):
        return self.bus.call(REMOTE_DESKTOP, self.remote, REMOTE_DESKTOP + ".Session", member,
                             signature, list(args))

    def _keysym(self, name):
        if name in KEYSYMS:
            return KEYSYMS[name]
        if len(name) == 1 and 0x20 <= ord(name) < 0x7f:
            return ord(name)
        raise ValueError("no keysym known for %r" % name)

    def key(self, *chords):
        """Presses and releases each key or chord in turn ("Escape",
        "ctrl+a", "ctrl+shift+Return")."""
        for chord in chords:
            *mods, name = chord.split("+") if chord != "+" else ["+"]
            syms = [self._keysym(m.lower()) for m in mods]
            key = self._keysym(name)
            for sym in syms:
                self._remote("NotifyKeyboardKeysym", "ub", [sym, True])
            self._remote("NotifyKeyboardKeysym", "ub", [key, True])
            self._remote("NotifyKeyboardKeysym", "ub", [key, False])
            for sym in reversed(syms):
                self._remote("NotifyKeyboardKeysym", "ub", [sym, False])
            # Mutter handles the events in its own time; one key's end
            # before the next key's start.
            self.pointer_position()

    def pointer_position(self):
        x, y, _ = self.eval("global.get_pointer()")
        return x, y

    def pointer_to(self, x, y):
        """Moves the pointer to (x, y) of the desktop by relative moves (an
        absolute one needs a screen cast stream), checked against where the
        shell says it is."""
        for _ in range(5):
            px, py = self.pointer_position()
            if (px, py) == (x, y):
                return
            self._remote("NotifyPointerMotionRelative", "dd", [float(x - px), float(y - py)])
            try:
                wait_until(lambda: self.pointer_position() != (px, py), timeout=1, interval=0.02)
            except WaitTimeout:
                pass
        raise HarnessError("the pointer is at %r, not at %r" % (self.pointer_position(), (x, y)))

    def pointer_button(self, down, button=BTN_LEFT):
        self._remote("NotifyPointerButton", "ib", [button, down])
        self.pointer_position()

    def pointer_click(self, x, y):
        self.pointer_to(x, y)
        self.pointer_button(True)
        time.sleep(0.05)
        self.pointer_button(False)

    def pointer_drag(self, start, end, steps=8, held=None, rest=None):
        """Presses the left button at start, moves to end in steps and
        releases it there; held, when given, runs before the release, and
        the pointer then moves on to rest, when given."""
        self.pointer_to(*start)
        self.pointer_button(True)
        try:
            for i in range(1, steps + 1):
                self.pointer_to(start[0] + (end[0] - start[0]) * i // steps,
                                start[1] + (end[1] - start[1]) * i // steps)
            if held is not None:
                held()
        finally:
            self.pointer_button(False)
        if rest is not None:
            self.pointer_to(*rest)

    # --- artifacts --------------------------------------------------------

    def _save_desktop_artifacts(self, folder):
        """The shell's picture of the desktop, the window list and the
        stored answer."""
        if self.shell is not None and self.shell.poll() is None and self.bus is not None:
            with open(os.path.join(folder, "windows.txt"), "w") as f:
                f.write("\n".join(repr(w) for w in self.all_windows()) + "\n")
                f.write("overview: %s; pointer: %r; stored screenshot answer: %r; "
                        "pictures in home: %r\n" % (self.overview_active(),
                                                    self.pointer_position(), self.permission(),
                                                    self.screenshots_in_home()))
            self.shell_screenshot(save_as=os.path.join(folder, "desktop.png"))


class SessionTestCase(SharedSessionTestCase):
    """One shared Session for all the cases of a class."""

    session_class = Session


# --- self-test ------------------------------------------------------------------


def self_test():
    """Proves the harness with GNOME's own means: the shell up with the
    Overview left, the portal's picture equal to the shell's, the portal's
    file in the home folder, a refusal stored and answered, keys and the
    pointer, and a clean stop."""
    with Session(start_program=False, binary_needed=False) as s:
        print("GNOME Shell up: WAYLAND_DISPLAY=%s bus=%s" % (s.wayland_display, s.bus_address))
        assert not s.overview_active()
        shell = s.shell_screenshot()
        portal, path = s.portal_screenshot()
        print("the portal wrote", path)
        assert os.path.dirname(path) == s.home, path
        assert (portal.width, portal.height) == (OUTPUT_W, OUTPUT_H)
        top = (0, TOP_BAR_H, OUTPUT_W, OUTPUT_H - TOP_BAR_H)
        assert crop(portal, top).data == crop(shell, top).data, "the portal's picture is the shell's"
        assert s.screenshots_in_home() == []
        s.pointer_to(700, 400)
        s.pointer_to(12, 1000)
        assert s.pointer_position() == (12, 1000)
        s.key("ctrl+a", "Escape")
        s.set_permission("no")
        try:
            s.portal_screenshot(timeout=10)
        except HarnessError as error:
            print("refused as stored:", error)
        else:
            raise AssertionError("the portal took a picture against a stored no")
        s.set_permission(None)
        assert s.permission() is None
        shell_proc = s.shell
    assert shell_proc.poll() is not None, "GNOME Shell still runs after the session ended"
    print("self-test passed")


if __name__ == "__main__":
    started = time.monotonic()
    self_test()
    print("%.1f s" % (time.monotonic() - started))
    sys.exit(0)
