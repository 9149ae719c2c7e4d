"""Clipvane natively on KDE Plasma's compositor, on a headless KWin: it
starts on Qt's wayland platform with no X display anywhere, reads the
screen through KWin's ScreenShot2 interface (which KWin grants it through
its desktop entry), a later `--capture` opens the editor full screen on the
output asked for, and Ctrl+A then Enter saves exactly that output's pixels.
A binary KWin does not grant the interface to says so once and reads the
screen another way. The capture key goes through the desktop portal's
global shortcuts: the installed xdg-desktop-portal with its KDE part, which
hand the key to KWin's own kglobalaccel, as on a Plasma desktop; a portal
without them, or one that never answers, leaves the advice on binding a
key and holds nothing up.

"Exactly" is checked byte for byte, as on sway: the program's JPEG encoder
makes the same bytes as libjpeg-turbo's cjpeg at quality 100, so the saved
file must equal cjpeg's encoding of KWin's own picture of the output, taken
through the same ScreenShot2 call just before the capture. KWin renders its
outputs with llvmpipe, the same way for both pictures of an unchanged
screen, so nothing calls for a tolerance."""

import os
import unittest

from harness import holds_for, wait_until
from kwin_harness import SessionTestCase
from jpeg_reference import SamePictureAssertions
from shared_session import NativeProgramAssertions, ProgramCaseHelpers
from test_wayland_sway import save_only_ini

# What the program's log says about the reader it picked.
KWIN_READER = "capture: KWin ScreenShot2"
REFUSED = "KWin refuses its screenshots to this program"
PORTAL_READER = "capture: desktop portal Screenshot"
QT_READER = "capture: Qt's screen copy"
# What the log says about the capture key: the desktop's portal holds it,
# or nothing serves it.
REGISTERED = "hot key: registered with the desktop through its GlobalShortcuts portal"
NO_HOTKEY = "this session gives programs no global hot key"
# Qt's key codes of Ctrl+Shift+S and Ctrl+Alt+P, as kglobalaccel keeps keys.
CTRL_SHIFT_S = 0x04000000 | 0x02000000 | ord("S")
CTRL_ALT_P = 0x04000000 | 0x08000000 | ord("P")


def ctrl_shift_s_ini(session):
    """Saving only, with the capture key Ctrl+Shift+S (MOD 2 Ctrl + 4 Shift,
    virtual key 83) instead of Print Screen."""
    return save_only_ini(session) + "[Hook]\r\nPRNTSCR=0\r\nMOD=6\r\nkey=83\r\n"


class NativeKWinCase(SamePictureAssertions, NativeProgramAssertions, ProgramCaseHelpers,
                     SessionTestCase):
    """One KWin with the program on it for the whole class; upload off and
    saving on, and a tray watcher, so that no notice window comes up."""

    session_options = {"ini": save_only_ini}

    def tearDown(self):
        # An editor left open by a failing case would take the next case's keys.
        self.close_windows()
        super().tearDown()

    def assert_editor_over(self, output):
        """The editor: a window of the first copy, full screen over exactly
        output, holding the keyboard focus. Returns it."""
        s = self.session
        editor = s.wait_window(pid=s.program.pid, output=output, fullscreen=True, focused=True)
        self.assertEqual(editor.rect, s.output_rect(output))
        self.assertEqual(len(s.windows(pid=s.program.pid)), 1, "one window of ours")
        return editor

    def capture_and_save(self, output, *options, key=None):
        """Captures output by a later start with options (or by pressing
        key), selects it all with Ctrl+A and delivers it with Enter; returns
        KWin's picture of the output taken before, and the saved file's
        bytes."""
        s = self.session
        before = self.saved_files()
        reference = s.grab_ppm(output)
        if key:
            s.key(key)
        else:
            self.capture_by_command(*options)
        self.assert_editor_over(output)
        s.key("ctrl+a", "Return")
        return reference, self.saved_picture(before)

    def assert_each_output_saved_by_its_monitor_option(self):
        # The second output first: an editor or a reader stuck on the first
        # one fails at once.
        for index, output in ((1, "Virtual-1"), (0, "Virtual-0")):
            with self.subTest(monitor=index):
                reference, saved = self.capture_and_save(output, "--monitor", str(index))
                self.assert_same_picture(saved, reference)


