"""End-to-end harness for Wayland: runs the real Clipvane binary natively on
a private headless sway, drives it with wtype and reads the outputs back
with grim.

Python 3 standard library only, like harness.py, whose waiting helpers,
picture type and program record it shares. Every process is started here
and stopped here by its pid; nothing is looked up or killed by name, so
several sessions (and several ctest jobs) can run side by side.

sway refuses to run as root, so a root test run makes (once) a system user
of its own and runs the compositor, the program and every tool as that
user; any other user runs them as itself. Each session has its own home,
runtime folder (and so its own Wayland socket and sway IPC socket) and its
own session bus from dbus-run-session; the machine's own session and bus
are never touched. Nothing gives the program an X display: there is no
DISPLAY and sway starts no XWayland.

    with Session(outputs=2) as s:
        s.run_program("--capture", "--monitor", "1")
        editor = s.wait_window(fullscreen=True)
        s.pointer_drag((100, 100), (400, 300), output="HEADLESS-2")

The pointer is the tests' own client of the wlroots virtual pointer protocol
(tests/tools/wl_virtual_pointer.cpp, built with the tests), found through
CLIPVANE_VIRTUAL_POINTER or beside CLIPVANE_BIN in its build tree: sway's
own cursor commands can click but cannot hold a button across moves.

Run this file by hand (CLIPVANE_BIN set or not) for a self-test of the
harness with sway, grim, wtype and wl-clipboard alone:

    python3 tests/e2e/wayland_harness.py
"""

import fcntl
import json
import os
import pwd
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import zlib

from harness import HarnessError, Image, WaitTimeout, stop_process, wait_until
from shared_session import (DesktopWindow, ProgramSession, SharedSessionTestCase,
                            WindowQueries, check_requirements, tool_path)

# Tool -> Debian package, for a clear message when one is missing.
REQUIRED_TOOLS = {
    "sway": "sway",
    "grim": "grim",
    "wtype": "wtype",
    "wl-paste": "wl-clipboard",
    "wl-copy": "wl-clipboard",
    "dbus-run-session": "dbus-daemon",
    "dbus-send": "dbus-bin",
    "runuser": "util-linux",
}

OUTPUT_W, OUTPUT_H = 1920, 1080
MAX_OUTPUTS = 4
TEST_USER = "clipvane-e2e"
USER_LOCK = os.path.join(tempfile.gettempdir(), "clipvane-e2e-user.lock")

# sway's IPC (i3's): a magic string, the payload's length and the message
# type in native byte order, then the payload.
IPC_MAGIC = b"i3-ipc"
IPC_RUN_COMMAND, IPC_GET_OUTPUTS, IPC_GET_TREE, IPC_GET_VERSION = 0, 3, 4, 7
IPC_MAX_REPLY = 64 << 20

# What a path written into the sway configuration may hold: sway splits
# its commands at blanks, quotes, commas and semicolons.
PLAIN_PATH = re.compile(r"^/[\w./+-]+$")


def _tool(name):
    return tool_path(name, REQUIRED_TOOLS)


def require_tools(binary_needed=True):
    """Fails with one clear message naming every missing tool and the package
    that brings it, and when CLIPVANE_BIN is not an executable; returns the
    binary's path. With binary_needed False, CLIPVANE_BIN may be unset."""
    (binary,) = check_requirements("Wayland", REQUIRED_TOOLS,
                                   [("CLIPVANE_BIN", "the built clipvane", binary_needed)])
    return binary


# The tests' own Wayland clients (tests/tools/, built with the tests) and
# the variables that may name them.
TEST_TOOLS = {"wl_virtual_pointer": "CLIPVANE_VIRTUAL_POINTER",
              "wl_screen_watch": "CLIPVANE_SCREEN_WATCH"}


def test_tool(name):
    """One of TEST_TOOLS: where its variable says, else where the build tree
    of $CLIPVANE_BIN puts it; None when neither is there."""
    candidates = [os.environ.get(TEST_TOOLS[name], "")]
    binary = os.environ.get("CLIPVANE_BIN", "")
    if binary:
        candidates.append(os.path.join(os.path.dirname(os.path.abspath(binary)), "tests", name))
    for path in candidates:
        if path and os.path.isfile(path) and os.access(path, os.X_OK):
            return os.path.abspath(path)
    return None


