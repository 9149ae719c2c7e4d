"""What the Wayland harnesses share: the program-handling half of a session,
whatever compositor it runs on, and a test case base with one session for
all the cases of a class."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

import dbus_wire
from harness import HarnessError, Program, WaitTimeout, holds_for, wait_until

# The editor's windows name themselves after the installed desktop entry.
PROGRAM_APP_ID = "org.clipvane.Clipvane"
# Where a tool is looked for when PATH leaves out the system's folders.
SYSTEM_PATH = "/usr/sbin:/sbin:/usr/bin:/bin"


def tool_path(name, packages):
    """The path of tool name; packages (tool -> Debian package) names what
    to install when it is missing."""
    path = shutil.which(name) or shutil.which(name, path=SYSTEM_PATH)
    if path is None:
        raise HarnessError("%s is missing (Debian package %s)" % (name, packages.get(name, name)))
    return path


def check_requirements(desktop, packages, executables, files=None):
    """Fails with one clear message naming every missing tool of packages
    (tool -> Debian package) and file of files (path -> Debian package),
    and every variable of executables ((variable, what it names, needed))
    that does not name an executable; returns those executables' resolved
    paths in order (None for one unset and not needed)."""
    missing = {t: p for t, p in packages.items()
               if shutil.which(t) is None and shutil.which(t, path=SYSTEM_PATH) is None}
    missing.update({f: p for f, p in (files or {}).items() if not os.access(f, os.X_OK)})
    problems = []
    if missing:
        problems.append("missing: %s (Debian packages: %s)"
                        % (", ".join(sorted(missing)), " ".join(sorted(set(missing.values())))))
    found = []
    for variable, what, needed in executables:
        path = os.environ.get(variable, "")
        if not path:
            if needed:
                problems.append("%s is not set (path of %s)" % (variable, what))
        elif not (os.path.isfile(path) and os.access(path, os.X_OK)):
            problems.append("%s=%s is not an executable file" % (variable, path))
        found.append(os.path.realpath(path) if path else None)
    if problems:
        raise HarnessError("%s end-to-end tests cannot run: %s" % (desktop, "; ".join(problems)))
    return found


class ProgramSession:
    """The compositor-independent half of a session: its folders, logs and
    artifacts, the program's copies, its settings file, files written as
    the test user. A session passes its options to __init__, names its folders
    (folder_label) and artifacts (artifacts_label), and gives _prepare (the
    checks before its folder is made), _start_desktop, _stop_desktop,
    _save_desktop_artifacts and tray_items; start sets tmp, and
    _start_desktop sets logs, home and runtime_dir. user, when set, is the
    account the program and its files belong to."""

    folder_label = "session"
    artifacts_label = "session"
    user = None

    def __init__(self, outputs, max_outputs, tray, ini, start_program, env, binary_needed):
        """The options every session takes, checked, and the state every
        session starts without."""
        if not 1 <= outputs <= max_outputs:
            raise ValueError("outputs must be 1 to %d" % max_outputs)
        self.output_count = outputs
        self.tray = tray
        self.initial_ini = ini
        self.start_program_at_start = start_program
        self.extra_env = dict(env or {})
        self.binary_needed = binary_needed
        self.binary = None
        self.tmp = None
        self.logs = None
        self.env = None
        self.programs = []
        self._open_files = []

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, exc_type, exc, tb):
        if exc_type is not None:
            self.save_artifacts("%s-%s" % (self.artifacts_label, os.path.basename(self.tmp or "none")))
        self.stop()
        return False

    def start(self):
        self._prepare()
        self.tmp = tempfile.mkdtemp(prefix="clipvane-%s-" % self.folder_label)
        try:
            self._start_desktop()
            if self.initial_ini is not None:
                ini = self.initial_ini
                self.write_ini(ini(self) if callable(ini) else ini)
            if self.start_program_at_start:
                self.start_program()
        except BaseException:
            self.save_artifacts("%s-start-%s" % (self.artifacts_label, os.path.basename(self.tmp)))
            self.stop()
            raise
        return self

    def stop(self):
        for program in reversed(self.programs):
            program.stop()
        self._stop_desktop()
        for f in self._open_files:
            f.close()
        self._open_files = []
        if self.tmp and os.environ.get("CLIPVANE_E2E_KEEP") != "1":
            shutil.rmtree(self.tmp, ignore_errors=True)
            self.tmp = None

    def _log(self, name):
        f = open(os.path.join(self.logs, name), "wb")
        self._open_files.append(f)
        return f

    def _tail(self, log, size=3000):
        try:
            with open(os.path.join(self.logs, log), "rb") as f:
                return f.read()[-size:].decode("utf-8", "replace")
        except OSError:
            return ""

    def _take_environment(self, path, required, who):
        """Reads the environment the compositor wrote to path (NUL-separated,
        as env -0 writes it), which must hold every name of required: the
        program and the tools get what the compositor gives the programs
        it starts itself, with no X display, plus the session's extras.
        Returns it as the compositor wrote it."""
        with open(path, "rb") as f:
            entries = [e.decode("utf-8", "replace") for e in f.read().split(b"\0") if b"=" in e]
        written = dict(e.split("=", 1) for e in entries)
        for name in required:
            if not written.get(name):
                raise HarnessError("%s's environment lacks %s" % (who, name))
        self.env = dict(written)
        for name in ("DISPLAY", "QT_QPA_PLATFORM", "WAYLAND_SOCKET"):
            self.env.pop(name, None)
        self.env.update(self.extra_env)
        self.wayland_display = written["WAYLAND_DISPLAY"]
        self.bus_address = written["DBUS_SESSION_BUS_ADDRESS"]
        return written

    # --- the test user ------------------------------------------------------

    @property
    def switches_user(self):
        return self.user is not None and self.user.pw_uid != os.geteuid()

    def _user_kwargs(self):
        """Popen's arguments that make a child the test user (nothing when
        the tests already run as that user)."""
        if not self.switches_user:
            return {}
        return {"user": self.user.pw_uid, "group": self.user.pw_gid, "extra_groups": []}

    def _own(self, path, mode):
        os.chmod(path, mode)
        if self.switches_user:
            os.chown(path, self.user.pw_uid, self.user.pw_gid)

    def _user_can_run(self, path):
        done = subprocess.run([tool_path("test", {}), "-x", path, "-a", "-r", path],
                              **self._user_kwargs(), timeout=10)
        return done.returncode == 0

    def _nameable(self, path):
        """Whether the compositor's own configuration could name path."""
        return True

    def _runnable(self, path, name):
        """path where it stands when the test user can run it there (and the
        compositor could name it), else a copy in the session's folder."""
        if self._nameable(path) and self._user_can_run(path):
            return path
        folder = os.path.join(self.tmp, "bin")
        os.makedirs(folder, exist_ok=True)
        os.chmod(folder, 0o755)
        copy = os.path.join(folder, name)
        shutil.copy(path, copy)
        os.chmod(copy, 0o755)
        if not (self._nameable(copy) and self._user_can_run(copy)):
            raise HarnessError("the test user %s cannot run %s" % (self.user.pw_name, copy))
        return copy

    def _place_binary(self):
        """The binary where the test user can run it, else a copy."""
        if self.binary is not None:
            self.binary = self._runnable(self.binary, "clipvane")

    # --- files --------------------------------------------------------------

    def write_file(self, path, content, mode=0o600):
        """Writes a file in the session's home, owned by the test user."""
        data = content.encode("utf-8") if isinstance(content, str) else content
        with open(path, "wb") as f:
            f.write(data)
        self._own(path, mode)

    def make_folder(self, path):
        os.makedirs(path, exist_ok=True)
        self._own(path, 0o700)
        return path

    @property
    def ini_path(self):
        return os.path.join(self.home, "clipvane.ini")

    def write_ini(self, content):
        self.write_file(self.ini_path, content)

    def read_ini(self):
        try:
            with open(self.ini_path, "rb") as f:
                return f.read()
        except (FileNotFoundError, TypeError, AttributeError):
            return None

    # --- the program --------------------------------------------------------

    def start_program(self, *args, wait_ready=True, binary=None):
        """Starts one more copy of the binary (or of binary) natively on the
        session as the test user; with wait_ready, waits until it listens
        for later starts (and, with a tray, shows its icon). Returns the
        Program."""
        n = len(self.programs)
        out, err = ("program%d.%s" % (n, kind) for kind in ("stdout", "stderr"))
        proc = subprocess.Popen([binary or self.binary] + list(args), env=self.env, cwd=self.home,
                                stdin=subprocess.DEVNULL, stdout=self._log(out),
                                stderr=self._log(err), **self._user_kwargs())
        program = Program(proc, os.path.join(self.logs, out), os.path.join(self.logs, err))
        self.programs.append(program)
        if wait_ready:
            self.wait_ready(program)
        return program

    def wait_ready(self, program, timeout=15):
        def ready():
            if not program.running:
                raise WaitTimeout("program ended (exit code %s) before it was ready; stderr: %r"
                                  % (program.returncode, program.stderr()[-2000:]))
            return self._instance_socket() and (not self.tray or self.tray_item_of(program))
        wait_until(ready, timeout=timeout, interval=0.05,
                   message="program %d to listen%s" % (self.programs.index(program),
                                                        " and show its tray icon" if self.tray else ""))

    def _instance_socket(self):
        """The socket later starts hand their request to, once the first
        copy listens on it."""
        return [n for n in os.listdir(self.runtime_dir) if n.startswith("clipvane")]

    @property
    def program(self):
        return self.programs[0] if self.programs else None

    def restart_program(self):
        for program in self.programs:
            program.stop()
        self.programs = []
        return self.start_program()

    @staticmethod
    def platform_plugins(program):
        """File names of the Qt platform plug-ins program has loaded (the
        one it runs on, and any it tried first)."""
        with open("/proc/%d/maps" % program.pid) as f:
            return sorted({os.path.basename(line.split()[-1]) for line in f
                           if "/platforms/" in line})

    def run_program(self, *args, timeout=15):
        """One later start of the binary with arguments, waited for:
        (exit code, stdout, stderr)."""
        done = subprocess.run([self.binary] + list(args), env=self.env, cwd=self.home,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout,
                              **self._user_kwargs())
        return (done.returncode, done.stdout.decode("utf-8", "replace"),
                done.stderr.decode("utf-8", "replace"))

    # --- the tray -----------------------------------------------------------

    def tray_item_of(self, program):
        """The tray item program registered (by its connection's name, or
        a name of its own), or None."""
        for item in self.tray_items():
            if self.bus_peer_pid(item.split("/", 1)[0]) == program.pid:
                return item
        return None

    # --- artifacts ----------------------------------------------------------

    def save_artifacts(self, test_id):
        """Keeps every log, the settings file and what the compositor
        shows (_save_desktop_artifacts) in $CLIPVANE_ARTIFACTS/<test id>/.
        Never raises."""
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
            self._save_desktop_artifacts(folder)
        except Exception as error:  # artifacts must never hide the real failure
            try:
                with open(os.path.join(folder, "artifact-error.txt"), "w") as f:
                    f.write(repr(error))
            except OSError:
                pass
        return folder