class OneOutputTest(NativeKWinCase):

    def test_starts_natively_and_reads_the_screen_through_kwin(self):
        self.assert_runs_natively_in_the_tray(self.session.program, quiet_for=1.0)
        log = self.log()
        # The reader is made more than once a run, and named once.
        self.assertEqual(log.count(KWIN_READER), 1, log)
        self.assertNotIn(REFUSED, log)

    def test_capture_opens_the_editor_full_screen_with_the_focus(self):
        s = self.session
        code, out, err = s.run_program("--capture")
        self.assertEqual(code, 0, err)
        self.assert_editor_over("Virtual-0")
        s.key("Escape")
        s.wait_no_window(pid=s.program.pid)

    def test_select_all_and_enter_save_the_output_as_it_was(self):
        reference, saved = self.capture_and_save("Virtual-0")
        self.assert_same_picture(saved, reference)
        # Nothing was said against the reader along the way.
        self.assertNotIn("KWin ScreenShot2, output", self.log())

    def test_a_portal_without_global_shortcuts_leaves_the_advice(self):
        # The stand-in portal offers no GlobalShortcuts: the log says once
        # why the settings' key does nothing and how to bind one, and the
        # program asked for no session.
        s = self.session
        wait_until(lambda: NO_HOTKEY in self.log(), timeout=15, message="the no-hot-key advice")
        log = self.log()
        self.assertEqual(log.count(NO_HOTKEY), 1, log)
        self.assertIn("offers no GlobalShortcuts", log)
        self.assertIn("Add Command, with the command  clipvane --capture", log)
        self.assertNotIn(REGISTERED, log)
        self.assertNotIn("CreateSession", s.portal.shortcut_calls)
        s.key("Print")
        holds_for(lambda: not s.windows(pid=s.program.pid), duration=1.0,
                  message="no window after Print")


