"""Clipvane natively on GNOME, on a headless GNOME Shell: it starts on Qt's
wayland platform with no X display anywhere and reads the screen through
the desktop portal (org.freedesktop.portal.Screenshot), whose GNOME
implementation takes a screenshot for a program only once the user has
allowed it.

- Allowed (the stored answer is yes): a later `--capture` opens the editor
  full screen with the focus; a region dragged out with the pointer, or
  the whole output by Ctrl+A, and Enter save exactly the portal's own
  picture of it, and the picture the portal wrote into the home folder is
  gone.
- Never asked: the program's permission window comes up at the start; a
  capture meanwhile brings it back instead of raising GNOME's question
  over the screen; "Allow screenshots" makes GNOME ask, Allow stores yes,
  and from then on a capture needs no question.
- Refused (the stored answer is no): a capture opens no editor and saves
  nothing, and says so in a warning box; the command it gives to have the
  answer forgotten works, after which the settings dialog's "Allow
  screenshots" makes GNOME ask again, and Deny is stored and said.

"Exactly" is checked byte for byte: the saved file must equal cjpeg's
encoding at quality 100 of the portal's picture of the region, taken just
before the capture as the program takes its own. GNOME's top bar holds a
clock; a case that takes the whole output checks that the clock did not
turn between the two pictures and tries again when it did."""

import re
import subprocess
import unittest

from gnome_harness import OUTPUT_H, OUTPUT_W, TOP_BAR_H, SessionTestCase, crop
from harness import holds_for, wait_until
from jpeg_reference import SamePictureAssertions
from shared_session import NativeProgramAssertions, ProgramCaseHelpers
from test_wayland_sway import dimmed, save_only_ini

PORTAL_READER = "capture: desktop portal Screenshot"
PERMISSION_TITLE = "Clipvane: allow screenshots"
WARNING_TITLE = "Clipvane: no capture"
ALLOWED = "screenshots: GNOME's answer: allowed"
REFUSED = "screenshots: GNOME's answer: not allowed"
# Where the pointer stands while pictures are taken: far from the regions
# selected below.
PARK = (OUTPUT_W - 120, OUTPUT_H - 80)
# A drag from the bottom right corner to the top left one, clear of the top
# bar; the region it selects is half-open, as the editor's is.
DRAG_FROM, DRAG_TO = (1300, 800), (600, 304)
REGION = (600, 304, 700, 496)  # x, y, width, height
# Where the pointer goes after the release: outside the region, clear of
# the toolbar under it.
REST = (150, 950)
BRIGHT_PROBE, DIMMED_PROBE = (950, 550), (300, 150)
EDITOR_PROBES = ((300, 150), (1500, 300), (400, 800))


class GnomeCase(SamePictureAssertions, NativeProgramAssertions, ProgramCaseHelpers,
                SessionTestCase):
    """One GNOME Shell with the program on it for the whole class; upload
    off and saving on, and a tray watcher, so that no notice window comes
    up."""

    session_options = {"ini": save_only_ini}

    def tearDown(self):
        self.close_windows()
        super().tearDown()

    def assert_editor(self):
        """The editor: a window of the first copy, full screen over the one
        output, holding the keyboard focus, and the only one of ours."""
        s = self.session
        editor = s.wait_window(pid=s.program.pid, fullscreen=True, focused=True, timeout=10)
        self.assertEqual(editor.rect, (0, 0, OUTPUT_W, OUTPUT_H))
        self.assertEqual(len(s.windows(pid=s.program.pid)), 1, "one window of ours")
        return editor

    def deliver(self, before):
        """Enter on the editor; the one picture it saved, as bytes."""
        self.session.key("Return")
        return self.saved_picture(before)

    def assert_no_portal_pictures_left(self):
        self.assertEqual(self.session.screenshots_in_home(), [],
                         "the portal's pictures in the home folder are deleted")

    def wait_permission_window(self, focused=True):
        s = self.session
        wanted = {"focused": True} if focused else {}
        return s.wait_window(pid=s.program.pid, title=PERMISSION_TITLE, timeout=10, **wanted)

    def gnome_question_open(self):
        """GNOME's question (a modal dialog of the shell's own) is up."""
        return self.session.eval("Main.modalCount") > 0


class AllowedTest(GnomeCase):
    session_options = dict(GnomeCase.session_options, permission="yes")

    def test_starts_natively_and_reads_the_screen_through_the_portal(self):
        s = self.session
        self.assert_runs_natively_in_the_tray(s.program, quiet_for=2.0)
        log = self.log()
        self.assertEqual(log.count(PORTAL_READER), 1, log)

    def test_drag_and_enter_save_the_region_as_the_portal_shows_it(self):
        s = self.session
        before = self.saved_files()
        s.pointer_to(*PARK)
        picture, _ = s.portal_screenshot()
        self.assert_no_portal_pictures_left()
        self.capture_by_command()
        self.assert_editor()
        # The shell lists the editor before it shows it: a press made
        # before that would reach no window.
        wait_until(lambda: all(s.shell_screenshot().pixel(*p) == dimmed(picture.pixel(*p))
                               for p in EDITOR_PROBES),
                   timeout=10, interval=0.1, message="the editor's dimmed picture")

        def shown():
            shot = s.shell_screenshot()
            return (shot.pixel(*BRIGHT_PROBE) == picture.pixel(*BRIGHT_PROBE)
                    and shot.pixel(*DIMMED_PROBE) == dimmed(picture.pixel(*DIMMED_PROBE)))

        s.pointer_drag(DRAG_FROM, DRAG_TO, rest=REST,
                       held=lambda: wait_until(shown, timeout=10, interval=0.1,
                                               message="the dragged region shown"))
        saved = self.deliver(before)
        self.assert_same_picture(saved, crop(picture, REGION).to_ppm())
        self.assert_no_portal_pictures_left()

    def test_select_all_and_enter_save_the_output_as_the_portal_shows_it(self):
        s = self.session
        s.pointer_to(*PARK)
        # The clock in the top bar may turn between the reference and the
        # capture: the reference taken after tells, and the case goes again.
        for attempt in range(3):
            before = self.saved_files()
            reference, _ = s.portal_screenshot()
            self.capture_by_command()
            self.assert_editor()
            s.key("ctrl+a")
            saved = self.deliver(before)
            after, _ = s.portal_screenshot()
            if crop(after, (0, 0, OUTPUT_W, TOP_BAR_H)).data == crop(reference, (0, 0, OUTPUT_W, TOP_BAR_H)).data:
                break
        self.assert_same_picture(saved, reference.to_ppm())
        self.assert_no_portal_pictures_left()


