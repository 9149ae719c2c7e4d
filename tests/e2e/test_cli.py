"""The command line and the one copy per display: --help and --version,
clear words instead of an abort without an X display, later starts that
hand their request (capture, settings, history) to the running copy, a
socket that shrugs off junk, and a notice when there is no tray."""

import os
import signal
import socket
import stat
import subprocess
import tempfile
import time
import unittest

from harness import (Program, Session, SessionTestCase, holds_for, require_tools, stop_process,
                     wait_until)

VERSION = "clipvane 2.1.0.0\n"
OPTIONS = ("--help", "--version", "--capture", "--monitor", "--settings", "--history")
NOTICE_TITLE = "^Clipvane: no system tray$"


def start(session, *args, env=None, unset=()):
    """Starts one more copy of the binary with arguments and changes to the
    session's environment, without waiting for anything; the session stops
    it with the others. Returns the Program."""
    n = len(session.programs)
    environment = dict(session.env)
    environment.update(env or {})
    for name in unset:
        environment.pop(name, None)
    out, err = ("program%d.%s" % (n, kind) for kind in ("stdout", "stderr"))
    proc = subprocess.Popen([session.binary] + list(args), env=environment, cwd=session.home,
                            stdin=subprocess.DEVNULL, stdout=session._log(out),
                            stderr=session._log(err))
    program = Program(proc, os.path.join(session.logs, out), os.path.join(session.logs, err))
    session.programs.append(program)
    return program


