"""Clipvane natively on Wayland, on a headless sway: it starts on Qt's
wayland platform with no X display anywhere, a later `--capture` (typed, or
run by sway's Print key binding) hands over to it and opens the editor full
screen on the output with the keyboard focus, and Ctrl+A then Enter saves
exactly that output's pixels; so does a region selected by a pointer drag,
on either output, and an annotation drawn there changes the saved picture
where it was drawn and nowhere else.

"Exactly" is checked byte for byte: the program's JPEG encoder makes the
same bytes as libjpeg-turbo's cjpeg at quality 100 (a unit test holds it to
that), so the saved file must equal cjpeg's encoding of grim's picture of
the output (or of the region), taken just before the capture. A capture of
the wrong output, shifted, scaled, converted or cropped by a single pixel
fails.

The pointer is the tests' own virtual pointer client. The headless output
has no cursor plane, so sway draws the cursor into the output's picture,
and into grim's and the program's alike: the pointer is parked far from
every region selected before the reference picture is taken, and stays
there until the capture."""

import os
import subprocess
import unittest

from harness import Image, wait_until
from jpeg_reference import SamePictureAssertions, cjpeg, decode_jpeg
from local_upload import LocalUploadCase
from shared_session import NativeProgramAssertions, ProgramCaseHelpers
from test_delivery import CLIENT_ID, LINK
from wayland_harness import SessionTestCase

# Points of an output (from its top left corner; every output is 1920x1080
# unless a case scales it). Where the pointer stands while the reference
# picture and the capture are taken, from the output's bottom right corner:
# far from the regions below, so that its cursor is in none of them.
PARK_FROM_CORNER = (120, 80)
# A drag from the bottom right corner to the top left one, so that swapped
# corners show; the region it selects is half-open, as the editor's is.
DRAG_FROM, DRAG_TO = (1300, 800), (600, 304)
REGION = (600, 304, 700, 496)  # x, y, width, height
# Where the pointer goes after a release: outside the region, clear of the
# toolbar under it and of the size labels beside it.
REST = (150, 950)
# While the button is held the editor shows the region bright over the
# dimmed picture: one point well inside it, one well outside.
BRIGHT_PROBE, DIMMED_PROBE = (950, 550), (300, 150)
# Points where an editor just shown has the dimmed picture: clear of the
# toolbar at the centre and of the guide lines through the parked pointer.
EDITOR_PROBES = ((300, 150), (1500, 300), (400, 800))

# The default tool colour and width (2), as the X11 annotation tests know
# them.
TOOL_GREEN = (58, 233, 0)
# Annotations drawn inside REGION: the tool's key, the drag, and points of
# the output the shape covers (with width 2 each edge runs two pixels right
# and down of the line dragged; the arrow's head is at the press point and
# its shaft runs to the release).
SHAPES = (
    ("rectangle", "ctrl+7", (700, 400), (1000, 600),
     [(700, 500), (1000, 500), (850, 400), (850, 600), (760, 600), (1000, 440)]),
    ("arrow", "ctrl+4", (900, 360), (900, 700), [(900, 480), (900, 560), (900, 640)]),
)
# Around a shape's drag rectangle the JPEG may differ: its 16-pixel blocks
# of halved colour, and the smoothing of that colour into the neighbours.
SHAPE_MARGIN = 24


def save_only_ini(session):
    """Upload off, saving on, into a folder of the session's home."""
    folder = session.make_folder(os.path.join(session.home, "saved"))
    return "[Pictures]\r\nupload=0\r\nsave=1\r\nimages_dir=%s\r\n" % folder


def crop_ppm(ppm, rect):
    """A binary PPM of the rectangle (x, y, width, height) of another."""
    x, y, w, h = rect
    image = Image.from_ppm(ppm)
    stride = image.width * 3
    data = b"".join(bytes(image.data[(y + row) * stride + x * 3:(y + row) * stride + (x + w) * 3])
                    for row in range(h))
    return Image(w, h, data).to_ppm()


def dimmed(rgb):
    return tuple(c >> 1 for c in rgb)


def distance(a, b):
    return sum((p - q) ** 2 for p, q in zip(a, b))