class WatcherTray:
    """For sessions whose tray is a TrayWatcher on their own bus connection
    (self.watcher, self.bus)."""

    def tray_items(self):
        return list(self.watcher.items) if self.watcher else []

    def bus_peer_pid(self, name):
        """The pid of the process owning a bus name, None when nobody does."""
        try:
            (pid,) = self.bus.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus", "GetConnectionUnixProcessID", "s", [name])
        except dbus_wire.DBusError:
            return None
        return pid


class DesktopWindow:
    """One window as a compositor shows it; a subclass reads id, pid,
    app_id, title, output, fullscreen, focused and rect from it."""

    def __repr__(self):
        return "<window %s %r pid %s app_id %r on %s%s%s %r>" % (
            self.id, self.title, self.pid, self.app_id, self.output,
            " fullscreen" if self.fullscreen else "", " focused" if self.focused else "",
            self.rect)


class WindowQueries:
    """Windows of a session that lists them all (all_windows) and gives
    one the focus (_activate)."""

    window_poll_interval = 0.1

    def windows(self, app_id=PROGRAM_APP_ID, pid=None):
        """Windows with that app_id (None: any) and pid (None: any)."""
        return [w for w in self.all_windows()
                if (app_id is None or w.app_id == app_id) and (pid is None or w.pid == pid)]

    def wait_window(self, app_id=PROGRAM_APP_ID, pid=None, timeout=5.0, **wanted):
        """Waits for one window matching app_id, pid and every attribute in
        wanted (fullscreen=True, output=..., focused=True...) and returns
        it. The failure quotes the windows there were."""
        seen = []

        def matching():
            seen[:] = self.windows(app_id=app_id, pid=pid)
            found = [w for w in seen if all(getattr(w, k) == v for k, v in wanted.items())]
            return found[0] if found else None

        try:
            return wait_until(matching, timeout=timeout, interval=self.window_poll_interval)
        except WaitTimeout:
            raise WaitTimeout("no window of app_id %r, pid %s with %r within %.1f s; windows: %r"
                              % (app_id, pid, wanted, timeout, seen)) from None

    def wait_no_window(self, app_id=PROGRAM_APP_ID, pid=None, timeout=5.0):
        wait_until(lambda: not self.windows(app_id=app_id, pid=pid), timeout=timeout,
                   interval=self.window_poll_interval, message="the windows of %r to go" % app_id)

    def focus_window(self, window):
        """Gives window the keyboard focus through the compositor, as a
        click would."""
        self._activate(window)
        wait_until(lambda: any(w.focused for w in self.windows(app_id=None) if w.id == window.id),
                   timeout=5, message="%r to take the focus" % (window,))


