"""End-to-end harness: runs the real Clipvane binary on a private Xvfb display
with a tray host, drives it with xdotool and reads the display back.

Python 3 standard library only. Every process is started here and stopped
here by its pid; nothing is ever looked up or killed by name, so several
sessions (and several ctest jobs) can run side by side.

Use it as a context manager:

    with Session() as s:
        s.key("Print")
        editor = s.wait_window(name="^Clipvane$")

or through SessionTestCase, which shares one session across the cases of a
class and keeps a screenshot and the program's output of every failing case.
"""

import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

# Tool -> Debian package, for a clear message when one is missing.
REQUIRED_TOOLS = {
    "Xvfb": "xvfb",
    "trayer": "trayer",
    "xdotool": "xdotool",
    "xwininfo": "x11-utils",
    "xprop": "x11-utils",
    "xdpyinfo": "x11-utils",
    "xrandr": "x11-xserver-utils",
    "xset": "x11-xserver-utils",
    "xclip": "xclip",
    "import": "imagemagick",
    "convert": "imagemagick",
    "display": "imagemagick",
}

MONITOR_W, MONITOR_H = 1920, 1080
PROGRAM_CLASS = "^clipvane$"


class HarnessError(RuntimeError):
    """The test environment itself could not be set up."""


class WaitTimeout(AssertionError):
    """A condition a test waited for did not come true in time (a failure of
    the program under test, so it counts as a test failure, not an error)."""


def require_tools():
    """Fails with one clear message naming every missing tool and the
    package that brings it, and when CLIPVANE_BIN is not an executable."""
    missing = sorted(t for t in REQUIRED_TOOLS if shutil.which(t) is None)
    problems = []
    if missing:
        packages = sorted({REQUIRED_TOOLS[t] for t in missing})
        problems.append("missing tools: %s (Debian packages: %s)"
                        % (", ".join(missing), " ".join(packages)))
    binary = os.environ.get("CLIPVANE_BIN", "")
    if not binary:
        problems.append("CLIPVANE_BIN is not set (path of the built clipvane)")
    elif not (os.path.isfile(binary) and os.access(binary, os.X_OK)):
        problems.append("CLIPVANE_BIN=%s is not an executable file" % binary)
    if problems:
        raise HarnessError("end-to-end tests cannot run: " + "; ".join(problems))
    # The program starts in its own HOME, where a relative path means nothing.
    return os.path.abspath(binary)