class FirstRunTest(GnomeCase):
    """Never asked: the program asks, once, when the user expects it."""

    session_options = dict(GnomeCase.session_options, permission=None)

    def test_the_permission_window_asks_gnome_and_then_captures_need_no_question(self):
        s = self.session
        window = self.wait_permission_window()
        self.assertFalse(self.gnome_question_open())
        self.assertIsNone(s.permission())

        with self.subTest("a capture before the answer brings the window, not GNOME's question"):
            s.key("Escape")
            s.wait_no_window(pid=s.program.pid)
            self.capture_by_command()
            window = self.wait_permission_window()
            holds_for(lambda: not self.gnome_question_open()
                      and not any(w.fullscreen for w in s.windows(pid=s.program.pid)),
                      duration=1.5, message="no question of GNOME's and no editor")
            self.assertIsNone(s.permission())

        with self.subTest("Allow screenshots makes GNOME ask; Allow is stored"):
            # The window's first button has the focus.
            s.key("Return")
            wait_until(self.gnome_question_open, timeout=10, message="GNOME's question")
            # GNOME's question starts on Deny.
            s.key("Tab", "Return")
            wait_until(lambda: s.permission() == "yes", timeout=10,
                       message="GNOME to store yes")
            # The request hands over its picture once the answer is kept.
            wait_until(lambda: ALLOWED in self.log(), timeout=10, message="the program told")
            wait_until(lambda: not self.gnome_question_open(), timeout=5,
                       message="GNOME's question to close")
            # The window stays to say so, and the request's picture is gone.
            self.wait_permission_window(focused=False)
            self.assert_no_portal_pictures_left()
            self.close_windows()

        with self.subTest("a capture now opens the editor"):
            before = self.saved_files()
            self.capture_by_command()
            self.assert_editor()
            s.key("ctrl+a")
            self.deliver(before)
            self.assertFalse(self.gnome_question_open())
            self.assert_no_portal_pictures_left()


class RefusedTest(GnomeCase):
    """The stored answer is no."""

    session_options = dict(GnomeCase.session_options, permission="no")

    def test_a_capture_warns_saves_nothing_and_the_advice_works(self):
        s = self.session
        program = s.program
        # Nobody is asked at the start: the user has answered.
        holds_for(lambda: not s.windows(pid=program.pid), duration=2.0,
                  message="no window at the start")
        before = self.saved_files()
        self.capture_by_command()
        box = s.wait_window(pid=program.pid, title=WARNING_TITLE, timeout=10)
        holds_for(lambda: not any(w.fullscreen for w in s.windows(pid=program.pid))
                  and not self.gnome_question_open(),
                  duration=1.5, message="no editor, no question of GNOME's")
        self.assertEqual(self.saved_files(), before)
        self.assert_no_portal_pictures_left()
        self.assertEqual(s.permission(), "no")
        s.focus_window(box)
        s.key("Return")
        s.wait_no_window(pid=program.pid)

        # The command the program gives, as its log says it, run by the
        # user, has GNOME forget the answer.
        found = re.search(r"to be asked again: (gdbus call [^\n]*)", self.log())
        self.assertIsNotNone(found, self.log())
        done = subprocess.run(["/bin/sh", "-c", found.group(1)], env=s.env, capture_output=True,
                              timeout=20, **s._user_kwargs())
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIsNone(s.permission())

        # Then the settings dialog's Allow screenshots (Alt+A) makes GNOME
        # ask; Deny is stored, and a box says what to do.
        code, out, err = s.run_program("--settings")
        self.assertEqual(code, 0, err)
        settings = s.wait_window(pid=program.pid, title="Settings", focused=True, timeout=10)
        s.key("alt+a")
        wait_until(self.gnome_question_open, timeout=10, message="GNOME's question")
        # GNOME's question starts on Deny.
        s.key("Return")
        wait_until(lambda: s.permission() == "no", timeout=10, message="GNOME to store no")
        wait_until(lambda: REFUSED in self.log(), timeout=10, message="the program told")
        s.wait_window(pid=program.pid, title=WARNING_TITLE, timeout=10)
        self.assertTrue(any(w.id == settings.id for w in s.windows(pid=program.pid)),
                        "the settings dialog stays open")
        self.assertEqual(self.saved_files(), before)
        self.assert_no_portal_pictures_left()

if __name__ == "__main__":
    unittest.main()
