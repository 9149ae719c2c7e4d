"""High DPI: one captured pixel is one screen pixel whatever Qt's scaling
variables or the display's Xft.dpi say, the fixed windows grow with the
screen's DPI so that nothing in them is cut off, and the editor's toolbar
grows by a whole factor, crisp, with its hit areas.

A known picture lies on the root window; each case restarts the program
with the environment it is about and saves the selection as a JPEG file
(upload off), whose pixels are then compared with the picture's."""

import os
import subprocess
import tempfile
import time
import unittest

import settings_dialog
import test_delivery
from editor_view import (BUTTON_SIZE, BUTTON_TOP, BUTTONS, CENTRE, PRESSED_ROWS, TOOL_GREEN,
                         TOOLBAR_DARK, crop, dimmed, ini_value, picture_pixel,
                         wait_screen)
from harness import Image, SessionTestCase, wait_until
from test_cli import run, start

# Inside one 256-pixel block of the picture: across a block's seam the
# colours jump, and JPEG's halved colour resolution smears the jump.
DRAG_FROM, DRAG_TO = (264, 270), (504, 450)
SEL_W, SEL_H = DRAG_TO[0] - DRAG_FROM[0], DRAG_TO[1] - DRAG_FROM[1]
REST = (1300, 300)


# The delivery cases' display: one X server with the known picture on its root.
def setUpModule():
    test_delivery.setUpModule()


def tearDownModule():
    test_delivery.tearDownModule()


def decode_jpeg(path):
    out = subprocess.run(["convert", "jpg:" + path, "-depth", "8", "ppm:-"], capture_output=True,
                         timeout=30)
    if out.returncode != 0:
        raise AssertionError("convert could not read %s: %s" % (path, out.stderr.decode()))
    return Image.from_ppm(out.stdout)


class HiDpiCase(SessionTestCase):
    """Runs on the module's display; every case starts its own program."""

    xft_dpi = None

    @classmethod
    def setUpClass(cls):
        cls.session = test_delivery._session
        s = cls.session
        s.run("xrdb", "-nocpp", "-remove")
        if cls.xft_dpi:
            s.run("xrdb", "-nocpp", "-merge", input=b"Xft.dpi: %d\n" % cls.xft_dpi)
        cls.images_dir = tempfile.mkdtemp(prefix="images-", dir=s.tmp)
        s.write_ini("[Pictures]\r\nupload=0\r\nsave=1\r\nimages_dir=%s\r\n"
                    "[Tools]\r\nprev=3\r\n" % cls.images_dir)

    @classmethod
    def tearDownClass(cls):
        s = cls.session
        for program in s.programs:
            program.stop()
        s.programs = []
        s.run("xrdb", "-nocpp", "-remove")

    def setUp(self):
        super().setUp()
        s = self.session
        for program in s.programs:
            program.stop()
        s.programs = []

    def start_program(self, env):
        s = self.session
        program = start(s, env=env)
        wait_until(lambda: s._tray_icon_of(program), timeout=15, message="the tray icon")
        time.sleep(0.5)  # the hot key goes live a moment after the start
        return program