def run(session, *args, env=None, timeout=15):
    """One later start with arguments, waited for: (exit code, stdout, stderr)."""
    environment = dict(session.env)
    environment.update(env or {})
    done = subprocess.run([session.binary] + list(args), env=environment, cwd=session.home,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
    return done.returncode, done.stdout.decode(), done.stderr.decode()


def socket_path(session, folder=None):
    return os.path.join(folder or session.runtime_dir, "clipvane-" + session.display)


def free_display_number():
    taken = set(os.listdir("/tmp/.X11-unix")) if os.path.isdir("/tmp/.X11-unix") else set()
    return next(n for n in range(4000, 5000) if "X%d" % n not in taken
                and not os.path.exists("/tmp/.X%d-lock" % n))


class WithoutDisplayTest(unittest.TestCase):
    """What runs before any display is opened: the options that only print,
    bad arguments and the missing display itself."""

    @classmethod
    def setUpClass(cls):
        cls.binary = require_tools()
        cls.tmp = tempfile.mkdtemp(prefix="clipvane-cli-")
        runtime = os.path.join(cls.tmp, "runtime")
        os.makedirs(runtime, mode=0o700)
        cls.env = {k: v for k, v in os.environ.items()
                   if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY")}
        cls.env.update(HOME=cls.tmp, XDG_RUNTIME_DIR=runtime, DBUS_SESSION_BUS_ADDRESS="disabled:")

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["rm", "-rf", cls.tmp])

    def run_binary(self, *args, env=None):
        environment = dict(self.env)
        environment.update(env or {})
        done = subprocess.run([self.binary] + list(args), env=environment, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=15)
        return done.returncode, done.stdout.decode(), done.stderr.decode()

    def test_version_and_help_print_and_end(self):
        for args in (["--version"], ["-v"], ["--capture", "--version"]):
            with self.subTest(args=args):
                self.assertEqual(self.run_binary(*args), (0, VERSION, ""))
        for args in (["--help"], ["-h"], ["--settings", "--help"]):
            with self.subTest(args=args):
                code, out, err = self.run_binary(*args)
                self.assertEqual((code, err), (0, ""))
                self.assertTrue(out.startswith("Usage: clipvane [options]\n"), out)
                for option in OPTIONS:
                    self.assertIn(option, out)

    def test_bad_arguments_are_named(self):
        cases = [
            (["--frobnicate"], "frobnicate"),
            (["extra"], "'extra'"),
            (["--monitor", "1"], "--monitor goes with --capture"),
            (["--capture", "--monitor", "x"], "'x'"),
            (["--capture", "--monitor", "64"], "'64'"),
            (["--capture", "--monitor", "-2"], "'-2'"),
            (["--capture", "--monitor"], "monitor"),
            (["--capture", "--monitor", "0", "--monitor", "1"], "more than once"),
            (["--capture", "--settings"], "one at a time"),
            (["--settings", "--history"], "one at a time"),
        ]
        for args, named in cases:
            with self.subTest(args=args):
                code, out, err = self.run_binary(*args)
                self.assertEqual(code, 2)
                self.assertEqual(out, "")
                lines = err.splitlines()
                self.assertEqual(len(lines), 2, err)
                self.assertTrue(lines[0].startswith("clipvane: "), err)
                self.assertIn(named, lines[0])
                self.assertIn("clipvane --help", lines[1])

    def test_no_display_is_one_line_and_status_one(self):
        unused = ":%d" % free_display_number()
        not_set = "clipvane: needs an X11 display (DISPLAY is not set)"
        unreachable = 'clipvane: needs an X11 display (cannot connect to display "%s")' % unused
        cases = [
            ({}, not_set),
            ({"QT_QPA_PLATFORM": "xcb"}, not_set),
            ({"QT_QPA_PLATFORM": "wayland"}, "clipvane: needs a Wayland display (WAYLAND_DISPLAY is not set)"),
            # A Wayland session is run natively: a compositor that is not
            # there is said so, before Qt's Wayland plug-in could abort.
            ({"WAYLAND_DISPLAY": "/nonexistent/wayland-77"},
             'clipvane: needs a Wayland display (cannot connect to Wayland display "/nonexistent/wayland-77" '
             "(No such file or directory))"),
            ({"WAYLAND_DISPLAY": "/nonexistent/wayland-77", "DISPLAY": unused},
             'clipvane: needs a Wayland display (cannot connect to Wayland display "/nonexistent/wayland-77" '
             "(No such file or directory))"),
            ({"DISPLAY": unused}, unreachable),
            ({"DISPLAY": unused, "QT_QPA_PLATFORM": "xcb"}, unreachable),
        ]
        for env, line in cases:
            for args in ([], ["--capture"]):
                with self.subTest(env=env, args=args):
                    self.assertEqual(self.run_binary(*args, env=env), (1, "", line + "\n"))


class LaterStartTest(SessionTestCase):
    """Later starts on a display where the program runs hand their request
    over and end; the first copy does the work."""

    session_options = {"monitors": 2}

    def setUp(self):
        super().setUp()
        self.first = self.session.program
        # Requests count from the moment the hot key is live.
        time.sleep(0.3)

    def tearDown(self):
        s = self.session
        s.close_editors()
        for title in ("Settings", "History"):
            for wid in s.search(name="^%s$" % title):
                s.run("xdotool", "windowunmap", str(wid))
        super().tearDown()

    def assert_one_copy(self):
        s = self.session
        self.assertTrue(self.first.running)
        self.assertEqual(len(s.tray_icons()), 1, "one tray icon")
        self.assertEqual({s.window_pid(w) for w in s.search()}, {self.first.pid})

    def test_plain_start_ends_at_once_and_says_nothing(self):
        self.assertEqual(run(self.session), (0, "", ""))
        holds_for(lambda: len(self.session.tray_icons()) == 1, duration=1.0,
                  message="one tray icon")
        self.assert_one_copy()

    def test_capture_opens_the_running_copys_editor(self):
        s = self.session
        cases = [
            ([], (2500, 500), (1920, 0, 1920, 1080)),  # the monitor under the pointer
            (["--monitor", "-1"], (300, 500), (0, 0, 1920, 1080)),
            (["--monitor", "1"], (300, 500), (1920, 0, 1920, 1080)),
            (["--monitor", "0"], (2500, 500), (0, 0, 1920, 1080)),
        ]
        for args, pointer, monitor in cases:
            with self.subTest(args=args):
                s.mousemove(*pointer)
                self.assertEqual(run(s, "--capture", *args), (0, "", ""))
                editor = s.wait_editor()
                self.assertEqual(s.window_pid(editor), self.first.pid)
                self.assertEqual(s.window_info(editor).geometry, monitor)
                self.assert_one_copy()
                s.close_editors()

    def test_a_monitor_that_is_not_there_is_refused(self):
        s = self.session
        code, out, err = run(s, "--capture", "--monitor", "2")
        self.assertEqual((code, out), (2, ""))
        self.assertIn("no monitor 2", err)
        self.assertIn("has 2", err)
        holds_for(lambda: not s.editor_windows(), duration=0.5, message="no editor")

    def test_settings_and_history_open_in_the_running_copy(self):
        s = self.session
        for option, title in (("--settings", "Settings"), ("--history", "History")):
            with self.subTest(option=option):
                self.assertEqual(run(s, option), (0, "", ""))
                wid = s.wait_window(name="^%s$" % title)
                self.assertEqual(s.window_pid(wid), self.first.pid)
                # Asked again while open: still one window, still one copy.
                self.assertEqual(run(s, option), (0, "", ""))
                self.assertEqual(s.search(name="^%s$" % title), [wid])
                self.assert_one_copy()

    def test_a_frozen_copy_is_no_hand_over(self):
        # The copy is stopped: the kernel still takes the connection for it,
        # but nobody answers. The later start must not pretend it worked.
        s = self.session
        os.kill(self.first.pid, signal.SIGSTOP)
        try:
            code, out, err = run(s, "--capture")
        finally:
            os.kill(self.first.pid, signal.SIGCONT)
        self.assertNotEqual(code, 0, "exit status")
        self.assertEqual(out, "")
        self.assertEqual(err, "clipvane: the running copy (pid %d) did not answer within 5 seconds; "
                              "nothing was captured.\n" % self.first.pid)
        # Woken, the copy does not take up the request its sender gave up
        # on, and serves the next one.
        holds_for(lambda: not s.editor_windows(), duration=1.5, message="no editor after waking")
        self.assert_one_copy()
        self.assertEqual(run(s, "--capture"), (0, "", ""))
        self.assertEqual(s.window_pid(s.wait_editor()), self.first.pid)

    def test_other_names_of_the_display_reach_the_running_copy(self):
        s = self.session
        number = s.display.lstrip(":")
        for name in ("unix:" + number, ":%s.0" % number, "unix:%s.0" % number, "unix/:" + number):
            with self.subTest(display=name):
                # A start that took the name for another display would stay,
                # as a second copy.
                later = start(s, "--capture", env={"DISPLAY": name})
                self.assertEqual(later.wait(10), 0, "exit status")
                self.assertEqual(later.stderr(), b"")
                self.assertEqual(s.window_pid(s.wait_editor()), self.first.pid)
                self.assert_one_copy()
                s.close_editors()

    def test_the_socket_is_private(self):
        s = self.session
        info = os.lstat(socket_path(s))
        self.assertTrue(stat.S_ISSOCK(info.st_mode))
        self.assertEqual(info.st_uid, os.geteuid())
        self.assertEqual(stat.S_IMODE(info.st_mode) & 0o077, 0, oct(info.st_mode))

    def talk(self, data, read=True):
        """Sends raw bytes to the program's socket; returns what comes back
        before the program closes the connection (or None when it keeps
        the line open for longer than two and a half seconds)."""
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as conn:
            conn.settimeout(5)
            conn.connect(socket_path(self.session))
            try:
                conn.sendall(data)
            except (BrokenPipeError, ConnectionResetError):
                pass  # cut off while sending: that is an answer too
            if not read:
                return None
            reply = b""
            conn.settimeout(2.5 if data.endswith(b"\n") else 4.0)
            try:
                while True:
                    chunk = conn.recv(4096)
                    if not chunk:
                        return reply
                    reply += chunk
            except ConnectionResetError:
                return reply
            except socket.timeout:
                return None

    def test_junk_on_the_socket_is_refused_and_harmless(self):
        s = self.session
        cases = [
            (b"capture 99\n", b"unknown request\n"),
            (b"capture 0 \n", b"unknown request\n"),
            (b"Capture 0\n", b"unknown request\n"),
            (b"capture\x000\n", b"unknown request\n"),
            (b"quit\n", b"unknown request\n"),
            (b"\n", b"unknown request\n"),
            (b"\xff\xfe\x00junk\n", b"unknown request\n"),
            (b"x" * 5000, b""),          # too long, no line end: cut off
            (b"settings", b""),          # no line end: dropped after a while
        ]
        for data, reply in cases:
            with self.subTest(data=data[:20]):
                self.assertEqual(self.talk(data), reply)
        # A silent connection is dropped, and many at once do no harm.
        idle = [socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) for _ in range(20)]
        try:
            for conn in idle:
                conn.connect(socket_path(s))
            time.sleep(3)
        finally:
            for conn in idle:
                conn.close()
        self.assertFalse(s.editor_windows())
        self.assertFalse(s.search(name="^(Settings|History)$"))
        self.assert_one_copy()
        # And after all that, a proper request still works.
        self.assertEqual(self.talk(b"capture -1\n"), b"ok\n")
        s.wait_editor()