class SharedSessionTestCase(unittest.TestCase):
    """Runs the cases of a class against one shared session of
    session_class, started in setUpClass with session_options as its
    keyword arguments; a case that finds the program ended starts a fresh
    one. A failing case leaves its artifacts behind."""

    session_class = None
    session_options = {}
    session = None

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.session = cls.session_class(**cls.session_options).start()

    @classmethod
    def tearDownClass(cls):
        if cls.session is not None:
            cls.session.stop()
            cls.session = None
        super().tearDownClass()

    def setUp(self):
        super().setUp()
        s = self.session
        if s.start_program_at_start and (s.program is None or not s.program.running):
            s.restart_program()
        self.addCleanup(self._finish_case)

    def _finish_case(self):
        if self._failed():
            self.session.save_artifacts(self.id())

    def _failed(self):
        result = getattr(getattr(self, "_outcome", None), "result", None)
        if result is None:
            return False
        return any(getattr(test, "test_case", test) is self
                   for test, _ in list(result.errors) + list(result.failures))


class NativeProgramAssertions:
    """For test cases on a Wayland session: the program runs natively."""

    def assert_runs_natively_in_the_tray(self, program, quiet_for):
        """On Qt's wayland plug-in, no X display anywhere, its tray icon
        registered on the session's bus, and no window of its own for
        quiet_for seconds."""
        s = self.session
        for name in ("DISPLAY", "QT_QPA_PLATFORM"):
            self.assertNotIn(name, s.env)
        self.assertTrue(s.tray_item_of(program))
        holds_for(lambda: program.running and not s.windows(pid=program.pid), duration=quiet_for,
                  message="the program running in the tray, no window shown")
        plugins = s.platform_plugins(program)
        self.assertTrue(any("wayland" in p for p in plugins), plugins)
        self.assertFalse(any("xcb" in p for p in plugins), plugins)