class CaptureIsOneToOneTest(HiDpiCase):
    # Scaling asked for in every way Qt knows; each would otherwise magnify
    # the editor's picture and halve what is saved.
    cases = [
        {"QT_SCALE_FACTOR": "2"},
        {"QT_SCREEN_SCALE_FACTORS": "2"},
        {"QT_SCREEN_SCALE_FACTORS": "screen=2"},
        {"QT_SCALE_FACTOR": "1.5", "QT_SCALE_FACTOR_ROUNDING_POLICY": "PassThrough"},
        {"QT_ENABLE_HIGHDPI_SCALING": "1", "QT_USE_PHYSICAL_DPI": "1"},
        {"QT_FONT_DPI": "192", "QT_ENABLE_HIGHDPI_SCALING": "1"},
    ]

    def capture_and_save(self):
        s = self.session
        before = set(os.listdir(self.images_dir))
        s.mousemove(*REST)
        s.key("Print")
        editor = s.wait_editor()
        wait_until(lambda: s.focused_window() == editor, timeout=5, message="the editor's focus")
        self.assertEqual(s.window_info(editor).geometry, (0, 0, s.width, s.height),
                         "the editor covers the monitor in its own pixels")
        s.drag(DRAG_FROM[0], DRAG_FROM[1], DRAG_TO[0], DRAG_TO[1])
        s.mousemove(*REST)
        time.sleep(0.2)
        s.key("Return")
        s.wait_unmapped(editor)

        def saved():
            new = [f for f in os.listdir(self.images_dir) if f not in before]
            return len(new) == 1 and not new[0].startswith(".") and new[0]
        return os.path.join(self.images_dir, wait_until(saved, timeout=10, message="a saved picture"))

    def assert_screen_pixels(self, path):
        image = decode_jpeg(path)
        self.assertEqual((image.width, image.height), (SEL_W, SEL_H), "saved picture size")
        n = image.width * image.height
        worst, total, bias_x, bias_y = 0, 0, 0, 0
        for y in range(image.height):
            for x in range(image.width):
                got = image.pixel(x, y)
                want = picture_pixel(DRAG_FROM[0] + x, DRAG_FROM[1] + y)
                diffs = [a - b for a, b in zip(got, want)]
                worst = max(worst, max(abs(d) for d in diffs))
                total += sum(abs(d) for d in diffs)
                bias_x += diffs[0]
                bias_y += diffs[1]
        # Red grows by one a column, green by one a row: a picture one pixel
        # off, or scaled, shows as a bias; JPEG at quality 100 leaves none.
        self.assertLess(total / (3 * n), 1.5, "mean difference from the screen")
        self.assertLess(worst, 8, "largest difference from the screen")
        self.assertLess(abs(bias_x / n), 0.4, "red bias: shifted or scaled sideways")
        self.assertLess(abs(bias_y / n), 0.4, "green bias: shifted or scaled up or down")

    def test_saved_selection_has_the_screens_pixels(self):
        for env in self.cases:
            with self.subTest(env=env):
                program = self.start_program(env)
                try:
                    self.assert_screen_pixels(self.capture_and_save())
                finally:
                    program.stop()


class CaptureAtXftDpi192Test(CaptureIsOneToOneTest):
    xft_dpi = 192
    cases = [{}, {"QT_ENABLE_HIGHDPI_SCALING": "1"}]


class WindowsAtXftDpi192Test(HiDpiCase):
    xft_dpi = 192

    def test_settings_and_history_grow_and_work(self):
        s = self.session
        first = self.start_program({})
        self.assertEqual(run(s, "--settings"), (0, "", ""))
        dialog = s.wait_window(name="^Settings$")
        # Laid out for text twice the size: about twice as large as the
        # 776 x 258 it takes at 96 dpi.
        width, height = s.window_info(dialog).geometry[2:]
        self.assertGreaterEqual(width, 1400)
        self.assertGreaterEqual(height, 440)
        # It works at that size: the custom shortcut ticked, and Ok saves it.
        settings_dialog.opened(dialog)
        settings_dialog.click(s, dialog, "customKeyRadio")
        settings_dialog.press_ok(s, dialog)
        self.assertIn(b"PRNTSCR=0\r\n", s.read_ini())
        self.assertEqual(run(s, "--history"), (0, "", ""))
        history = s.wait_window(name="^History$")
        self.assertEqual(s.window_info(history).geometry[2:], (822, 438))
        self.assertEqual(first.stderr(), b"")