class FirstStartTest(SessionTestCase):
    """A start with a request when no copy runs becomes the running copy;
    a socket left by a killed copy does not stand in its way."""

    session_options = {"start_program": False}
    shared_session = False

    def test_capture_starts_the_program_and_opens_the_editor(self):
        s = self.session
        s.mousemove(400, 300)
        program = start(s, "--capture")
        editor = s.wait_editor(timeout=10)
        self.assertEqual(s.window_pid(editor), program.pid)
        wait_until(lambda: s._tray_icon_of(program), timeout=10, message="the tray icon")
        s.key("Escape")
        s.wait_unmapped(editor)
        # It stays, as the running copy, with the hot key live.
        self.assertTrue(program.running)
        s.key("Print")
        s.wait_editor()
        s.close_editors()
        self.assertEqual(run(s, "--history"), (0, "", ""))
        self.assertEqual(s.window_pid(s.wait_window(name="^History$")), program.pid)
        self.assertEqual(program.stderr(), b"")

    def test_settings_starts_the_program_with_the_dialog_open(self):
        s = self.session
        program = start(s, "--settings")
        dialog = s.wait_window(name="^Settings$", timeout=10)
        self.assertEqual(s.window_pid(dialog), program.pid)
        self.assertTrue(program.running)

    def test_a_killed_copys_socket_does_not_block_the_next(self):
        s = self.session
        killed = start(s)
        wait_until(lambda: s._tray_icon_of(killed), timeout=15, message="the first tray icon")
        killed.proc.kill()
        killed.wait()
        self.assertTrue(os.path.exists(socket_path(s)), "the killed copy left its socket")
        wait_until(lambda: not s.tray_icons(), timeout=5, message="the killed copy's icon to go")
        program = start(s)
        wait_until(lambda: s._tray_icon_of(program), timeout=15, message="the new tray icon")
        self.assertEqual(run(s, "--settings"), (0, "", ""))
        self.assertEqual(s.window_pid(s.wait_window(name="^Settings$")), program.pid)
        self.assertEqual(program.stderr(), b"")

    def test_two_starts_at_once_leave_one_copy(self):
        s = self.session
        programs = [start(s) for _ in range(3)]
        wait_until(lambda: sum(p.running for p in programs) == 1, timeout=15,
                   message="all but one start to end")
        self.assertEqual(sorted(p.returncode for p in programs if not p.running), [0, 0])
        survivor = next(p for p in programs if p.running)
        wait_until(lambda: s._tray_icon_of(survivor), timeout=15, message="the tray icon")
        holds_for(lambda: len(s.tray_icons()) == 1, duration=1.0, message="one tray icon")

    def test_x11_asked_for_in_a_wayland_session_runs_through_xwayland_and_says_so_once(self):
        s = self.session
        # No Wayland server is needed: asked for X11 by name, the program
        # must not even try one.
        wayland = {"WAYLAND_DISPLAY": "wayland-test", "QT_QPA_PLATFORM": "xcb"}
        program = start(s, env=wayland)
        wait_until(lambda: s._tray_icon_of(program), timeout=15, message="the tray icon")
        self.assertEqual(program.stderr().decode().splitlines(), [
            "clipvane: Wayland session: running through XWayland, so the hot key and captures "
            "reach X11 windows only"])
        self.assertEqual(run(s, "--settings", env=wayland), (0, "", ""))
        self.assertEqual(s.window_pid(s.wait_window(name="^Settings$")), program.pid)

    def test_without_a_runtime_folder_a_private_one_in_the_cache_serves(self):
        s = self.session
        temp = os.path.join(s.tmp, "temp")
        os.makedirs(temp)
        # What another user could leave at the place the socket once had in
        # the shared temp folder: a folder of theirs, or (where handing one
        # over takes root) a file.
        squatted = os.path.join(temp, "clipvane-%d" % os.geteuid())
        if os.geteuid() == 0:
            os.makedirs(squatted, mode=0o700)
            os.chown(squatted, 65534, 65534)
        else:
            open(squatted, "w").close()
        env = {"TMPDIR": temp}
        program = start(s, env=env, unset=("XDG_RUNTIME_DIR",))
        wait_until(lambda: s._tray_icon_of(program), timeout=15, message="the tray icon")
        folder = os.path.join(s.home, ".cache", "clipvane")
        info = os.lstat(folder)
        self.assertTrue(stat.S_ISDIR(info.st_mode))
        self.assertEqual(stat.S_IMODE(info.st_mode), 0o700)
        self.assertEqual(info.st_uid, os.geteuid())
        self.assertTrue(os.path.exists(socket_path(s, folder)))
        self.assertNotIn(b"copies of their own", program.stderr())
        later = subprocess.run([s.binary, "--history"], env={
            k: v for k, v in dict(s.env, **env).items() if k != "XDG_RUNTIME_DIR"},
            capture_output=True, timeout=15)
        self.assertEqual(later.returncode, 0, later.stderr)
        self.assertEqual(s.window_pid(s.wait_window(name="^History$")), program.pid)


