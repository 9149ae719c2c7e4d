"""The test case base the Wayland harnesses share: one session for all the
cases of a class."""

import unittest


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
