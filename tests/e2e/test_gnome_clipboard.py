"""Clipvane on a headless GNOME Shell with two monitors side by side: the
clipboard after the editor has closed, and a capture that shows an editor
on every monitor.

- The clipboard: GNOME has no data-control protocol and takes the
  selection only from the client whose window has the keyboard focus. The
  upload (to the local HTTPS server) ends after the editor has closed, so
  the link waits for the result pop-up, shown for it, to have the focus;
  then `wl-paste`, another client, prints it. The picture, with that
  setting, goes on the clipboard while the editor still has the focus and
  is still pasted, pixel for pixel, once the editor has gone.
- Two monitors: nothing tells the program which monitor is the user's, so
  a capture opens a full-screen editor on each, one of them with the focus;
  Ctrl+A or a drag on the second keeps that one and closes the other, and
  Enter saves exactly the portal's picture of that monitor (or the region
  dragged out on it), held byte for byte to cjpeg's encoding at quality
  100. The portal is asked once for both monitors: the session bus is
  watched (dbus-monitor, as the test user) while the capture starts.

One GNOME Shell serves every case here."""

import os
import shutil
import subprocess
import time
import unittest

from gnome_harness import OUTPUT_H, OUTPUT_W, TOP_BAR_H, SessionTestCase, crop, png_to_image
from harness import WaitTimeout, stop_process, wait_until
from jpeg_reference import SamePictureAssertions
from local_upload import LocalUploadCase
from shared_session import NativeProgramAssertions, ProgramCaseHelpers
from test_delivery import CLIENT_ID, LINK
from test_wayland_sway import dimmed

OUTPUTS = ("Meta-0", "Meta-1")
LINK_ONLY = "use_clipboard=1\r\nlink_to_clipboard=1\r\nimage_to_clipboard=0\r\nautohide=1\r\n"
PICTURE_ONLY = "use_clipboard=1\r\nlink_to_clipboard=0\r\nimage_to_clipboard=1\r\nautohide=1\r\n"
# What the program logs when the link never reached the clipboard.
NOT_COPIED = "the link was not put on the clipboard"
# A region of the second monitor, in its own pixels, clear of the top bar;
# dragged from its bottom right corner to its top left one.
REGION = (600, 304, 700, 496)
PARK = (OUTPUT_W - 120, OUTPUT_H - 80)


class BusWatch:
    """dbus-monitor on the session's bus, as the test user (the bus lets its
    own user eavesdrop), for calls to the portal's Screenshot method."""

    MATCH = "type='method_call',interface='org.freedesktop.portal.Screenshot',member='Screenshot'"

    def __init__(self, session):
        self.path = os.path.join(session.logs, "dbus-monitor-%d.log" % time.monotonic_ns())
        self.out = open(self.path, "wb")
        self.proc = subprocess.Popen([shutil.which("dbus-monitor"), "--address", session.bus_address,
                                      self.MATCH], env=session.env, stdin=subprocess.DEVNULL,
                                     stdout=self.out, stderr=subprocess.STDOUT,
                                     **session._user_kwargs())
        # dbus-monitor says it has become a monitor with a signal of the
        # bus's own, the first thing it prints.
        wait_until(lambda: os.path.getsize(self.path) > 0, timeout=10,
                   message="dbus-monitor to start watching")

    def calls(self):
        self.out.flush()
        with open(self.path, "rb") as f:
            return sum(1 for line in f if b"member=Screenshot" in line and b"method call" in line)

    def stop(self):
        stop_process(self.proc)
        self.out.close()