class ToolbarAtXftDpi192Test(HiDpiCase):
    """At Xft.dpi 192 the toolbar is the design at twice the size: 1000 x 160
    on the screen (the 500 x 80 panel over its 501 x 81 picture), every
    design pixel a 2 x 2 block, placed by that size, its buttons where the
    design has them twice as far out."""

    xft_dpi = 192
    F = 2
    W, H = 500 * F, 80 * F
    # A selection with room for the toolbar below it; points off it and in it.
    SEL_FROM, SEL_TO = (600, 200), (1300, 500)
    OUTSIDE, INSIDE = (1600, 300), (950, 450)

    def at(self, left, top, x, y):
        """The screen pixel of design pixel (x, y) of a toolbar at left, top."""
        return left + self.F * x, top + self.F * y

    def pressed_area(self, shot, left, top, tool):
        """A button's rows above the hover bar, where the pressed frame shows."""
        x, y = self.at(left, top, BUTTONS[tool][0], BUTTON_TOP)
        return crop(shot, x, y, self.F * BUTTON_SIZE, self.F * PRESSED_ROWS)

    def test_toolbar_grows_crisp_and_its_buttons_pick_the_tools(self):
        s = self.session
        program = self.start_program({})
        s.mousemove(300, 900)
        s.key("Print")
        s.wait_editor()
        wait_until(lambda: s.focused_window() in s.editor_windows(), timeout=5,
                   message="the editor to have the keyboard focus")
        # The empty selection at the centre: the toolbar centred under it.
        cx, cy = CENTRE
        left, top = cx - self.W // 2, cy
        right, bottom = left + self.W, top + self.H

        def toolbar_at_the_centre(shot):
            for x, y in ((left, top), (right - 1, top), (left, bottom - 1), (right - 1, bottom - 1)):
                self.assertEqual(shot.pixel(x, y), TOOLBAR_DARK, "toolbar corner (%d, %d)" % (x, y))
            # Beside the toolbar the dimmed capture, away from the guide lines
            # through the centre.
            for x, y in ((left - 1, top + 60), (right, top + 60), (left + 100, bottom),
                         (right - 100, bottom), (left + 100, top - 1)):
                self.assertEqual(shot.pixel(x, y), dimmed(picture_pixel(x, y)),
                                 "backdrop beside the toolbar at (%d, %d)" % (x, y))
            return shot

        reference = wait_screen(s, toolbar_at_the_centre, message="a 1000 x 160 toolbar at the centre")
        # Crisp: every design pixel is a 2 x 2 block of one colour.
        smeared = [(x, y) for y in range(top, bottom, 2) for x in range(left, right, 2)
                   if len({reference.pixel(x + dx, y + dy) for dx in (0, 1) for dy in (0, 1)}) != 1]
        self.assertEqual(smeared[:10], [], "2 x 2 blocks of more than one colour")
        # The strip's white and black ends, and the colour knob at the design's
        # 209 wearing a dot of the green the strip has there.
        self.assertEqual(reference.pixel(*self.at(left, top, 118, 65)), (255, 255, 255))
        self.assertEqual(reference.pixel(*self.at(left, top, 415, 65)), (0, 0, 0))
        self.assertEqual(reference.pixel(*self.at(left, top, 209 + 7, 58 + 7)), TOOL_GREEN)

        # A dragged selection puts the toolbar under it by the same size.
        s.mousemove(*self.SEL_FROM)
        s.drag(*self.SEL_FROM, *self.SEL_TO)
        left = (self.SEL_FROM[0] + self.SEL_TO[0]) // 2 - self.W // 2
        top = self.SEL_TO[1]
        wait_screen(s, lambda shot: (shot.pixel(left + 4, top + 4) == TOOLBAR_DARK
                                     and shot.pixel(left - 1, top + 4) != TOOLBAR_DARK),
                    message="the toolbar at (%d, %d)" % (left, top))

        def wait_pressed(expected):
            seen = []

            def check(shot):
                seen[:] = [tool for tool in BUTTONS
                           if self.pressed_area(shot, left, top, tool)
                           != self.pressed_area(reference, cx - self.W // 2, cy, tool)]
                return seen == expected
            try:
                wait_screen(s, check)
            except AssertionError:
                self.fail("pressed frame over %r, expected over %r" % (seen, expected))

        # Into the selection: the last tool, the arrow, comes back; a tool
        # picked on the toolbar then stays in force.
        s.mousemove(*self.OUTSIDE)
        wait_pressed([])
        s.mousemove(*self.INSIDE)
        wait_pressed(["arrow"])
        for tool in ("square", "pencil", "line", "circle", "text", "arrow"):
            with self.subTest(tool=tool):
                x, y = self.at(left, top, BUTTONS[tool][0] + BUTTON_SIZE // 2,
                               BUTTON_TOP + BUTTON_SIZE // 2)
                s.click(x, y)
                wait_pressed([tool])
                code = str(BUTTONS[tool][1])
                wait_until(lambda: ini_value(s.read_ini(), "prev") == code, timeout=5,
                           message="prev=%s in the settings file" % code)
        s.close_editors()
        self.assertEqual(program.stderr(), b"")


class WindowsAtFontDpiTest(HiDpiCase):
    def test_settings_follow_qt_font_dpi(self):
        s = self.session
        # The layout grows with the text: each size about dpi / 96 times the
        # size at 96 dpi (style margins grow a little less than text).
        sizes = {}
        for dpi in (96, 144, 192):
            with self.subTest(dpi=dpi):
                program = self.start_program({"QT_FONT_DPI": str(dpi)})
                try:
                    self.assertEqual(run(s, "--settings"), (0, "", ""))
                    dialog = s.wait_window(name="^Settings$")
                    sizes[dpi] = s.window_info(dialog).geometry[2:]
                finally:
                    program.stop()
        base = sizes[96]
        for dpi in (144, 192):
            for axis in (0, 1):
                ratio = sizes[dpi][axis] / base[axis] / (dpi / 96)
                self.assertTrue(0.85 <= ratio <= 1.15, (dpi, sizes))


if __name__ == "__main__":
    unittest.main()