class TwoOutputsTest(NativeKWinCase):
    session_options = dict(NativeKWinCase.session_options, outputs=2)

    def test_outputs_differ(self):
        # Otherwise the case below could not tell one output from the other.
        s = self.session
        self.assertNotEqual(s.grab_ppm("Virtual-0"), s.grab_ppm("Virtual-1"))

    def test_monitor_option_saves_that_outputs_picture(self):
        self.assert_each_output_saved_by_its_monitor_option()

    def test_without_a_monitor_the_active_output_is_captured(self):
        # A Wayland client has no pointer position: KWin says which output
        # is active (the one under the pointer), second output first.
        s = self.session
        for output in ("Virtual-1", "Virtual-0"):
            with self.subTest(active=output):
                x, y, width, height = s.output_rect(output)
                s.pointer_to(x + width // 2, y + height // 2)
                wait_until(lambda: s.active_output() == output, timeout=5,
                           message="KWin's active output to be %s" % output)
                try:
                    reference, saved = self.capture_and_save(output)
                    self.assert_same_picture(saved, reference)
                finally:
                    self.close_windows()


class WithoutTheGrantTest(NativeKWinCase):
    """The program's desktop entry without the grant: KWin refuses it
    ScreenShot2, as it does a binary at a path no entry names, and the
    desktop portal reads the screen instead."""

    session_options = dict(NativeKWinCase.session_options, grant=False, portal=True)

    def test_says_once_that_kwin_refuses_and_reads_through_the_portal(self):
        s = self.session
        requests = len(s.portal.requests)
        # Twice: the refusal and the reader are said once a run, not once a
        # capture.
        for _ in range(2):
            code, out, err = s.run_program("--capture")
            self.assertEqual(code, 0, err)
            self.assert_editor_over("Virtual-0")
            s.key("Escape")
            s.wait_no_window(pid=s.program.pid)
        log = self.log()
        self.assertEqual(log.count(REFUSED), 1, log)
        self.assertNotIn(KWIN_READER, log)
        self.assertEqual(log.count(PORTAL_READER), 1, log)
        self.assertEqual(len(s.portal.requests) - requests, 2, "one portal request a capture")

    def test_the_portal_reads_the_output_as_it_was_and_its_file_goes(self):
        s = self.session
        reference, saved = self.capture_and_save("Virtual-0")
        self.assert_same_picture(saved, reference)
        self.assertTrue(s.portal.files)
        left = [f for f in s.portal.files if os.path.exists(f)]
        self.assertEqual(left, [], "the portal's pictures in the user's folder are deleted")


class WithoutTheGrantTwoOutputsTest(NativeKWinCase):
    """The portal's picture is of the whole desktop: each output is cut out
    of it at its place."""

    session_options = dict(WithoutTheGrantTest.session_options, outputs=2)

    def test_monitor_option_cuts_that_output_out_of_the_desktop(self):
        self.assert_each_output_saved_by_its_monitor_option()


class NeitherGrantNorPortalTest(NativeKWinCase):
    """Refused by KWin, and a portal without a Screenshot interface: Qt's
    copy is what is left, and the log says so once."""

    session_options = dict(NativeKWinCase.session_options, grant=False, portal=False)

    def test_says_once_that_qts_copy_is_left(self):
        s = self.session
        code, out, err = s.run_program("--capture")
        self.assertEqual(code, 0, err)
        self.assert_editor_over("Virtual-0")
        s.key("Escape")
        s.wait_no_window(pid=s.program.pid)
        log = self.log()
        self.assertEqual(log.count(REFUSED), 1, log)
        self.assertEqual(log.count(QT_READER), 1, log)
        self.assertNotIn(PORTAL_READER, log)


class DesktopShortcutTest(NativeKWinCase):
    """The capture key through Plasma's own stack: the program registers it
    with the desktop portal, the portal's KDE part hands it to KWin's
    kglobalaccel, and a press of it in KWin comes back as the portal's
    Activated signal."""

    session_options = dict(NativeKWinCase.session_options, portal="desktop", ini=ctrl_shift_s_ini)

    def wait_registered(self):
        wait_until(lambda: REGISTERED in self.log(), timeout=20,
                   message="the capture key registered with the desktop; log: %r" % self.log())

    def test_registers_the_settings_key_with_the_desktop_once(self):
        self.wait_registered()
        log = self.log()
        self.assertEqual(log.count(REGISTERED), 1, log)
        self.assertIn(REGISTERED + ", on Ctrl+Shift+S", log)
        self.assertNotIn(NO_HOTKEY, log)
        # As System Settings lists it: under the program's name, with its
        # description, on the settings' key.
        self.assertEqual(self.session.desktop_shortcuts("clipvane"),
                         {"capture": ("Capture the screen", [CTRL_SHIFT_S])})

    def test_the_key_captures_the_output_as_it_was_each_time(self):
        self.wait_registered()
        for attempt in range(2):
            with self.subTest(press=attempt + 1):
                reference, saved = self.capture_and_save("Virtual-0", key="ctrl+shift+s")
                self.assert_same_picture(saved, reference)

    def test_other_keys_capture_nothing(self):
        # Print is the default key: the one registered is the settings'.
        s = self.session
        self.wait_registered()
        s.key("Print")
        s.key("ctrl+s")
        holds_for(lambda: not s.windows(pid=s.program.pid), duration=1.0,
                  message="no window after other keys")


class DesktopRebindTest(NativeKWinCase):
    """Once registered, the key is the desktop's: the user puts it on
    another key there, and the program follows, in this run and the next,
    whatever its settings ask for."""

    session_options = DesktopShortcutTest.session_options

    def test_the_users_binding_captures_and_outlives_a_restart(self):
        s = self.session
        wait_until(lambda: REGISTERED + ", on Ctrl+Shift+S" in self.log(), timeout=20,
                   message="the capture key registered on Ctrl+Shift+S")
        s.rebind_desktop_shortcut("clipvane", "capture", "Capture the screen", [CTRL_ALT_P])
        wait_until(lambda: "the desktop now holds it on Ctrl+Alt+P" in self.log(), timeout=10,
                   message="the log to name the desktop's new key")
        reference, saved = self.capture_and_save("Virtual-0", key="ctrl+alt+p")
        self.assert_same_picture(saved, reference)
        # The settings still ask for Ctrl+Shift+S; the desktop keeps its own.
        s.restart_program()
        wait_until(lambda: REGISTERED in self.log(), timeout=20,
                   message="the capture key registered again after the restart")
        self.assertIn(REGISTERED + ", on Ctrl+Alt+P", self.log())
        self.assertEqual(s.desktop_shortcuts("clipvane"),
                         {"capture": ("Capture the screen", [CTRL_ALT_P])})
        reference, saved = self.capture_and_save("Virtual-0", key="ctrl+alt+p")
        self.assert_same_picture(saved, reference)


class SilentPortalTest(NativeKWinCase):
    """A portal that never answers about global shortcuts (one stuck
    behind a desktop part that does not start) holds nothing up: the
    program is in the tray and captures at once, and once the time limit
    has passed the log says why the key does nothing and how to bind one."""

    session_options = dict(NativeKWinCase.session_options, portal="silent")

    def test_captures_while_the_portal_is_silent_then_gives_the_advice(self):
        s = self.session
        self.assertNotIn(NO_HOTKEY, self.log())
        code, out, err = s.run_program("--capture")
        self.assertEqual(code, 0, err)
        self.assert_editor_over("Virtual-0")
        s.key("Escape")
        s.wait_no_window(pid=s.program.pid)
        self.assertIn("Get", s.portal.shortcut_calls)
        wait_until(lambda: NO_HOTKEY in self.log(), timeout=25,
                   message="the no-hot-key advice after the portal's time limit")
        log = self.log()
        self.assertEqual(log.count(NO_HOTKEY), 1, log)
        self.assertIn("the desktop portal did not answer within", log)
        self.assertIn("clipvane --capture", log)
        self.assertTrue(s.program.running)


if __name__ == "__main__":
    unittest.main()