class GnomeTwoMonitorsCase(LocalUploadCase, SamePictureAssertions, NativeProgramAssertions,
                           ProgramCaseHelpers, SessionTestCase):
    """One GNOME Shell with two monitors and the program on it, uploading to
    the local HTTPS server and saving."""

    result = LINK_ONLY
    session_options = {"outputs": len(OUTPUTS)}

    @classmethod
    def upload_ini(cls, session, result=None):
        folder = session.make_folder(os.path.join(session.home, "saved"))
        return ("[Pictures]\r\nupload=1\r\nsave=1\r\nimages_dir=%s\r\nclient_id=%s\r\n"
                "api_url=https://127.0.0.1:%d/3/image\r\nca_file=%s\r\n[Result]\r\n%s"
                % (folder, CLIENT_ID, cls.server.port, cls.server.cert, result or cls.result))

    def setUp(self):
        super().setUp()
        self.clipboard_owner = None
        self.addCleanup(self.close_windows)
        self.addCleanup(self.stop_clipboard_owner)

    # --- the program's windows ----------------------------------------------

    def close_windows(self):
        """Lets the result pop-up hide by itself (autohide), then Escape on
        every window of the program left; a program that keeps one open is
        stopped, and the next case starts a fresh one."""
        s = self.session
        if s.program is None or not s.program.running:
            return
        try:
            s.wait_no_window(pid=s.program.pid, timeout=6)
            return
        except AssertionError:
            pass
        super().close_windows()

    def editors(self):
        """Waits for a full-screen editor over each monitor, one of them with
        the keyboard focus, and no other window of ours; returns them by
        monitor."""
        s = self.session
        found = {}
        for output in OUTPUTS:
            # The shell lists a window before it has placed it.
            found[output] = s.wait_window(pid=s.program.pid, output=output, fullscreen=True,
                                          rect=s.output_rect(output), timeout=10)
        wait_until(lambda: len(s.windows(pid=s.program.pid)) == len(OUTPUTS)
                   and sum(w.focused for w in s.windows(pid=s.program.pid)) == 1, timeout=5,
                   message="two editors, one with the focus: %r" % s.windows(pid=s.program.pid))
        return {w.output: w for w in s.windows(pid=s.program.pid)}

    def assert_kept_alone(self, output):
        s = self.session
        wait_until(lambda: [(w.output, w.focused) for w in s.windows(pid=s.program.pid)] == [(output, True)],
                   timeout=5, message="the editor on %s alone, with the focus (windows: %r)"
                                      % (output, s.windows(pid=s.program.pid)))

    def wait_shown(self, picture, probes):
        """Waits until the editors show their dimmed picture (the shell lists
        a window before it shows it; a press before that reaches none)."""
        s = self.session
        wait_until(lambda: all(s.shell_screenshot().pixel(*p) == dimmed(picture.pixel(*p)) for p in probes),
                   timeout=10, interval=0.1, message="the editors' dimmed picture")

    def deliver(self, before):
        """Enter in the editor kept; the one picture it saved, as bytes."""
        self.session.key("Return")
        return self.saved_picture(before, popup_may_stay=True)

    # --- the clipboard, as another client sees it ---------------------------

    def paste(self, *args):
        s = self.session
        done = subprocess.run(["wl-paste", "--no-newline"] + list(args), env=s.env, cwd=s.home,
                              capture_output=True, timeout=15, **s._user_kwargs())
        return done.stdout if done.returncode == 0 else None

    def set_clipboard(self, text):
        """Another client owns the clipboard with text until the case ends
        (wl-copy in the foreground, stopped by its pid)."""
        s = self.session
        # wl-copy needs the focus for a moment to set it, which GNOME can
        # give late on a loaded machine: it is asked again.
        for attempt in range(3):
            self.stop_clipboard_owner()
            self.clipboard_owner = subprocess.Popen(["wl-copy", "--foreground", text], env=s.env, cwd=s.home,
                                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                                    stderr=subprocess.DEVNULL, **s._user_kwargs())
            try:
                wait_until(lambda: self.paste() == text.encode(), timeout=10,
                           message="another client's text on the clipboard")
                return
            except WaitTimeout:
                if attempt == 2:
                    raise

    def stop_clipboard_owner(self):
        if self.clipboard_owner is not None:
            stop_process(self.clipboard_owner)
            self.clipboard_owner = None