class NoTrayTest(SessionTestCase):
    """Without a tray host a small window says so, and how to go on."""

    session_options = {"start_program": False}
    shared_session = False

    def stop_tray(self):
        stop_process(self.session.tray)
        self.session.tray = None

    def test_notice_after_the_grace_period_and_the_hot_key_still_works(self):
        s = self.session
        self.stop_tray()
        program = start(s)
        started = time.monotonic()
        notice = s.wait_window(name=NOTICE_TITLE, timeout=10)
        self.assertGreaterEqual(time.monotonic() - started, 2.5, "the notice waits for a late tray")
        self.assertEqual(s.window_pid(notice), program.pid)
        self.assertTrue(program.running)
        s.key("Print")
        s.wait_editor()
        s.close_editors()
        # A plain later start brings the notice back once it was closed.
        s.run("xdotool", "windowfocus", str(notice))
        wait_until(lambda: s.focused_window() == notice, timeout=5, message="the notice's focus")
        s.key("Escape")
        s.wait_unmapped(notice)
        holds_for(lambda: not s.search(name=NOTICE_TITLE), duration=0.5, message="closed")
        self.assertEqual(run(s), (0, "", ""))
        s.wait_window(name=NOTICE_TITLE)
        self.assertEqual(program.stderr(), b"")

    def test_a_tray_that_comes_late_gets_the_icon_and_no_notice(self):
        s = self.session
        self.stop_tray()
        program = start(s)
        time.sleep(1)
        s._start_tray()
        wait_until(lambda: s._tray_icon_of(program), timeout=10, message="the tray icon")
        holds_for(lambda: not s.search(name=NOTICE_TITLE), duration=4.0, message="no notice")


if __name__ == "__main__":
    unittest.main()
