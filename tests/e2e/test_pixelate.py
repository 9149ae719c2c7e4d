"""The pixelate tool on the real binary: Ctrl+8 and its toolbar button
choose it (the settings file keeps code 8); a drag inside the selection
shows the rectangle's outline in the tool's colour and, on the release,
turns what it covers of the selection into squares of their own mean
colours; a drag released with Shift held turns its part black. Enter then
saves exactly that picture: the saved JPEG is cjpeg's encoding of the
screen as it was captured, redacted here by the same rule."""

import os
import tempfile
import unittest

from editor_view import (TOOL_GREEN, TOOLBAR_DARK, ToolbarView, crop, ini_value, known_picture,
                         toolbar_place, wait_screen)
from harness import Image, SessionTestCase, wait_until
from jpeg_reference import SamePictureAssertions

SEL_FROM, SEL_TO = (300, 200), (1100, 700)
SELECTION = (300, 200, 1100, 700)
OUTSIDE = (1300, 850)  # clear of the selection and the toolbar under it
INSIDE = (700, 450)
# Pressed inside, released past the selection's right edge: the squares stop
# there, and both the right and the bottom row of squares are cut short
# (750 = 93 x 8 + 6 columns, 390 = 48 x 8 + 6 rows).
PIXELATE_FROM, PIXELATE_TO = (350, 260), (1200, 650)
# Released with Shift, partly over the pixelated part.
BLACK_FROM, BLACK_TO = (320, 600), (500, 690)
# volume=1 in the settings: the smallest squares, 8 pixels.
SQUARE = 8
# The pixelate button: left, top and size in the toolbar.
BUTTON_LEFT, BUTTON_TOP, BUTTON_SIZE = 379, 17, 21


def covered(press, release, sel=SELECTION):
    """The rectangle between two points, cut to the selection (half-open)."""
    left, top = max(min(press[0], release[0]), sel[0]), max(min(press[1], release[1]), sel[1])
    right, bottom = min(max(press[0], release[0]), sel[2]), min(max(press[1], release[1]), sel[3])
    return (left, top, right, bottom) if left < right and top < bottom else None