class GnomeClipboardAndMonitorsTest(GnomeTwoMonitorsCase):
    """The clipboard after the editor, and the editors on both monitors."""

    def upload_whole_monitor(self):
        """A capture, Ctrl+A in the editor with the focus and Enter; returns
        once the upload has reached the server (the editor closed before)
        and the monitor taken."""
        s = self.session
        requests = len(self.server.requests())
        before = self.saved_files()
        self.capture_by_command()
        kept = next(w for w in self.editors().values() if w.focused)
        s.key("ctrl+a")
        self.assert_kept_alone(kept.output)
        self.deliver(before)
        wait_until(lambda: len(self.server.requests()) > requests, timeout=15, message="the upload")
        return kept.output

    def test_the_link_reaches_another_programs_paste(self):
        s = self.session
        self.set_clipboard("before")
        self.upload_whole_monitor()
        wait_until(lambda: self.paste() == LINK.encode(), timeout=30,
                   message="the link in another program's paste (it read %r)" % self.paste())
        self.assertNotIn(NOT_COPIED, self.log())
        # Still there once the pop-up has hidden itself.
        s.wait_no_window(pid=s.program.pid, timeout=10)
        self.assertEqual(self.paste(), LINK.encode())

    def test_the_picture_reaches_another_programs_paste(self):
        s = self.session
        s.write_ini(self.upload_ini(s, PICTURE_ONLY))
        s.restart_program()
        try:
            s.pointer_to(*PARK)
            reference, _ = s.portal_screenshot()
            self.set_clipboard("before")
            output = self.upload_whole_monitor()
            png = subprocess.run(["wl-paste", "--no-newline", "--type", "image/png"], env=s.env,
                                 cwd=s.home, capture_output=True, timeout=15, **s._user_kwargs())
            self.assertEqual(png.returncode, 0, png.stderr)
            path = os.path.join(s.tmp, "pasted.png")
            with open(path, "wb") as f:
                f.write(png.stdout)
            pasted = png_to_image(path)
            x, y, w, h = s.output_rect(output)
            self.assertEqual((pasted.width, pasted.height), (w, h))
            # Below the top bar, whose clock may have turned meanwhile.
            below = (0, TOP_BAR_H, w, h - TOP_BAR_H)
            self.assertEqual(crop(pasted, below).data,
                             crop(crop(reference, (x, y, w, h)), below).data,
                             "the pasted picture is the monitor's, pixel for pixel")
        finally:
            s.write_ini(self.upload_ini(s))
            s.restart_program()

    def test_select_all_on_the_second_monitor_keeps_it_with_one_portal_request(self):
        s = self.session
        second = s.output_rect(OUTPUTS[1])
        s.pointer_to(*PARK)
        # The clock in the top bar may turn between the reference and the
        # capture: the reference taken after tells, and the case goes again.
        for _ in range(3):
            before = self.saved_files()
            reference, _ = s.portal_screenshot()
            watch = BusWatch(s)
            try:
                self.capture_by_command()
                editors = self.editors()
                requests = watch.calls()
            finally:
                watch.stop()
            self.assertEqual(requests, 1, "one portal request serves both monitors")
            if not editors[OUTPUTS[1]].focused:
                s.focus_window(editors[OUTPUTS[1]])
            s.key("ctrl+a")
            self.assert_kept_alone(OUTPUTS[1])
            saved = self.deliver(before)
            after, _ = s.portal_screenshot()
            bar = (second[0], 0, second[2], TOP_BAR_H)
            if crop(after, bar).data == crop(reference, bar).data:
                break
        self.assert_same_picture(saved, crop(reference, second).to_ppm())
        self.assertEqual(s.screenshots_in_home(), [], "the portal's pictures are deleted")

    def test_a_drag_on_the_second_monitor_keeps_it_and_saves_the_region(self):
        s = self.session
        left = s.output_rect(OUTPUTS[1])[0]
        x, y, w, h = REGION
        region = (left + x, y, w, h)
        start, end = (left + x + w, y + h), (left + x, y)
        before = self.saved_files()
        s.pointer_to(*PARK)
        reference, _ = s.portal_screenshot()
        self.capture_by_command()
        self.editors()
        self.wait_shown(reference, ((300, 150), (left + 300, 150), (left + 1500, 900)))
        # Whichever editor GNOME gave the focus, the press on the second
        # monitor is where the user starts.
        inside = (left + x + w // 2, y + h // 2)
        outside = (left + 300, 150)

        def shown():
            shot = s.shell_screenshot()
            return (shot.pixel(*inside) == reference.pixel(*inside)
                    and shot.pixel(*outside) == dimmed(reference.pixel(*outside)))

        s.pointer_drag(start, end, rest=(left + 150, 950),
                       held=lambda: wait_until(shown, timeout=10, interval=0.1,
                                               message="the dragged region shown"))
        self.assert_kept_alone(OUTPUTS[1])
        saved = self.deliver(before)
        self.assert_same_picture(saved, crop(reference, region).to_ppm())


if __name__ == "__main__":
    unittest.main()