class ProgramCaseHelpers:
    """For test cases on a shared session with the program saving into
    $HOME/saved: its log, the pictures it saved, a capture asked for by a
    later start, and its windows closed between cases."""

    def log(self):
        return self.session.program.stderr().decode("utf-8", "replace")

    @property
    def images_dir(self):
        return os.path.join(self.session.home, "saved")

    def saved_files(self):
        return {f for f in os.listdir(self.images_dir) if not f.startswith(".")}

    def capture_by_command(self, *options):
        """Asks the running copy for a capture by a later start of the
        binary, which must hand over and end at once."""
        code, out, err = self.session.run_program("--capture", *options)
        self.assertEqual(code, 0, "the later start: stdout %r, stderr %r" % (out, err))

    def saved_picture(self, before, popup_may_stay=False):
        """Once the program's windows are gone (with popup_may_stay, its
        full-screen ones: the result pop-up may show), the one picture saved
        since before (what saved_files() held), as bytes."""
        s = self.session
        if popup_may_stay:
            wait_until(lambda: not any(w.fullscreen for w in s.windows(pid=s.program.pid)),
                       timeout=10, message="the editor to close")
        else:
            s.wait_no_window(pid=s.program.pid, timeout=10)
        new = wait_until(lambda: self.saved_files() - before, timeout=10,
                         message="a saved picture in %s" % self.images_dir)
        self.assertEqual(len(new), 1, "one picture saved: %r" % (new,))
        with open(os.path.join(self.images_dir, new.pop()), "rb") as f:
            return f.read()

    def close_windows(self):
        """Escape on every window of the program, given the keyboard focus
        first where it lacks it (as a click on it would); a program that
        keeps one open is stopped, and the next case starts a fresh one."""
        s = self.session
        if s.program is None or not s.program.running:
            return
        for window in s.windows(pid=s.program.pid):
            if not window.focused:
                s.focus_window(window)
            s.key("Escape")
        try:
            s.wait_no_window(pid=s.program.pid, timeout=3)
        except AssertionError:
            s.program.stop()