class NativeSwayCase(SamePictureAssertions, NativeProgramAssertions, ProgramCaseHelpers,
                     SessionTestCase):
    """One sway with the program on it for the whole class; upload off and
    saving on. The tray host is there so that the program finds a tray (and
    no notice window comes up between the cases)."""

    session_options = {"tray": True, "ini": save_only_ini}

    def tearDown(self):
        # An editor left open by a failing case would take the next case's keys.
        self.close_windows()
        super().tearDown()

    def request_capture(self, how, *options):
        """Asks the running copy for a capture: by a later start of the
        binary, which must hand over and end at once, or by sway's Print
        key binding, which runs the same command."""
        s = self.session
        if how == "command":
            self.capture_by_command(*options)
        elif how == "Print key":
            self.assertFalse(options, "the key binding takes no options")
            s.key("Print")
        else:
            raise ValueError(how)

    def assert_editor_over(self, output, focused=True):
        """The editor: a window of the first copy, native (xdg-shell, not
        XWayland), full screen over exactly output and, unless focused is
        False, holding the keyboard focus. Returns it."""
        s = self.session
        wanted = {"focused": True} if focused else {}
        editor = s.wait_window(pid=s.program.pid, output=output, fullscreen=True, **wanted)
        self.assertEqual(editor.shell, "xdg_shell")
        self.assertEqual(editor.rect, s.output_rect(output))
        self.assertEqual(len(s.windows(pid=s.program.pid)), 1, "one window of ours")
        return editor

    def capture_and_save(self, output, *options, give_focus=False, edit=None):
        """Captures output (by a later start with options), selects it all
        with Ctrl+A, or has edit(output, reference) select and draw, and
        delivers it with Enter; returns grim's picture of the output taken
        before, and the saved file's bytes. With give_focus, an editor
        without the keyboard focus is given it first, as a click would."""
        s = self.session
        before = self.saved_files()
        width, height = s.output_rect(output)[2:]
        s.pointer_move(width - PARK_FROM_CORNER[0], height - PARK_FROM_CORNER[1], output=output)
        reference = s.grab_ppm(output)
        self.request_capture("command", *options)
        editor = self.assert_editor_over(output, focused=not give_focus)
        if not editor.focused:
            s.focus_window(editor)
        if edit is None:
            s.key("ctrl+a")
        else:
            edit(output, reference)
        s.key("Return")
        return reference, self.saved_picture(before)

    def select_by_drag(self, output, reference):
        """Drags REGION out with the pointer on the editor over output. The
        button is held until the editor has shown the region bright over
        the dimmed picture, as a hand holds it while looking."""
        s = self.session
        picture = Image.from_ppm(reference)
        # sway lists the editor as full screen before it shows it: a press
        # made before that would reach no window.
        wait_until(lambda: all(s.screenshot(output).pixel(*p) == dimmed(picture.pixel(*p))
                               for p in EDITOR_PROBES),
                   timeout=10, interval=0.05, message="the editor on %s" % output)

        def shown():
            shot = s.screenshot(output)
            return (shot.pixel(*BRIGHT_PROBE) == picture.pixel(*BRIGHT_PROBE)
                    and shot.pixel(*DIMMED_PROBE) == dimmed(picture.pixel(*DIMMED_PROBE)))

        s.pointer_drag(DRAG_FROM, DRAG_TO, output=output, rest=REST,
                       held=lambda: wait_until(shown, timeout=10, interval=0.1,
                                               message="the dragged region shown on %s" % output))