def pixelated(image, area, side):
    """image with area in squares of side laid from its top-left corner, each
    (cut by the area's right and bottom edges) the mean of its own pixels,
    channel by channel, halves rounded up."""
    out = Image(image.width, image.height, image.data)
    left, top, right, bottom = area
    for sy in range(top, bottom, side):
        for sx in range(left, right, side):
            ex, ey = min(sx + side, right), min(sy + side, bottom)
            n = (ex - sx) * (ey - sy)
            sums = [0, 0, 0]
            for y in range(sy, ey):
                for x in range(sx, ex):
                    for c, v in enumerate(image.pixel(x, y)):
                        sums[c] += v
            out.fill_rect(sx, sy, ex - sx, ey - sy, tuple((2 * s + n) // (2 * n) for s in sums))
    return out


def blackened(image, area):
    out = Image(image.width, image.height, image.data)
    left, top, right, bottom = area
    out.fill_rect(left, top, right - left, bottom - top, (0, 0, 0))
    return out


def cropped(image, rect):
    left, top, right, bottom = rect
    return Image(right - left, bottom - top, crop(image, left, top, right - left, bottom - top))


class PixelateCase(SamePictureAssertions, SessionTestCase):
    session_options = {"start_program": False}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        s = cls.session
        cls.images_dir = tempfile.mkdtemp(prefix="images-", dir=s.tmp)
        # The arrow is the last tool picked; the pixelate tool is chosen in
        # each case.
        s.write_ini("[Pictures]\r\nupload=0\r\nsave=1\r\nimages_dir=%s\r\n"
                    "[Tools]\r\nprev=3\r\nvolume=1\r\n" % cls.images_dir)
        s.show_on_root(known_picture())
        s.start_program()

    def tearDown(self):
        self.session.close_editors()
        super().tearDown()

    def open_and_select(self):
        """Opens the editor, drags the selection and leaves the pointer
        outside it; returns the toolbar and its pixelate button's pixels
        while no tool is in force."""
        s = self.session
        s.key("Print")
        s.wait_editor()
        wait_until(lambda: s.focused_window() in s.editor_windows(), timeout=5,
                   message="the editor to have the keyboard focus")
        s.mousemove(*SEL_FROM)
        s.drag(SEL_FROM[0], SEL_FROM[1], SEL_TO[0], SEL_TO[1])
        toolbar = ToolbarView(*toolbar_place(SEL_FROM, SEL_TO))
        wait_screen(s, lambda shot: shot.pixel(toolbar.left + 5, toolbar.top + 5) == TOOLBAR_DARK,
                    message="the toolbar under the selection")
        s.mousemove(*OUTSIDE)
        unpressed = self.button_area(s.screenshot(), toolbar)
        return toolbar, unpressed

    def button_area(self, shot, toolbar):
        return crop(shot, toolbar.left + BUTTON_LEFT, toolbar.top + BUTTON_TOP, BUTTON_SIZE, BUTTON_SIZE)

    def enter_with_pixelate(self, toolbar, unpressed):
        """Moves into the selection and waits for the pixelate tool in force:
        its button wears the pressed frame."""
        s = self.session
        s.mousemove(*INSIDE)
        wait_screen(s, lambda shot: self.button_area(shot, toolbar) != unpressed,
                    message="the pixelate button pressed")

    def wait_prev(self, code):
        wait_until(lambda: ini_value(self.session.read_ini(), "prev") == code, timeout=5,
                   message="prev=%s in the settings file" % code)


class PixelateTest(PixelateCase):
    def test_dragged_rectangles_are_saved_pixelated_and_black(self):
        s = self.session
        s.mousemove(*OUTSIDE)
        captured = s.screenshot()  # what the capture freezes: the root, no pointer
        toolbar, unpressed = self.open_and_select()
        s.key("ctrl+8")
        self.wait_prev("8")
        self.enter_with_pixelate(toolbar, unpressed)

        area = covered(PIXELATE_FROM, PIXELATE_TO)
        expected = pixelated(captured, area, SQUARE)
        # While the button is held: the outline in the tool's colour along
        # the press row, the picture inside still as captured.
        s.mousemove(*PIXELATE_FROM)
        s.run("xdotool", "mousedown", "1")
        try:
            s.mousemove(*PIXELATE_TO)
            wait_screen(s, lambda shot: (shot.pixel(700, PIXELATE_FROM[1]) == TOOL_GREEN
                                         and shot.pixel(700, 450) == captured.pixel(700, 450)),
                        message="the rectangle's outline over the picture")
        finally:
            s.run("xdotool", "mouseup", "1")
        s.mousemove(*INSIDE)
        probes = [(PIXELATE_FROM[0], PIXELATE_FROM[1]), (700, PIXELATE_FROM[1]), (700, 450),
                  (1099, 649), (1096, 645), (351, 261)]

        def shows(picture):
            def check(shot):
                wrong = [(p, shot.pixel(*p), picture.pixel(*p)) for p in probes
                         if shot.pixel(*p) != picture.pixel(*p)]
                self.assertEqual(wrong, [], "pixels (point, seen, expected)")
                return True
            return check

        wait_screen(s, shows(expected), message="the pixelated rectangle")

        black = covered(BLACK_FROM, BLACK_TO)
        expected = blackened(expected, black)
        probes += [(320, 600), (499, 689), (400, 650)]
        s.mousemove(*BLACK_FROM)
        s.run("xdotool", "mousedown", "1")
        try:
            s.mousemove(*BLACK_TO)
            s.keydown("shift")
        finally:
            s.run("xdotool", "mouseup", "1")
            s.keyup("shift")
        s.mousemove(*INSIDE)
        wait_screen(s, shows(expected), message="the black rectangle")

        before = set(os.listdir(self.images_dir))
        s.key("Return")

        def saved():
            new = [f for f in os.listdir(self.images_dir) if f not in before]
            return len(new) == 1 and not new[0].startswith(".") and new[0]

        name = wait_until(saved, timeout=10, message="the saved picture")
        with open(os.path.join(self.images_dir, name), "rb") as f:
            self.assert_same_picture(f.read(), cropped(expected, SELECTION).to_ppm())

    def test_its_button_chooses_it(self):
        s = self.session
        toolbar, unpressed = self.open_and_select()
        s.key("ctrl+4")
        self.wait_prev("3")
        s.click(toolbar.left + BUTTON_LEFT + BUTTON_SIZE // 2, toolbar.top + BUTTON_TOP + BUTTON_SIZE // 2)
        self.wait_prev("8")
        self.enter_with_pixelate(toolbar, unpressed)


if __name__ == "__main__":
    unittest.main()
