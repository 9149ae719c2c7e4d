"""What the Wayland harnesses share: the program-handling half of a session,
whatever compositor it runs on, and a test case base with one session for
all the cases of a class."""

import os
import unittest

from harness import WaitTimeout, holds_for, wait_until


class ProgramSession:
    """The compositor-independent half of a session: its logs, the
    program's copies, its settings file. A session sets logs, home, tray,
    programs and _open_files, and gives start, stop, start_program,
    write_file, tray_item_of and _instance_socket."""

    def __enter__(self):
        self.start()
        return self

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

    def wait_ready(self, program, timeout=15):
        def ready():
            if not program.running:
                raise WaitTimeout("program ended (exit code %s) before it was ready; stderr: %r"
                                  % (program.returncode, program.stderr()[-2000:]))
            return self._instance_socket() and (not self.tray or self.tray_item_of(program))
        wait_until(ready, timeout=timeout, interval=0.05,
                   message="program %d to listen%s" % (self.programs.index(program),
                                                        " and show its tray icon" if self.tray else ""))

    @property
    def program(self):
        return self.programs[0] if self.programs else None

    def restart_program(self):
        for program in self.programs:
            program.stop()
        self.programs = []
        return self.start_program()

    @property
    def ini_path(self):
        return os.path.join(self.home, "clipvane.ini")

    def write_ini(self, content):
        self.write_file(self.ini_path, content)

    def read_ini(self):
        try:
            with open(self.ini_path, "rb") as f:
                return f.read()
        except (FileNotFoundError, TypeError):
            return None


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