class OneOutputTest(NativeSwayCase):

    def test_starts_natively_and_stays_up(self):
        program = self.session.program
        # Ready means its tray icon is registered on the session's bus.
        self.assert_runs_natively_in_the_tray(program, quiet_for=1.5)
        log = program.stderr().decode("utf-8", "replace")
        self.assertNotIn("XWayland", log)
        self.assertNotIn("xcb", log)
        # Where X11 would give the hot key, the user is told, once, that
        # the desktop has to bind it: once the desktop portal has said it
        # offers no global shortcuts, which may take it a moment.
        wait_until(lambda: "no global hot key" in program.stderr().decode("utf-8", "replace"),
                   timeout=15, message="the no-hot-key advice in the log")
        log = program.stderr().decode("utf-8", "replace")
        self.assertEqual(log.count("no global hot key"), 1, log)

    def test_capture_request_opens_the_editor_full_screen_with_the_focus(self):
        s = self.session
        for how in ("command", "Print key"):
            with self.subTest(trigger=how):
                self.request_capture(how)
                self.assert_editor_over("HEADLESS-1")
                s.key("Escape")
                s.wait_no_window(pid=s.program.pid)
        self.assertEqual(s.print_key_log(), b"", "the copy the Print key started said nothing")

    def test_select_all_and_enter_save_the_output_as_it_was(self):
        reference, saved = self.capture_and_save("HEADLESS-1")
        self.assert_same_picture(saved, reference)

    def test_pointer_drag_and_enter_save_the_region_as_it_was(self):
        reference, saved = self.capture_and_save("HEADLESS-1", edit=self.select_by_drag)
        self.assert_same_picture(saved, crop_ppm(reference, REGION))

    def test_annotation_changes_the_saved_region_where_drawn_only(self):
        # The tool is picked by its key with the pointer outside the
        # region; it takes effect as the pointer comes in to draw.
        s = self.session
        for name, chord, start, end, covered in SHAPES:
            def draw(output, reference):
                self.select_by_drag(output, reference)
                s.key(chord)
                s.pointer_drag(start, end, output=output, rest=REST)

            with self.subTest(shape=name):
                try:
                    reference, saved = self.capture_and_save("HEADLESS-1", edit=draw)
                finally:
                    self.close_windows()
                self.assert_drawn(saved, crop_ppm(reference, REGION), start, end, covered)

    def assert_drawn(self, saved, reference, start, end, covered):
        """saved is the region with a shape dragged from start to end: in
        the tool's green at the points covered, and, away from the shape,
        what cjpeg makes of the region to the last bit of every pixel."""
        got, want = decode_jpeg(saved), decode_jpeg(cjpeg(reference))
        self.assertEqual((got.width, got.height), (want.width, want.height), "the region's size")
        rx, ry = REGION[0], REGION[1]
        # The shape's surroundings, in the region's pixels.
        left = min(start[0], end[0]) - rx - SHAPE_MARGIN
        right = max(start[0], end[0]) - rx + SHAPE_MARGIN
        top = min(start[1], end[1]) - ry - SHAPE_MARGIN
        bottom = max(start[1], end[1]) - ry + SHAPE_MARGIN
        stride = got.width * 3
        far_off = []
        for y in range(got.height):
            row = slice(y * stride, (y + 1) * stride)
            if top <= y <= bottom:
                spans = [(0, max(0, left)), (min(got.width, right + 1), got.width)]
            else:
                spans = [(0, got.width)]
            for a, b in spans:
                if a < b and got.data[row][a * 3:b * 3] != want.data[row][a * 3:b * 3]:
                    x = next(x for x in range(a, b) if got.pixel(x, y) != want.pixel(x, y))
                    far_off.append((x + rx, y + ry))
        self.assertEqual(far_off[:5], [], "pixels of the output changed away from the shape "
                         "(%d rows)" % len(far_off))
        # JPEG halves the colour resolution, so a two-pixel line keeps only
        # part of its green; what counts is that it is nearer the green
        # than the picture under it.
        not_green = [((x, y), got.pixel(x - rx, y - ry), want.pixel(x - rx, y - ry))
                     for x, y in covered
                     if distance(got.pixel(x - rx, y - ry), TOOL_GREEN)
                     >= distance(got.pixel(x - rx, y - ry), want.pixel(x - rx, y - ry))]
        self.assertEqual(not_green, [], "points of the shape not drawn in the tool's green "
                         "(point, saved, picture)")