def wait_until(predicate, timeout=5.0, interval=0.02, message=None):
    """Polls predicate until it returns something true and returns that
    value; raises WaitTimeout after timeout seconds. Exceptions of the
    predicate count as "not yet" (the window may vanish while it is read);
    the last one is quoted in the failure."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = predicate()
            if value:
                return value
            last_error = None
        except (subprocess.SubprocessError, OSError, ValueError, KeyError) as error:
            last_error = error
        if time.monotonic() >= deadline:
            text = message or getattr(predicate, "__name__", "condition")
            if last_error is not None:
                text += " (last error: %r)" % (last_error,)
            raise WaitTimeout("timed out after %.1f s waiting for %s" % (timeout, text))
        time.sleep(interval)


def holds_for(predicate, duration=1.0, interval=0.05, message=None):
    """The opposite watch of wait_until: checks that predicate stays true for
    the whole duration (to show that something does not happen), failing
    at the first moment it turns false."""
    deadline = time.monotonic() + duration
    while True:
        if not predicate():
            raise AssertionError("%s stopped holding" % (
                message or getattr(predicate, "__name__", "condition")))
        if time.monotonic() >= deadline:
            return
        time.sleep(interval)


def stop_process(proc, grace=3.0):
    """SIGTERM, then SIGKILL after grace seconds, by pid only."""
    if proc is None or proc.poll() is not None:
        return
    try:
        proc.send_signal(signal.SIGTERM)
        proc.wait(timeout=grace)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait(timeout=grace)
    except ProcessLookupError:
        pass


class Image:
    """An RGB picture, 8 bits a channel, rows top to bottom."""

    def __init__(self, width, height, data=None, fill=(0, 0, 0)):
        self.width, self.height = width, height
        if data is None:
            data = bytearray(bytes(fill) * (width * height))
        if len(data) != width * height * 3:
            raise ValueError("pixel data of %d bytes for %dx%d" % (len(data), width, height))
        self.data = bytearray(data)

    def pixel(self, x, y):
        if not (0 <= x < self.width and 0 <= y < self.height):
            raise IndexError("pixel (%d, %d) outside %dx%d" % (x, y, self.width, self.height))
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])

    def fill_rect(self, x, y, w, h, rgb):
        row = bytes(rgb) * w
        for yy in range(y, y + h):
            i = (yy * self.width + x) * 3
            self.data[i:i + 3 * w] = row

    def to_ppm(self):
        return b"P6\n%d %d\n255\n" % (self.width, self.height) + bytes(self.data)

    @classmethod
    def from_ppm(cls, blob):
        """Parses binary PPM (P6), 8 or 16 bits a sample (16-bit samples keep
        their high byte), comments allowed in the header."""
        fields, pos = [], 0
        while len(fields) < 4:
            while blob[pos:pos + 1].isspace():
                pos += 1
            if blob[pos:pos + 1] == b"#":
                pos = blob.index(b"\n", pos) + 1
                continue
            end = pos
            while not blob[end:end + 1].isspace():
                end += 1
            fields.append(blob[pos:end])
            pos = end
        pos += 1  # the single blank after maxval
        if fields[0] != b"P6":
            raise ValueError("not a binary PPM: %r" % fields[0])
        width, height, maxval = int(fields[1]), int(fields[2]), int(fields[3])
        body = blob[pos:]
        if maxval > 255:
            body = body[0:width * height * 6:2]
            maxval = (maxval + 1) // 256 - 1
        if maxval != 255:
            raise ValueError("unsupported PPM maxval %d" % maxval)
        return cls(width, height, body[:width * height * 3])


class WindowInfo:
    """What xwininfo says about one window."""

    def __init__(self, wid, text):
        self.id = wid

        def number(label):
            m = re.search(r"^\s*%s:\s*(-?\d+)" % re.escape(label), text, re.M)
            if not m:
                raise ValueError("xwininfo gave no %r for window %d" % (label, wid))
            return int(m.group(1))

        self.x = number("Absolute upper-left X")
        self.y = number("Absolute upper-left Y")
        self.width = number("Width")
        self.height = number("Height")
        self.border = number("Border width")
        m = re.search(r"Map State:\s*(\w+)", text)
        self.map_state = m.group(1) if m else ""
        m = re.search(r"Override Redirect State:\s*(\w+)", text)
        self.override_redirect = bool(m) and m.group(1) == "yes"

    @property
    def viewable(self):
        return self.map_state == "IsViewable"

    @property
    def geometry(self):
        return (self.x, self.y, self.width, self.height)

    def __repr__(self):
        return "<window 0x%x %dx%d%+d%+d %s>" % (
            self.id, self.width, self.height, self.x, self.y, self.map_state)


class Program:
    """One started copy of the binary with its output captured to files."""

    def __init__(self, proc, stdout_path, stderr_path):
        self.proc = proc
        self.pid = proc.pid
        self.stdout_path = stdout_path
        self.stderr_path = stderr_path

    @property
    def running(self):
        return self.proc.poll() is None

    @property
    def returncode(self):
        return self.proc.poll()

    def wait(self, timeout=10.0):
        """Waits for the process to end and returns its exit code; raises
        WaitTimeout if it keeps running."""
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise WaitTimeout("program (pid %d) still runs after %.1f s" % (self.pid, timeout))

    def stdout(self):
        with open(self.stdout_path, "rb") as f:
            return f.read()

    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read()

    def stop(self):
        stop_process(self.proc)


class Session:
    """A private X display with a tray host and the program running on it.

    width, height: the screen size; monitors: the number of monitors, laid
    side by side, each width // monitors pixels wide (screen width defaults
    to 1920 per monitor), or a list of (x, y, w, h) rectangles; ini: the text
    or bytes of $HOME/clipvane.ini written before the program starts (None:
    no file); start_program: False to start the display and tray only;
    key_repeat: (delay ms, rate Hz) for `xset r rate`; xvfb_args: more
    arguments for Xvfb.
    """

    def __init__(self, width=None, height=MONITOR_H, monitors=1, ini=None,
                 start_program=True, key_repeat=None, env=None, xvfb_args=()):
        if isinstance(monitors, int):
            count = monitors
            width = width or MONITOR_W * count
            step = width // count
            monitors = [(i * step, 0, step, height) for i in range(count)]
        else:
            width = width or max(x + w for x, y, w, h in monitors)
            height = max(height, max(y + h for x, y, w, h in monitors))
        self.width, self.height = width, height
        self.monitors = list(monitors)
        self.initial_ini = ini
        self.start_program_at_start = start_program
        self.key_repeat = key_repeat
        self.extra_env = dict(env or {})
        self.xvfb_args = list(xvfb_args)
        self.binary = None
        self.display = None
        self.env = None
        self.tmp = None
        self.xvfb = None
        self.tray = None
        self.programs = []
        self.helpers = []
        self._tray_icon = None

    # --- life cycle -----------------------------------------------------

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, exc_type, exc, tb):
        if exc_type is not None:
            self.save_artifacts("session-%d" % os.getpid())
        self.stop()
        return False

    def start(self):
        self.binary = require_tools()
        self.tmp = tempfile.mkdtemp(prefix="clipvane-e2e-")
        try:
            self._make_folders()
            self._start_xvfb()
            self._set_monitors()
            if self.key_repeat:
                self.run("xset", "r", "on")
                self.run("xset", "r", "rate", str(self.key_repeat[0]), str(self.key_repeat[1]))
            self._start_tray()
            if self.initial_ini is not None:
                self.write_ini(self.initial_ini)
            if self.start_program_at_start:
                self.start_program()
        except BaseException:
            self.save_artifacts("session-start-%d" % os.getpid())
            self.stop()
            raise
        return self

    def stop(self):
        for program in reversed(self.programs):
            program.stop()
        for proc in self.helpers:
            stop_process(proc)
        stop_process(self.tray)
        stop_process(self.xvfb)
        for f in self._open_files:
            f.close()
        self._open_files = []
        if self.tmp and os.environ.get("CLIPVANE_E2E_KEEP") != "1":
            shutil.rmtree(self.tmp, ignore_errors=True)
            self.tmp = None

    _open_files = []

    def _make_folders(self):
        self.home = os.path.join(self.tmp, "home")
        self.config_home = os.path.join(self.home, ".config")
        self.runtime_dir = os.path.join(self.tmp, "runtime")
        self.logs = os.path.join(self.tmp, "logs")
        for folder in (self.home, self.config_home, self.logs):
            os.makedirs(folder)
        os.makedirs(self.runtime_dir, mode=0o700)
        os.chmod(self.runtime_dir, 0o700)
        self._open_files = []

    def _log(self, name):
        f = open(os.path.join(self.logs, name), "wb")
        self._open_files.append(f)
        return f

    def _start_xvfb(self):
        read_fd, write_fd = os.pipe()
        try:
            self.xvfb = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
                 "%dx%dx24" % (self.width, self.height), "-nolisten", "tcp", "-noreset"]
                + self.xvfb_args,
                pass_fds=(write_fd,), stdin=subprocess.DEVNULL,
                stdout=self._log("xvfb.log"), stderr=subprocess.STDOUT)
        finally:
            os.close(write_fd)
        number = b""
        deadline = time.monotonic() + 15
        with os.fdopen(read_fd, "rb", buffering=0) as pipe:
            while not number.endswith(b"\n"):
                if time.monotonic() > deadline:
                    raise HarnessError("Xvfb did not report its display number")
                chunk = pipe.read(16)
                if not chunk:
                    raise HarnessError("Xvfb ended before reporting a display (see xvfb.log)")
                number += chunk
        self.display = ":" + number.decode().strip()
        env = dict(os.environ)
        for name in ("WAYLAND_DISPLAY", "SESSION_MANAGER", "QT_QPA_PLATFORMTHEME", "XAUTHORITY"):
            env.pop(name, None)
        env.update({
            # Without an address the D-Bus library would autolaunch a session
            # bus wherever dbus-launch is installed, writing under $HOME/.dbus
            # and outliving the test; "disabled:" makes every connection fail.
            "DBUS_SESSION_BUS_ADDRESS": "disabled:",
            "DISPLAY": self.display,
            "HOME": self.home,
            "XDG_CONFIG_HOME": self.config_home,
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_RUNTIME_DIR": self.runtime_dir,
            "QT_QPA_PLATFORM": "xcb",
        })
        env.update(self.extra_env)
        self.env = env
        wait_until(lambda: subprocess.run(["xdpyinfo"], env=env, stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL).returncode == 0,
                   timeout=10, message="Xvfb on %s to accept clients" % self.display)

    def _set_monitors(self):
        if len(self.monitors) < 2:
            return
        for i, (x, y, w, h) in enumerate(self.monitors):
            output = "screen" if i == 0 else "none"
            # Physical size in mm at 96 dpi, as the monitors of the brief.
            self.run("xrandr", "--setmonitor", "M%d" % (i + 1),
                     "%d/%dx%d/%d+%d+%d" % (w, round(w * 25.4 / 96), h,
                                            round(h * 25.4 / 96), x, y), output)
        wait_until(lambda: len(self.list_monitors()) == len(self.monitors),
                   timeout=5, message="xrandr to list %d monitors" % len(self.monitors))

    def list_monitors(self):
        """(x, y, w, h) of every monitor xrandr reports, in its order."""
        out = self.run("xrandr", "--listmonitors")
        return [(int(m.group(3)), int(m.group(4)), int(m.group(1)), int(m.group(2)))
                for m in re.finditer(r"(\d+)/\d+x(\d+)/\d+\+(-?\d+)\+(-?\d+)", out)]

    def _start_tray(self):
        self.tray = subprocess.Popen(
            ["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
             "--height", "32", "--SetDockType", "true", "--transparent", "false"],
            env=self.env, stdin=subprocess.DEVNULL,
            stdout=self._log("trayer.log"), stderr=subprocess.STDOUT)
        wait_until(lambda: self.tray.poll() is None and self.search(name="^panel$", cls="^trayer$"),
                   timeout=10, message="the tray host's panel")

    def start_program(self, wait_tray=True):
        """Starts one more copy of the binary; with wait_tray, waits until
        its tray icon is embedded. Returns the Program."""
        n = len(self.programs)
        program = Program(
            subprocess.Popen([self.binary], env=self.env, cwd=self.home,
                             stdin=subprocess.DEVNULL,
                             stdout=self._log("program%d.stdout" % n),
                             stderr=self._log("program%d.stderr" % n)),
            os.path.join(self.logs, "program%d.stdout" % n),
            os.path.join(self.logs, "program%d.stderr" % n))
        self.programs.append(program)
        if wait_tray:
            wait_until(lambda: self._tray_icon_of(program), timeout=15,
                       message="the tray icon of program %d" % n)
            if n == 0:
                self._tray_icon = self._tray_icon_of(program)
            # The hot key counts only from a moment after start (100 ms after
            # the main window is made), and the tray icon may show before
            # that: a key pressed at once would be lost.
            time.sleep(0.5)
        return program

    @property
    def program(self):
        return self.programs[0] if self.programs else None

    def restart_program(self):
        """Stops every copy of the program and starts a fresh one (same
        display, same files)."""
        for program in self.programs:
            program.stop()
        self.programs = []
        self._tray_icon = None
        return self.start_program()

    def _tray_icon_of(self, program):
        if not program.running:
            raise WaitTimeout("program ended (exit code %s) before its tray icon showed; stderr: %r"
                              % (program.returncode, program.stderr()[-2000:]))
        for wid in self.tray_icons():
            if self.window_pid(wid) in (program.pid, None):
                return wid
        return None

    # --- files ----------------------------------------------------------

    @property
    def ini_path(self):
        return os.path.join(self.home, "clipvane.ini")

    @property
    def autostart_path(self):
        return os.path.join(self.config_home, "autostart", "Clipvane.desktop")

    def write_ini(self, content):
        data = content.encode("utf-8") if isinstance(content, str) else content
        with open(self.ini_path, "wb") as f:
            f.write(data)

    def read_ini(self):
        """The settings file's bytes, or None when there is none."""
        try:
            with open(self.ini_path, "rb") as f:
                return f.read()
        except FileNotFoundError:
            return None

    # --- running tools on the display -----------------------------------

    def run(self, *args, check=True, timeout=10, binary=False, input=None):
        result = subprocess.run(args, env=self.env, capture_output=True, timeout=timeout,
                                input=input)
        if check and result.returncode != 0:
            raise subprocess.CalledProcessError(result.returncode, args, result.stdout,
                                                result.stderr)
        return result.stdout if binary else result.stdout.decode("utf-8", "replace")

    # --- keyboard and mouse ---------------------------------------------

    def key(self, *keys):
        """Presses and releases each key or chord in turn ("Print", "alt+p")."""
        self.run("xdotool", "key", *keys)

    def keydown(self, key):
        self.run("xdotool", "keydown", key)

    def keyup(self, key):
        self.run("xdotool", "keyup", key)

    def type_text(self, text):
        self.run("xdotool", "type", "--delay", "20", text)

    def mousemove(self, x, y):
        """Moves the pointer and waits until the server has it there
        (`xdotool mousemove --sync` hangs when the pointer is already at
        the target, so the position is polled instead)."""
        self.run("xdotool", "mousemove", str(x), str(y))
        wait_until(lambda: self.pointer() == (x, y), timeout=5,
                   message="the pointer to reach (%d, %d)" % (x, y))

    def pointer(self):
        out = self.run("xdotool", "getmouselocation", "--shell")
        values = dict(line.split("=", 1) for line in out.split())
        return int(values["X"]), int(values["Y"])

    def click(self, x, y, button=1):
        self.mousemove(x, y)
        self.run("xdotool", "click", str(button))

    def drag(self, x1, y1, x2, y2, button=1):
        self.mousemove(x1, y1)
        self.run("xdotool", "mousedown", str(button))
        self.mousemove(x2, y2)
        self.run("xdotool", "mouseup", str(button))

    def tray_icon(self):
        """The tray icon window of the first copy of the program."""
        if self._tray_icon is None or not self.window_exists(self._tray_icon):
            self._tray_icon = wait_until(lambda: self._tray_icon_of(self.program), timeout=5,
                                         message="the tray icon")
        return self._tray_icon

    def tray_click(self, button=1, program=None):
        wid = self._tray_icon_of(program) if program else self.tray_icon()
        info = self.window_info(wid)
        self.click(info.x + info.width // 2, info.y + info.height // 2, button)

    def open_tray_menu(self):
        """Right-clicks the tray icon and waits for the menu to be shown;
        returns the menu's window. A right click that lands just after the
        editor was hidden is now and then dropped by Qt (the press still
        counts against the window that went away), so one more click is
        made when no menu came within a second and a half."""
        before = set(self.popups())

        def menu():
            return next(iter(set(self.popups()) - before), None)

        self.tray_click(3)
        try:
            return wait_until(menu, timeout=1.5)
        except WaitTimeout:
            self.tray_click(3)
            return wait_until(menu, timeout=5, message="the tray menu")

    def popups(self):
        """Mapped override-redirect windows of the program that are menus;
        the tray icon's tool tip is override-redirect too, but an Escape
        meant for a menu would reach an open box instead."""
        found = []
        icons = set(self.tray_icons())
        for w in self.search():
            if w in icons:  # embedded in the tray host, override-redirect too
                continue
            try:
                if (self.window_info(w).override_redirect
                        and "TOOLTIP" not in self.prop(w, "_NET_WM_WINDOW_TYPE")):
                    found.append(w)
            except subprocess.CalledProcessError:  # closed while looked at
                pass
        return found

    def close_popups(self):
        """Escapes out of any open menu, so a shared session starts clean."""
        for _ in range(3):
            if not self.popups():
                return
            self.key("Escape")
            try:
                wait_until(lambda: not self.popups(), timeout=1)
            except WaitTimeout:
                pass

    # --- windows ----------------------------------------------------------

    def search(self, name=None, cls=PROGRAM_CLASS, visible=True):
        """Ids of windows whose class matches cls (xdotool's search, which
        ignores case) and whose title matches the regular expression name
        (checked here, with case: xdotool would take "clipvane" for
        "Clipvane")."""
        args = ["xdotool", "search"] + (["--onlyvisible"] if visible else [])
        if cls is not None:
            args += ["--class", cls]
        elif name is not None:
            args += ["--name", name]
        else:
            raise ValueError("search needs a name or a class")
        found = [int(line) for line in self.run(*args, check=False).split()]
        if name is not None:
            found = [w for w in found if re.search(name, self._name_or_empty(w))]
        return found

    def _name_or_empty(self, wid):
        try:
            return self.window_name(wid)
        except subprocess.CalledProcessError:  # the window went away meanwhile
            return ""

    def wait_window(self, name=None, cls=PROGRAM_CLASS, timeout=5.0):
        """Waits for one mapped window matching and returns its id."""
        found = wait_until(lambda: self.search(name=name, cls=cls), timeout=timeout,
                           message="a window named %r of class %r" % (name, cls))
        return found[0]

    def window_exists(self, wid):
        return subprocess.run(["xwininfo", "-id", str(wid)], env=self.env,
                              capture_output=True).returncode == 0

    def window_info(self, wid):
        return WindowInfo(wid, self.run("xwininfo", "-id", str(wid)))

    def wait_mapped(self, wid, timeout=5.0):
        return wait_until(lambda: self.window_info(wid).viewable, timeout=timeout,
                          message="window 0x%x to be mapped" % wid)

    def wait_unmapped(self, wid, timeout=5.0):
        def unmapped():
            return not self.window_exists(wid) or not self.window_info(wid).viewable
        return wait_until(unmapped, timeout=timeout, message="window 0x%x to be unmapped" % wid)

    def parent(self, wid):
        out = self.run("xwininfo", "-children", "-id", str(wid))
        m = re.search(r"Parent window id:\s*(0x[0-9a-f]+)", out)
        return int(m.group(1), 16)

    def root(self):
        out = self.run("xwininfo", "-root")
        return int(re.search(r"Window id:\s*(0x[0-9a-f]+)", out).group(1), 16)

    def tray_icons(self):
        """Mapped windows of the program that sit inside another window (the
        tray host) rather than on the root: the embedded tray icons."""
        root = self.root()
        return [w for w in self.search() if self.parent(w) != root]

    def top_level_windows(self):
        """Children of the root window, top-most first (without a window
        manager these are the program's windows themselves)."""
        out = self.run("xwininfo", "-root", "-children")
        return [int(m.group(1), 16)
                for m in re.finditer(r"^\s+(0x[0-9a-f]+) ", out, re.M)]

    def mapped_top_level_windows(self):
        return [w for w in self.top_level_windows()
                if self.window_exists(w) and self.window_info(w).viewable]

    def prop(self, wid, name):
        """xprop's text for one property, "" when the window lacks it."""
        out = self.run("xprop", "-id", str(wid), name, check=False)
        if "not found" in out or "no such atom" in out:
            return ""
        return out.split("=", 1)[1].strip() if "=" in out else ""

    def net_wm_state(self, wid):
        return {s.strip() for s in self.prop(wid, "_NET_WM_STATE").split(",") if s.strip()}

    def wm_class(self, wid):
        return tuple(re.findall(r'"([^"]*)"', self.prop(wid, "WM_CLASS")))

    def window_name(self, wid):
        value = self.prop(wid, "_NET_WM_NAME") or self.prop(wid, "WM_NAME")
        m = re.match(r'"(.*)"$', value)
        return m.group(1) if m else value

    def window_pid(self, wid):
        value = self.prop(wid, "_NET_WM_PID")
        return int(value) if value.isdigit() else None

    def opacity(self, wid):
        """_NET_WM_WINDOW_OPACITY as a fraction, None when not set."""
        value = self.prop(wid, "_NET_WM_WINDOW_OPACITY")
        return int(value) / 0xFFFFFFFF if value.isdigit() else None

    def focused_window(self):
        """The window holding the keyboard focus, as xdotool reports it
        (walked up to its top-level client), or None."""
        out = self.run("xdotool", "getwindowfocus", check=False).strip()
        return int(out) if out.isdigit() else None

    def lock_state(self):
        """{"Caps Lock": bool, "Num Lock": bool} as the server has them."""
        out = self.run("xset", "q")
        return {name: re.search(r"%s:\s*(on|off)" % name, out).group(1) == "on"
                for name in ("Caps Lock", "Num Lock")}

    def editor_windows(self):
        """Mapped editor windows: titled exactly "Clipvane" and covering a
        whole monitor (an error box shares the title)."""
        monitors = {(x, y, w, h) for x, y, w, h in self.list_monitors()}
        found = []
        for w in self.search(name="^Clipvane$"):
            try:
                if tuple(self.window_info(w).geometry) in monitors:
                    found.append(w)
            except subprocess.CalledProcessError:  # closed while looked at
                pass
        return found

    def wait_editor(self, timeout=5.0):
        return self.wait_window(name="^Clipvane$", timeout=timeout)

    def close_editors(self):
        """Escape on every open editor, waiting until each is unmapped, so
        the next case starts with the program in the tray."""
        for editor in self.editor_windows():
            self.key("Escape")
            self.wait_unmapped(editor)

    # --- clipboard --------------------------------------------------------

    def clipboard_text(self):
        return self.run("xclip", "-o", "-selection", "clipboard", check=False, timeout=5)

    def clipboard_png(self):
        return self.run("xclip", "-selection", "clipboard", "-t", "image/png", "-o",
                        check=False, timeout=5, binary=True)

    # --- pictures ---------------------------------------------------------

    def screenshot(self, save_as=None):
        """The whole root window as an Image; with save_as, also a PNG."""
        blob = self.run("import", "-window", "root", "-depth", "8", "ppm:-",
                        binary=True, timeout=30)
        image = Image.from_ppm(blob)
        if save_as:
            self.run("convert", "ppm:-", save_as, input=blob, timeout=30)
        return image

    def show_on_root(self, image):
        """Makes image the root window's picture and waits until the screen
        shows it. `display` exits with a non-zero code even when it worked,
        so the screen is read back instead of trusting it."""
        path = os.path.join(self.tmp, "root-picture.ppm")
        with open(path, "wb") as f:
            f.write(image.to_ppm())
        proc = subprocess.Popen(["display", "-window", "root", path], env=self.env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        self.helpers.append(proc)
        try:
            proc.wait(timeout=15)
        except subprocess.TimeoutExpired:
            pass
        probes = [(0, self.height - 1), (self.width - 1, self.height - 1),
                  (self.width // 3, self.height // 2)]

        def shown():
            shot = self.screenshot()  # one read: each `import` takes a while to start
            return all(shot.pixel(x, y) == image.pixel(x, y) for x, y in probes)

        wait_until(shown, timeout=10, message="the root window to show the picture")

    # --- artifacts --------------------------------------------------------

    def save_artifacts(self, test_id):
        """Keeps a screenshot, the window tree, the settings file and every
        log in $CLIPVANE_ARTIFACTS/<test id>/. Never raises."""
        base = os.environ.get("CLIPVANE_ARTIFACTS") or os.path.join(tempfile.gettempdir(),
                                                                    "clipvane-e2e-artifacts")
        folder = os.path.join(base, re.sub(r"[^\w.-]+", "_", test_id))
        try:
            os.makedirs(folder, exist_ok=True)
            for f in self._open_files:
                f.flush()
            if self.logs and os.path.isdir(self.logs):
                for name in os.listdir(self.logs):
                    shutil.copy(os.path.join(self.logs, name), folder)
            if self.read_ini() is not None:
                shutil.copy(self.ini_path, folder)
            if self.xvfb is not None and self.xvfb.poll() is None:
                with open(os.path.join(folder, "windows.txt"), "w") as f:
                    f.write(self.run("xwininfo", "-root", "-tree", check=False))
                self.screenshot(save_as=os.path.join(folder, "screen.png"))
        except Exception as error:  # artifacts must never hide the real failure
            try:
                with open(os.path.join(folder, "artifact-error.txt"), "w") as f:
                    f.write(repr(error))
            except OSError:
                pass
        return folder

    logs = None


class SessionTestCase(unittest.TestCase):
    """Runs the cases of a class against one shared Session (started once in
    setUpClass) unless the class sets shared_session = False, in which case
    every case gets a fresh one. session_options are the Session's keyword
    arguments. A failing case leaves its artifacts behind."""

    session_options = {}
    shared_session = True
    session = None

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        if cls.shared_session:
            cls.session = Session(**cls.session_options).start()

    @classmethod
    def tearDownClass(cls):
        if cls.shared_session and cls.session is not None:
            cls.session.stop()
            cls.session = None
        super().tearDownClass()

    def setUp(self):
        super().setUp()
        if not self.shared_session:
            self.session = Session(**self.session_options).start()
        else:
            if self.session.start_program_at_start and (
                    self.session.program is None or not self.session.program.running):
                self.session.restart_program()
            self.session.close_popups()
        self.addCleanup(self._finish_session)

    def _finish_session(self):
        if self._failed():
            self.session.save_artifacts(self.id())
        if not self.shared_session:
            self.session.stop()

    def _failed(self):
        # Failures are recorded on the result as soon as they happen, so
        # they can be looked up here (a cleanup's own outcome starts clean).
        result = getattr(getattr(self, "_outcome", None), "result", None)
        if result is None:
            return False
        return any(getattr(test, "test_case", test) is self
                   for test, _ in list(result.errors) + list(result.failures))