def test_user():
    """The account the compositor and its clients run as: the current one,
    or, for root (whom sway refuses), a system user of the tests' own,
    added the first time it is needed. Parallel runs take a lock, so that
    only one of them adds it."""
    if os.geteuid() != 0:
        return pwd.getpwuid(os.geteuid())
    try:
        return pwd.getpwnam(TEST_USER)
    except KeyError:
        pass
    with open(USER_LOCK, "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        try:
            return pwd.getpwnam(TEST_USER)
        except KeyError:
            pass
        # No home of its own: each session gives it one under its temp folder.
        done = subprocess.run(
            [_tool("useradd"), "--system", "--user-group", "--no-create-home",
             "--home-dir", "/nonexistent", "--shell", "/usr/sbin/nologin",
             "--comment", "Clipvane end-to-end tests", TEST_USER],
            capture_output=True, timeout=30)
        try:
            return pwd.getpwnam(TEST_USER)
        except KeyError:
            raise HarnessError("could not add the test user %s: %s"
                               % (TEST_USER, done.stderr.decode(errors="replace").strip()))


# --- pictures -------------------------------------------------------------------


def background(index, width=OUTPUT_W, height=OUTPUT_H):
    """The known picture of output index (from 0): red climbs by one a
    column and green by one a row, each shifted by the index, and blue
    changes from one 120-pixel block to the next, differently on every
    output, so that a picture of the wrong output, or shifted by a pixel,
    shows."""
    red = bytes((x + 37 * index) & 255 for x in range(width))
    bands = {}
    data = bytearray(width * height * 3)
    stride = width * 3
    for y in range(height):
        band = y // 120
        if band not in bands:
            bands[band] = bytes(((x // 120 + band * 3 + index * 5) * 29 + 11) & 255
                                for x in range(width))
        row = bytearray(stride)
        row[0::3] = red
        row[1::3] = bytes([(y + 91 * index) & 255]) * width
        row[2::3] = bands[band]
        data[y * stride:(y + 1) * stride] = row
    return Image(width, height, data)


def png_bytes(image):
    """image as an 8-bit RGB PNG, no filtering."""
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    stride = image.width * 3
    raw = b"".join(b"\x00" + bytes(image.data[y * stride:(y + 1) * stride])
                   for y in range(image.height))
    header = struct.pack(">IIBBBBB", image.width, image.height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 1)) + chunk(b"IEND", b""))


def background_probes(image):
    """A few (x, y) spread over a picture, corners included."""
    w, h = image.width, image.height
    return [(0, 0), (w - 1, 0), (0, h - 1), (w - 1, h - 1), (w // 3, h // 2 + 7),
            (2 * w // 3 + 5, h // 4), (w // 2 + 61, 3 * h // 4 + 1)]


def wait_background_shown(session, name, picture, timeout):
    """Waits until session's output name shows picture (its background
    program draws a moment after the output appears)."""
    probes = background_probes(picture)

    def shown():
        shot = session.screenshot(name)
        return all(shot.pixel(x, y) == picture.pixel(x, y) for x, y in probes)

    wait_until(shown, timeout=timeout, interval=0.1, message="the background on %s" % name)


# --- the compositor's view of windows ---------------------------------------------


class Window(DesktopWindow):
    """One window (a sway container with a client) as get_tree shows it."""

    def __init__(self, node, output, workspace):
        self.node = node
        self.output = output
        self.workspace = workspace

    id = property(lambda self: self.node.get("id"))
    pid = property(lambda self: self.node.get("pid"))
    app_id = property(lambda self: self.node.get("app_id"))
    title = property(lambda self: self.node.get("name"))
    shell = property(lambda self: self.node.get("shell"))
    focused = property(lambda self: bool(self.node.get("focused")))
    visible = property(lambda self: bool(self.node.get("visible")))
    # 0: not, 1: over its workspace's output, 2: over every output.
    fullscreen = property(lambda self: self.node.get("fullscreen_mode", 0) != 0)

    @property
    def rect(self):
        r = self.node.get("rect") or {}
        return (r.get("x"), r.get("y"), r.get("width"), r.get("height"))


def windows_in(tree):
    """Every window of a get_tree reply, tiled and floating, with the output
    and workspace it is on."""
    found = []

    def walk(node, output, workspace):
        kind = node.get("type")
        if kind == "output":
            output = node.get("name")
        elif kind == "workspace":
            workspace = node.get("name")
        elif kind in ("con", "floating_con") and node.get("pid") is not None:
            found.append(Window(node, output, workspace))
        for child in node.get("nodes", []) + node.get("floating_nodes", []):
            walk(child, output, workspace)

    walk(tree, None, None)
    return found


# --- the pointer ------------------------------------------------------------------


class VirtualPointer:
    """One running wl_virtual_pointer: a command a line on its standard
    input, each answered with "ok" once sway has handled it. The pointer
    device it makes lives as long as it runs, so a button pressed by one
    command stays down until another releases it."""

    LINE_LIMIT = 4096

    def __init__(self, proc, log_path):
        self.proc = proc
        self.log_path = log_path
        self._buffer = b""

    def send(self, command, timeout=10.0):
        """Runs one command; returns the lines it printed before its "ok"."""
        if "\n" in command:
            raise ValueError("one command a line: %r" % command)
        try:
            self.proc.stdin.write(command.encode("utf-8") + b"\n")
            self.proc.stdin.flush()
        except (BrokenPipeError, ValueError):
            raise self._ended(command) from None
        deadline = time.monotonic() + timeout
        lines = []
        while True:
            line = self._line(deadline, command)
            if line == "ok":
                return lines
            lines.append(line)

    def _line(self, deadline, command):
        while b"\n" not in self._buffer:
            if len(self._buffer) > self.LINE_LIMIT:
                raise HarnessError("the pointer client wrote a line of over %d bytes" % self.LINE_LIMIT)
            left = deadline - time.monotonic()
            if left <= 0:
                raise WaitTimeout("the pointer client did not finish %r in time" % command)
            ready, _, _ = select.select([self.proc.stdout], [], [], left)
            if ready:
                chunk = os.read(self.proc.stdout.fileno(), 4096)
                if not chunk:
                    raise self._ended(command)
                self._buffer += chunk
        line, self._buffer = self._buffer.split(b"\n", 1)
        return line.decode("utf-8", "replace")

    def _ended(self, command):
        try:
            self.proc.wait(timeout=2)
        except subprocess.TimeoutExpired:
            pass
        try:
            with open(self.log_path, "rb") as f:
                said = f.read()[-2000:].decode("utf-8", "replace").strip()
        except OSError:
            said = ""
        return HarnessError("the pointer client ended (exit code %s) on %r: %s"
                            % (self.proc.poll(), command, said))

    def stop(self):
        if self.proc.poll() is None:
            try:
                self.proc.stdin.close()
                self.proc.wait(timeout=3)
            except (OSError, subprocess.TimeoutExpired):
                pass
        stop_process(self.proc)
        for pipe in (self.proc.stdin, self.proc.stdout):
            try:
                pipe.close()
            except OSError:
                pass


# --- the session ------------------------------------------------------------------


class Session(WindowQueries, ProgramSession):
    """A private headless sway with the program running natively on it.

    outputs: how many headless outputs (each OUTPUT_W x OUTPUT_H, side by
    side, output i showing background(i)); tray: a bar with a tray host,
    which the program's icon registers with over the session's bus; ini: the
    text or bytes of $HOME/clipvane.ini written before the program starts,
    or a function of the session that returns them (for paths in its home);
    start_program: False to start the compositor only; env: more variables
    for the program and the tools; binary_needed: False to run without
    CLIPVANE_BIN (the self-test).
    """

    def __init__(self, outputs=1, tray=False, ini=None, start_program=True, env=None,
                 binary_needed=True):
        super().__init__(outputs, MAX_OUTPUTS, tray, ini, start_program, env, binary_needed)
        self.user = None
        self.sway = None
        self.swaysock = None
        self.helpers = []
        self.backgrounds = []
        self._clipboard_owner = None
        self._pointer = None

    # --- life cycle ---------------------------------------------------------

    folder_label = "sway"
    artifacts_label = "wayland-session"
    window_poll_interval = 0.02

    def _prepare(self):
        self.binary = require_tools(self.binary_needed)
        self.user = test_user()

    def _start_desktop(self):
        self._make_folders()
        self._place_binary()
        self._write_config()
        self._start_sway()
        self.wait_background(self.output_name(0), 0)
        for index in range(1, self.output_count):
            self.add_output()
        if self.tray:
            wait_until(self._tray_host_up, timeout=10, message="the bar's tray host on the bus")

    def _stop_desktop(self):
        for proc in self.helpers:
            stop_process(proc)
        self.helpers = []
        self._clipboard_owner = None
        if self._pointer is not None:
            self._pointer.stop()
            self._pointer = None
        self._stop_sway()

    def _make_folders(self):
        # The test user must reach its home and runtime folder through here.
        self._own(self.tmp, 0o711)
        self.home = os.path.join(self.tmp, "home")
        self.config_home = os.path.join(self.home, ".config")
        self.runtime_dir = os.path.join(self.tmp, "runtime")
        self.sway_dir = os.path.join(self.tmp, "sway")
        self.logs = os.path.join(self.tmp, "logs")
        for folder, mode in ((self.home, 0o700), (self.config_home, 0o700),
                             (self.runtime_dir, 0o700), (self.sway_dir, 0o755)):
            os.makedirs(folder)
            self._own(folder, mode)
        os.makedirs(self.logs)

    def _nameable(self, path):
        return bool(PLAIN_PATH.match(path))

    def _write_config(self):
        if not PLAIN_PATH.match(self.sway_dir):
            raise HarnessError("temp folder %s cannot be named in sway's configuration" % self.sway_dir)
        lines = [
            "# Written by wayland_harness.py for one test session.",
            "xwayland disable",
            "default_border none",
            "default_floating_border none",
            "focus_follows_mouse no",
            # Nobody could read a message bar, and it would lie over the
            # pictures; errors in this file fail the start instead.
            "swaynag_command -",
            "output * mode %dx%d" % (OUTPUT_W, OUTPUT_H),
        ]
        self._write_background(0)
        lines.append(self._output_line(0))
        if self.binary:
            lines.append("bindsym Print exec %s --capture >>%s 2>&1"
                         % (self.binary, os.path.join(self.sway_dir, "print-key.log")))
        if self.tray:
            # Hidden (shown only while the logo key is held), so that it is
            # in no picture, yet it hosts the tray all the same.
            lines += ["bar {", "    mode hide", "    tray_output *", "}"]
        # Runs once sway is up: its environment tells the clients the
        # Wayland socket, the IPC socket and the bus.
        ready = os.path.join(self.sway_dir, "ready.sh")
        with open(ready, "w") as f:
            f.write('#!/bin/sh\nenv -0 > "$1.part" && mv "$1.part" "$1"\n')
        os.chmod(ready, 0o755)
        lines.append("exec %s %s" % (ready, os.path.join(self.sway_dir, "environment")))
        self.config_path = os.path.join(self.sway_dir, "config")
        with open(self.config_path, "w") as f:
            f.write("\n".join(lines) + "\n")

    def _background_file(self, index):
        return os.path.join(self.sway_dir, "background-%d.png" % (index + 1))

    def _output_line(self, index):
        # Outputs get their names in the order they are made: HEADLESS-1 at
        # the start, then one more for each create_output. sway checks
        # that the picture is there when it reads the line.
        return "output %s position %d 0 bg %s fill" % (
            self.output_name(index), index * OUTPUT_W, self._background_file(index))

    def _write_background(self, index):
        while len(self.backgrounds) <= index:
            self.backgrounds.append(background(len(self.backgrounds)))
        with open(self._background_file(index), "wb") as f:
            f.write(png_bytes(self.backgrounds[index]))

    def _base_env(self):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("XDG_", "WAYLAND_", "QT_QPA_", "SWAY", "I3SOCK", "WLR_"))
               and k not in ("DISPLAY", "XAUTHORITY", "SESSION_MANAGER",
                             "DBUS_SESSION_BUS_ADDRESS", "HOME", "USER", "LOGNAME")}
        env.update({
            "HOME": self.home,
            "USER": self.user.pw_name,
            "LOGNAME": self.user.pw_name,
            "XDG_CONFIG_HOME": self.config_home,
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_RUNTIME_DIR": self.runtime_dir,
        })
        return env

    def _start_sway(self):
        env = self._base_env()
        env.update({"WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1",
                    "WLR_RENDERER": "pixman"})
        command = [_tool("dbus-run-session"), "--", _tool("sway"), "-c", self.config_path]
        if self.switches_user:
            # -m: the environment built here, not the account's.
            command = [_tool("runuser"), "-m", "-u", self.user.pw_name, "--"] + command
        # Its own process group: if sway will not end, the group is ended
        # by its id, dbus-daemon included.
        self.sway = subprocess.Popen(command, env=env, cwd=self.home, stdin=subprocess.DEVNULL,
                                     stdout=self._log("sway.log"), stderr=subprocess.STDOUT,
                                     start_new_session=True)
        environment_file = os.path.join(self.sway_dir, "environment")

        def started():
            if self.sway.poll() is not None:
                raise HarnessError("sway ended (exit code %s) before it was up; see sway.log:\n%s"
                                   % (self.sway.returncode, self._tail("sway.log")))
            return os.path.exists(environment_file)

        wait_until(started, timeout=15, message="sway to start")
        # The program and the tools see what sway gives the programs it
        # starts itself (the Print key's).
        sway_env = self._take_environment(
            environment_file, ("WAYLAND_DISPLAY", "SWAYSOCK", "DBUS_SESSION_BUS_ADDRESS"), "sway")
        self.swaysock = sway_env["SWAYSOCK"]
        if not self.swaysock.startswith(self.runtime_dir + "/"):
            raise HarnessError("sway's IPC socket %s is outside the session" % self.swaysock)
        wait_until(lambda: self.ipc(IPC_GET_VERSION), timeout=10, message="sway's IPC")
        if "Error(s) loading config" in self._tail("sway.log", 100000):
            raise HarnessError("sway found errors in its configuration; see sway.log:\n%s"
                               % self._tail("sway.log"))

    def _stop_sway(self):
        if self.sway is None:
            return
        if self.sway.poll() is None:
            try:
                self.command("exit")
            except (OSError, ValueError, HarnessError):
                pass
            try:
                self.sway.wait(timeout=5)
            except subprocess.TimeoutExpired:
                stop_process(self.sway)
        # Whatever of the session is left in its group (dbus-daemon, when
        # sway had to be killed) goes with it.
        try:
            os.killpg(self.sway.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass
        self.sway = None

    # --- sway's IPC -----------------------------------------------------

    def ipc(self, kind, payload=b""):
        """One request on sway's IPC socket; its parsed JSON reply."""
        if isinstance(payload, str):
            payload = payload.encode("utf-8")
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as conn:
            conn.settimeout(10)
            conn.connect(self.swaysock)
            conn.sendall(IPC_MAGIC + struct.pack("=II", len(payload), kind) + payload)
            header = self._receive(conn, len(IPC_MAGIC) + 8)
            if header[:len(IPC_MAGIC)] != IPC_MAGIC:
                raise ValueError("not an IPC reply: %r" % header)
            length, reply_kind = struct.unpack("=II", header[len(IPC_MAGIC):])
            if reply_kind != kind or length > IPC_MAX_REPLY:
                raise ValueError("IPC reply of type %d, %d bytes, to a request of type %d"
                                 % (reply_kind, length, kind))
            return json.loads(self._receive(conn, length))

    @staticmethod
    def _receive(conn, size):
        data = b""
        while len(data) < size:
            chunk = conn.recv(size - len(data))
            if not chunk:
                raise ValueError("sway closed the IPC connection")
            data += chunk
        return data

    def command(self, text):
        """Runs sway commands (as swaymsg would); raises when one fails."""
        replies = self.ipc(IPC_RUN_COMMAND, text)
        failed = [r for r in replies if not r.get("success")]
        if failed:
            raise HarnessError("sway command %r failed: %r" % (text, failed))
        return replies

    def outputs(self):
        """Active outputs, as get_outputs describes them, left to right."""
        found = [o for o in self.ipc(IPC_GET_OUTPUTS) if o.get("active")]
        return sorted(found, key=lambda o: (o["rect"]["x"], o["rect"]["y"]))

    @staticmethod
    def output_name(index):
        return "HEADLESS-%d" % (index + 1)

    def output_rect(self, name):
        for o in self.outputs():
            if o["name"] == name:
                r = o["rect"]
                return (r["x"], r["y"], r["width"], r["height"])
        raise KeyError("no output %s" % name)

    def focused_output(self):
        return next((o["name"] for o in self.outputs() if o.get("focused")), None)

    def add_output(self):
        """One more headless output beside the others, showing its own
        background; returns its name."""
        before = len(self.outputs())
        if before >= MAX_OUTPUTS:
            raise HarnessError("at most %d outputs" % MAX_OUTPUTS)
        self._write_background(before)
        self.command(self._output_line(before))
        self.command("create_output")
        name = self.output_name(before)
        wait_until(lambda: self.output_rect(name) == (before * OUTPUT_W, 0, OUTPUT_W, OUTPUT_H),
                   timeout=10, message="output %s at its place" % name)
        self.wait_background(name, before)
        return name

    def wait_background(self, name, index):
        """Waits until output name shows background(index)."""
        wait_background_shown(self, name, self.backgrounds[index], timeout=10)

    def tree(self):
        return self.ipc(IPC_GET_TREE)

    def all_windows(self):
        return windows_in(self.tree())

    def _activate(self, window):
        self.command("[con_id=%d] focus" % window.id)

    # --- the program ------------------------------------------------------

    def print_key_log(self):
        """What the copies the Print key binding started wrote."""
        try:
            with open(os.path.join(self.sway_dir, "print-key.log"), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return b""

    # --- tools as the test user -------------------------------------------

    def run(self, *args, check=True, timeout=10, binary=False, input=None):
        tool = args[0] if os.path.isabs(args[0]) else _tool(args[0])
        result = subprocess.run((tool,) + args[1:], env=self.env, capture_output=True,
                                timeout=timeout, input=input, **self._user_kwargs())
        if check and result.returncode != 0:
            raise subprocess.CalledProcessError(result.returncode, args, result.stdout,
                                                result.stderr)
        return result.stdout if binary else result.stdout.decode("utf-8", "replace")

    def key(self, *chords):
        """Presses and releases each key or chord in turn ("Print", "ctrl+a",
        "ctrl+shift+Return"), through one virtual keyboard. wtype's first
        key is lost unless it waits a moment after making the keyboard."""
        args = ["wtype", "-s", "200"]
        modifiers = {"ctrl": "ctrl", "control": "ctrl", "shift": "shift", "alt": "alt",
                     "super": "logo", "logo": "logo", "altgr": "altgr"}
        for chord in chords:
            *mods, name = chord.split("+")
            try:
                mods = [modifiers[m.lower()] for m in mods]
            except KeyError as error:
                raise ValueError("unknown modifier in %r: %s" % (chord, error))
            for m in mods:
                args += ["-M", m]
            args += ["-k", name]
            for m in reversed(mods):
                args += ["-m", m]
        self.run(*args)

    def type_text(self, text):
        self.run("wtype", "-s", "200", "-d", "20", "--", text)

    # --- the pointer ------------------------------------------------------

    def start_tool(self, name, *args):
        """Starts one of the tests' own clients (TEST_TOOLS) on the session
        as the test user, with pipes to its standard input and output and
        its errors in a log; it is stopped with the session. Returns
        (process, path of its log)."""
        tool = test_tool(name)
        if tool is None:
            raise HarnessError("%s is not built (its target, or set %s)" % (name, TEST_TOOLS[name]))
        tool = self._runnable(tool, name)
        log = "%s-%d.log" % (name, len(self.helpers))
        proc = subprocess.Popen([tool] + [str(a) for a in args], env=self.env, cwd=self.home,
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=self._log(log), **self._user_kwargs())
        self.helpers.append(proc)
        return proc, os.path.join(self.logs, log)

    def pointer(self):
        """The session's virtual pointer, started on first use."""
        if self._pointer is None or self._pointer.proc.poll() is not None:
            self._pointer = VirtualPointer(*self.start_tool("wl_virtual_pointer"))
        return self._pointer

    def pointer_outputs(self):
        """The outputs as the pointer client sees them: name -> (x, y,
        width, height), logical."""
        found = {}
        for line in self.pointer().send("outputs"):
            name, *rect = line.split()
            found[name] = tuple(int(v) for v in rect)
        return found

    def pointer_move(self, x, y, output=None):
        """Moves the pointer to (x, y): of output's top left corner when
        output is named, else of the layout of all outputs. Returns once
        sway has moved it and sent the motion to the window under it."""
        command = "move %d %d" % (x, y)
        if output is not None:
            if not re.match(r"^[\w-]+$", output):
                raise ValueError("output name %r" % output)
            command += " " + output
        self.pointer().send(command)

    def pointer_button(self, down, button="left"):
        """Presses (down) or releases a button where the pointer stands."""
        self.pointer().send("%s %s" % ("press" if down else "release", button))

    def pointer_click(self, x, y, output=None, button="left"):
        self.pointer_move(x, y, output)
        self.pointer().send("click %s" % button)

    def pointer_drag(self, start, end, output=None, steps=8, held=None, rest=None):
        """Presses the left button at start, moves in steps to end and
        releases it there. held, when given, is called with the button down
        at end (to wait until the window shows the drag). rest, when given,
        is where the pointer moves after the release: the editor learns
        that the button is up from the next move, as a hand on a mouse
        would always make one."""
        (x1, y1), (x2, y2) = start, end
        self.pointer_move(x1, y1, output)
        self.pointer_button(True)
        try:
            for i in range(1, steps + 1):
                self.pointer_move(x1 + (x2 - x1) * i // steps, y1 + (y2 - y1) * i // steps, output)
            if held is not None:
                held()
        finally:
            self.pointer_button(False)
        if rest is not None:
            self.pointer_move(rest[0], rest[1], output)

    # --- clipboard --------------------------------------------------------

    def clipboard_types(self):
        return self.run("wl-paste", "--list-types", check=False, timeout=5).split()

    def clipboard_text(self):
        return self.run("wl-paste", "--no-newline", check=False, timeout=5)

    def clipboard_png(self):
        return self.run("wl-paste", "--no-newline", "--type", "image/png", check=False,
                        timeout=5, binary=True)

    def set_clipboard(self, data, mime="text/plain"):
        """Another client owns the clipboard with data until the next call
        or the end of the session (wl-copy in the foreground, by pid)."""
        if self._clipboard_owner is not None:
            stop_process(self._clipboard_owner)
            self.helpers.remove(self._clipboard_owner)
        if isinstance(data, str):
            data = data.encode("utf-8")
        proc = subprocess.Popen([_tool("wl-copy"), "--foreground", "--type", mime], env=self.env,
                                stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                stderr=self._log("wl-copy-%d.log" % len(self.helpers)),
                                **self._user_kwargs())
        proc.stdin.write(data)
        proc.stdin.close()
        self.helpers.append(proc)
        self._clipboard_owner = proc
        wait_until(lambda: mime in self.clipboard_types(), timeout=5,
                   message="the clipboard to offer %s" % mime)

    # --- the tray ---------------------------------------------------------

    def _bus_call(self, destination, path, method, *args):
        return self.run("dbus-send", "--session", "--print-reply=literal",
                        "--dest=" + destination, path, method, *args, check=False, timeout=5)

    def _tray_host_up(self):
        reply = self._bus_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus.NameHasOwner",
                               "string:org.kde.StatusNotifierWatcher")
        return "true" in reply.split()

    def tray_items(self):
        """The status notifier items registered with the bar's watcher."""
        reply = self._bus_call("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                               "org.freedesktop.DBus.Properties.Get",
                               "string:org.kde.StatusNotifierWatcher",
                               "string:RegisteredStatusNotifierItems")
        return re.findall(r"[\w.:-]+/[\w/]+", reply)

    def bus_peer_pid(self, name):
        """The pid of the process owning a bus name, None when nobody does."""
        reply = self._bus_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus.GetConnectionUnixProcessID", "string:" + name)
        m = re.search(r"uint32\s+(\d+)", reply)
        return int(m.group(1)) if m else None

    # --- pictures ---------------------------------------------------------

    def grab_ppm(self, output):
        """grim's picture of one output, as binary PPM bytes."""
        return self.run("grim", "-o", output, "-t", "ppm", "-", binary=True, timeout=30)

    def screenshot(self, output=None, save_as=None):
        """One output (default: the first) as an Image; with save_as, a PNG too."""
        blob = self.grab_ppm(output or self.output_name(0))
        image = Image.from_ppm(blob)
        if save_as:
            with open(save_as, "wb") as f:
                f.write(png_bytes(image))
        return image

    # --- artifacts --------------------------------------------------------

    def _save_desktop_artifacts(self, folder):
        """sway's configuration, the window tree and every output's picture."""
        if self.tmp:
            for name in ("config", "print-key.log"):
                path = os.path.join(self.sway_dir, name)
                if os.path.exists(path):
                    shutil.copy(path, os.path.join(folder, "sway-" + name))
        if self.sway is not None and self.sway.poll() is None:
            with open(os.path.join(folder, "tree.json"), "w") as f:
                json.dump(self.tree(), f, indent=1)
            for out in self.outputs():
                self.screenshot(out["name"], save_as=os.path.join(folder, out["name"] + ".png"))


class SessionTestCase(SharedSessionTestCase):
    """One shared Session for all the cases of a class."""

    session_class = Session


# --- self-test ------------------------------------------------------------------


def self_test():
    """Proves the harness with sway's own tools: two outputs with their
    backgrounds, a key binding reached through wtype, the clipboard across
    two clients, the tray host on the session's bus, and a clean stop."""
    with Session(outputs=1, tray=True, start_program=False, binary_needed=False) as s:
        print("sway up: WAYLAND_DISPLAY=%s SWAYSOCK=%s bus=%s user=%s"
              % (s.wayland_display, s.swaysock, s.bus_address, s.user.pw_name))
        assert "DISPLAY" not in s.env and "QT_QPA_PLATFORM" not in s.env
        assert s.bus_address != os.environ.get("DBUS_SESSION_BUS_ADDRESS")
        s.add_output()
        rects = [(o["name"], s.output_rect(o["name"])) for o in s.outputs()]
        print("outputs:", rects)
        assert rects == [("HEADLESS-1", (0, 0, 1920, 1080)), ("HEADLESS-2", (1920, 0, 1920, 1080))]
        first, second = s.screenshot("HEADLESS-1"), s.screenshot("HEADLESS-2")
        assert first.data == s.backgrounds[0].data, "grim's picture of HEADLESS-1 is its background"
        assert second.data == s.backgrounds[1].data, "grim's picture of HEADLESS-2 is its background"
        assert first.data != second.data

        if test_tool("wl_virtual_pointer"):
            # The pointer client knows the outputs by their names and places
            # as sway does, and its moves land on the output meant (which
            # the focus follows, for this check only).
            seen = s.pointer_outputs()
            assert seen == dict(rects), seen
            s.command("focus_follows_mouse yes")
            for x, y, output, focused in ((100, 200, "HEADLESS-2", "HEADLESS-2"),
                                          (1900, 500, None, "HEADLESS-1"),
                                          (1930, 20, None, "HEADLESS-2"),
                                          (10, 10, "HEADLESS-1", "HEADLESS-1")):
                s.pointer_move(x, y, output)
                wait_until(lambda: s.focused_output() == focused, timeout=5,
                           message="the focus on %s after a move to %d,%d of %s"
                                   % (focused, x, y, output or "the layout"))
            s.pointer_drag((300, 300), (600, 500), output="HEADLESS-1", rest=(700, 700))
            s.command("focus_follows_mouse no")
            print("pointer client: outputs %r, moves reached them" % (seen,))
        else:
            print("pointer client not built: its check left out")

        marker = os.path.join(s.sway_dir, "key-marker")
        s.command("bindsym ctrl+shift+k exec touch %s" % marker)
        s.key("ctrl+shift+k")
        wait_until(lambda: os.path.exists(marker), timeout=5, message="the bound key to run")
        print("wtype reached a binding")

        s.set_clipboard("clipvane harness text")
        assert s.clipboard_text() == "clipvane harness text", s.clipboard_text()
        png = png_bytes(Image(4, 3, fill=(10, 20, 30)))
        s.set_clipboard(png, "image/png")
        assert s.clipboard_png() == png
        print("wl-paste read what wl-copy offered")
        print("tray host registered:", s._tray_host_up(), "items:", s.tray_items())

        if test_tool("wl_screen_watch"):
            # The pixel watch reads what grim reads, and sees a change.
            x, y = 700, 300
            watch, _ = s.start_tool("wl_screen_watch", "HEADLESS-1", x, y)
            seen = "%02x%02x%02x" % s.backgrounds[0].pixel(x, y)
            line = watch.stdout.readline().decode().split()
            assert line[1:] == [seen], (line, seen)
            s.command("output HEADLESS-1 bg #102030 solid_color")
            # sway's own grey may show between the two backgrounds.
            for _ in range(5):
                if not select.select([watch.stdout], [], [], 5)[0]:
                    raise HarnessError("the pixel watch saw no change")
                line = watch.stdout.readline().decode().split()
                assert float(line[0]) <= time.monotonic(), line
                if line[1] == "102030":
                    break
            assert line[1] == "102030", line
            watch.stdin.close()
            watch.wait(timeout=5)
            print("pixel watch saw the background change")
        else:
            print("pixel watch not built: its check left out")
        sway = s.sway
    assert sway.poll() is not None, "sway still runs after the session ended"
    print("self-test passed")


if __name__ == "__main__":
    started = time.monotonic()
    self_test()
    print("%.1f s" % (time.monotonic() - started))
    sys.exit(0)