class TwoOutputsTest(NativeSwayCase):
    session_options = dict(NativeSwayCase.session_options, outputs=2)
    # Output 2 first: every case starts with the focus on output 1, so an
    # editor that only ever opens where the focus is fails at once; then
    # back to output 1, which a working editor has taken the focus from.
    monitors = ((1, "HEADLESS-2"), (0, "HEADLESS-1"))

    def setUp(self):
        super().setUp()
        self.session.command("focus output HEADLESS-1")

    def test_outputs_differ(self):
        # Otherwise the cases below could not tell one output from the other.
        s = self.session
        self.assertNotEqual(s.grab_ppm("HEADLESS-1"), s.grab_ppm("HEADLESS-2"))

    def test_monitor_option_opens_the_editor_there_with_the_focus(self):
        for index, output in self.monitors:
            with self.subTest(monitor=index):
                try:
                    self.request_capture("command", "--monitor", str(index))
                    self.assert_editor_over(output)
                finally:
                    self.close_windows()

    def test_print_key_captures_the_output_with_the_focus(self):
        # No monitor named: the output sway has the focus on, whatever the
        # first output or the last capture was.
        s = self.session
        for output in ("HEADLESS-2", "HEADLESS-1"):
            with self.subTest(focus=output):
                s.command("focus output %s" % output)
                try:
                    self.request_capture("Print key")
                    self.assert_editor_over(output)
                finally:
                    self.close_windows()

    def test_pointer_drag_on_the_second_output_saves_its_region(self):
        # Output 2 starts at x 1920 of the layout: a drag read in layout
        # coordinates, or a region cut from output 1's picture, fails.
        reference, saved = self.capture_and_save("HEADLESS-2", "--monitor", "1", give_focus=True,
                                                  edit=self.select_by_drag)
        self.assert_same_picture(saved, crop_ppm(reference, REGION))

    def test_monitor_option_saves_that_outputs_picture(self):
        # Whether the editor gets the focus by itself is the case above's;
        # here it is given the focus where it lacks it.
        for index, output in self.monitors:
            with self.subTest(monitor=index):
                reference, saved = self.capture_and_save(output, "--monitor", str(index),
                                                         give_focus=True)
                self.assert_same_picture(saved, reference)


class ClipboardAfterTheEditorTest(LocalUploadCase, NativeSwayCase):
    """Upload on, against the local HTTPS server: when the upload ends the
    editor has long closed, and the link (or, with that setting, the
    picture) must still reach other programs' paste. Qt's own clipboard set
    from a client without a focused window is not seen by them; the
    compositor's data-control protocol is."""

    result = "use_clipboard=1\r\nlink_to_clipboard=1\r\nimage_to_clipboard=0\r\nautohide=1\r\n"

    @classmethod
    def upload_ini(cls, session, result=None):
        return ("[Pictures]\r\nupload=1\r\nsave=0\r\nclient_id=%s\r\n"
                "api_url=https://127.0.0.1:%d/3/image\r\nca_file=%s\r\n[Result]\r\n%s"
                % (CLIENT_ID, cls.server.port, cls.server.cert, result or cls.result))

    def deliver_whole_output(self):
        s = self.session
        requests = len(self.server.requests())
        self.request_capture("command")
        self.assert_editor_over("HEADLESS-1")
        s.key("ctrl+a", "Return")
        # The result pop-up may show; the editor is gone.
        wait_until(lambda: not any(w.fullscreen for w in s.windows(pid=s.program.pid)), timeout=10,
                   message="the editor to close")
        wait_until(lambda: len(self.server.requests()) > requests, timeout=15, message="the upload")

    def test_the_link_reaches_other_programs_paste(self):
        s = self.session
        s.set_clipboard(b"before")
        self.deliver_whole_output()
        wait_until(lambda: s.clipboard_text() == LINK, timeout=15,
                   message="the link in another program's paste (it read %r)" % s.clipboard_text())
        log = s.program.stderr().decode("utf-8", "replace")
        self.assertIn("data-control", log)
        # The result pop-up showed, without a word about opacity at each of
        # its fade steps.
        self.assertNotIn("opacity", log)

    def test_the_picture_reaches_other_programs_paste(self):
        s = self.session
        s.write_ini(self.upload_ini(
            s, "use_clipboard=1\r\nlink_to_clipboard=0\r\nimage_to_clipboard=1\r\nautohide=1\r\n"))
        s.restart_program()
        try:
            reference = Image.from_ppm(s.grab_ppm("HEADLESS-1"))
            s.set_clipboard(b"before")
            self.deliver_whole_output()
            self.assertIn("image/png", s.clipboard_types())
            png = s.clipboard_png()
            done = subprocess.run(["convert", "png:-", "-depth", "8", "ppm:-"], input=png,
                                  capture_output=True, timeout=30)
            self.assertEqual(done.returncode, 0, done.stderr)
            pasted = Image.from_ppm(done.stdout)
            self.assertEqual((pasted.width, pasted.height), (reference.width, reference.height))
            self.assertEqual(pasted.data, reference.data, "the pasted picture is the output's, pixel for pixel")
        finally:
            s.write_ini(self.upload_ini(s))
            s.restart_program()


if __name__ == "__main__":
    unittest.main()
