"""Clipvane on a Wayland desktop that names no active output: a headless
sway with two outputs, the program started without SWAYSOCK, so that
neither sway's IPC nor anything else tells it which output is the user's
(as on another wlroots compositor, or GNOME through the portal).

A capture with no monitor named then shows the frozen picture of every
output, each in a full-screen editor of its own; the output where the user
starts (a press, or Ctrl+A there) keeps its editor and the other closes at
once; Enter saves exactly that output's pixels, or the region dragged out on
it; Escape in either closes both. `--monitor N` still opens one editor.

Saved pictures are held to cjpeg's encoding of grim's picture of the output
taken just before the capture, byte for byte, as in test_wayland_sway; the
pointer is parked away from every region selected, since the headless
output draws it into every picture."""

import unittest

from harness import holds_for, wait_until
from test_wayland_sway import PARK_FROM_CORNER, REGION, NativeSwayCase, crop_ppm
from wayland_harness import Session

OUTPUTS = ("HEADLESS-1", "HEADLESS-2")


class NoActiveOutputSession(Session):
    """A sway session whose program and tools are not told sway's IPC
    socket; the harness itself still speaks to sway through it."""

    def _start_sway(self):
        super()._start_sway()
        for name in ("SWAYSOCK", "I3SOCK"):
            self.env.pop(name, None)


class EveryOutputTest(NativeSwayCase):
    session_class = NoActiveOutputSession
    session_options = dict(NativeSwayCase.session_options, outputs=2)

    def setUp(self):
        super().setUp()
        self.session.command("focus output HEADLESS-1")

    def close_windows(self):
        """Escape in one of the program's editors, given the keyboard focus
        first where none has it; a program that keeps any open is stopped,
        and the next case starts a fresh one."""
        s = self.session
        if s.program is None or not s.program.running:
            return
        windows = s.windows(pid=s.program.pid)
        if windows:
            if not any(w.focused for w in windows):
                s.focus_window(windows[0])
            s.key("Escape")
        try:
            s.wait_no_window(pid=s.program.pid, timeout=3)
        except AssertionError:
            s.program.stop()

    def editors_on_every_output(self):
        """Waits until the program shows one full-screen editor over each
        output, and no other window; returns them by output."""
        s = self.session
        editors = {}
        for output in OUTPUTS:
            editors[output] = s.wait_window(pid=s.program.pid, output=output, fullscreen=True)
            self.assertEqual(editors[output].rect, s.output_rect(output))
            self.assertEqual(editors[output].shell, "xdg_shell")
        wait_until(lambda: len(s.windows(pid=s.program.pid)) == len(OUTPUTS), timeout=5,
                   message="the program's windows to be its %d editors: %r"
                           % (len(OUTPUTS), s.windows(pid=s.program.pid)))
        return editors

    def assert_kept_alone(self, output):
        """The editor over output is the program's only window, and has the
        keyboard focus."""
        s = self.session
        wait_until(lambda: [w.output for w in s.windows(pid=s.program.pid)] == [output], timeout=5,
                   message="the editor on %s alone (windows: %r)"
                           % (output, s.windows(pid=s.program.pid)))
        self.assert_editor_over(output)

    def park_and_grab(self, output):
        """Parks the pointer in output's far corner and returns grim's
        picture of the output as it is about to be captured."""
        s = self.session
        width, height = s.output_rect(output)[2:]
        s.pointer_move(width - PARK_FROM_CORNER[0], height - PARK_FROM_CORNER[1], output=output)
        return s.grab_ppm(output)

    def deliver_and_read(self, before):
        """Enter in the focused editor; the one picture it saved."""
        self.session.key("Return")
        return self.saved_picture(before)

    def test_nothing_tells_the_program_the_active_output(self):
        # Otherwise the cases below would test sway's focused output.
        s = self.session
        with open("/proc/%d/environ" % s.program.pid, "rb") as f:
            names = {e.split(b"=", 1)[0] for e in f.read().split(b"\0") if e}
        self.assertNotIn(b"SWAYSOCK", names)
        self.assertNotIn(b"I3SOCK", names)
        self.assertIn(b"WAYLAND_DISPLAY", names)

    def test_a_drag_on_the_second_output_keeps_it_and_enter_saves_its_region(self):
        s = self.session
        before = self.saved_files()
        reference = self.park_and_grab("HEADLESS-2")
        self.request_capture("command")
        self.editors_on_every_output()
        # The keys go to one of them before any click.
        wait_until(lambda: any(w.focused for w in s.windows(pid=s.program.pid)), timeout=5,
                   message="one of the editors to have the keyboard focus")
        self.select_by_drag("HEADLESS-2", reference)
        self.assert_kept_alone("HEADLESS-2")
        saved = self.deliver_and_read(before)
        self.assert_same_picture(saved, crop_ppm(reference, REGION))

    def test_select_all_on_either_output_keeps_it_and_enter_saves_that_output(self):
        s = self.session
        for output in ("HEADLESS-2", "HEADLESS-1"):
            with self.subTest(output=output):
                before = self.saved_files()
                reference = self.park_and_grab(output)
                self.request_capture("command")
                editor = self.editors_on_every_output()[output]
                if not editor.focused:
                    s.focus_window(editor)
                s.key("ctrl+a")
                self.assert_kept_alone(output)
                self.assert_same_picture(self.deliver_and_read(before), reference)

    def test_escape_in_either_editor_closes_both(self):
        s = self.session
        before = self.saved_files()
        for output in OUTPUTS:
            with self.subTest(output=output):
                try:
                    self.request_capture("command")
                    first = {w.id for w in self.editors_on_every_output().values()}
                    # A capture asked for while the two are open replaces
                    # them (the program's first editor opens afresh, a new
                    # one takes the other output): two editors still.
                    self.request_capture("command")
                    wait_until(lambda: {w.id for w in s.windows(pid=s.program.pid)} - first, timeout=5,
                               message="a new editor for the new capture")
                    editor = self.editors_on_every_output()[output]
                    holds_for(lambda: len(s.windows(pid=s.program.pid)) == len(OUTPUTS), duration=0.5,
                              message="two editors, one on each output")
                    if not editor.focused:
                        s.focus_window(editor)
                    s.key("Escape")
                    s.wait_no_window(pid=s.program.pid, timeout=5)
                finally:
                    self.close_windows()
        self.assertTrue(s.program.running)
        self.assertEqual(self.saved_files(), before, "a cancelled capture saves nothing")

    def test_monitor_option_still_opens_one_editor(self):
        s = self.session
        for index, output in enumerate(OUTPUTS):
            with self.subTest(monitor=index):
                try:
                    self.request_capture("command", "--monitor", str(index))
                    s.wait_window(pid=s.program.pid, output=output, fullscreen=True)
                    holds_for(lambda: [w.output for w in s.windows(pid=s.program.pid)] == [output],
                              duration=1.0, message="one editor, on %s" % output)
                finally:
                    self.close_windows()


if __name__ == "__main__":
    unittest.main()
