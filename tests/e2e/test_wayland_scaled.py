"""Clipvane on scaled outputs of a headless sway, natively: one picture
pixel for every pixel of the output. HEADLESS-1 runs at scale 2 (960x540
logical units over its 1920x1080 pixels) beside HEADLESS-2 at scale 1.

The editor over the scaled output shows the capture one to one, neither
halved nor blurred: grim's picture of the output, taken while the editor
shows, is the picture captured, dimmed as the editor dims it, pixel for
pixel. A pointer drag selects the output's own pixels, also the odd ones
between two logical units, and the saved JPEG is exactly cjpeg's encoding
of grim's picture of that region; so it is on the unscaled output beside
it, with the same program going back and forth. The toolbar (laid out in
logical units, as every window there is) takes clicks where it shows, and
the text panel's text lands in the picture as large, and where, the memo
showed it.

The picture uploaded is the saved one, byte for byte.

A fractional scale (1.5) is drawn by Qt at the next whole scale and scaled
down by sway, so the editor's picture on the screen is resampled there;
the capture and the saved region still are the output's own pixels, which
a case of its own holds to."""

import os
import unittest

import test_delivery
from harness import Image, wait_until
from jpeg_reference import cjpeg, decode_jpeg
from local_upload import LocalUploadCase
from test_delivery import CLIENT_ID
from test_wayland_sway import NativeSwayCase, crop_ppm, dimmed, distance

SCALED, PLAIN = "HEADLESS-1", "HEADLESS-2"
# Device pixels of a 1920x1080 output. The drag starts and ends on odd
# pixels, which at scale 2 lie half-way through a logical unit.
DRAG_FROM, DRAG_TO = (1301, 801), (601, 305)
REGION = (601, 305, 700, 496)  # x, y, width, height
REST = (151, 951)
BRIGHT_PROBE, DIMMED_PROBE = (951, 551), (301, 151)
EDITOR_PROBES = ((301, 151), (1501, 301), (401, 801))
# The toolbar: 500x80 logical units, twice that in the scaled output's
# pixels. While a selection is dragged it stands centred under it.
TOOLBAR = (500, 80)
TOOL_BUTTON_LEFT = {"rectangle": 167}
BUTTON_TOP, BUTTON_SIZE = 11, 33
TOOL_GREEN = (58, 233, 0)
SHAPE_MARGIN = 24


def toolbar_place(press, pointer, panel, monitor):
    """The toolbar's top left corner, in the picture's pixels, after a
    selection drag from press to pointer: the editor's placement rule."""
    (w, h), (mw, mh) = panel, monitor
    left = min(press[0], pointer[0]) + abs(pointer[0] - press[0]) // 2 - w // 2
    bottom, top = max(press[1], pointer[1]), min(press[1], pointer[1])
    if mh - bottom > h:
        place_top = bottom
    elif top > h:
        place_top = top - h
    else:
        place_top = bottom - h
    return max(0, min(left, mw - w)), max(0, min(place_top, mh - h))


class ScaledOutputCase(NativeSwayCase):
    """The class's sway with HEADLESS-1 at scale, HEADLESS-2 beside it
    unscaled, and the program started after the scaling."""

    session_options = dict(NativeSwayCase.session_options, outputs=2)
    scale = "2"
    logical_size = (960, 540)
    # The virtual pointer's steps in a logical unit, and its steps in one
    # of the output's pixels: at scale 2 a half unit is a pixel.
    steps_per_unit = 2
    steps_per_pixel = 1
    # Whether the editor shows the picture one to one; else resampled, and
    # a pixel shown is only near the captured one.
    shown_exactly = True

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        s = cls.session
        s.command("output %s scale %s" % (SCALED, cls.scale))
        wait_until(lambda: s.output_rect(SCALED)[2:] == cls.logical_size, timeout=5,
                   message="%s at scale %s" % (SCALED, cls.scale))
        s.restart_program()

    def device_move(self, x, y, output):
        """The pointer to the output's device pixel (x, y)."""
        s = self.session
        if output == SCALED:
            step = self.steps_per_pixel
            s.pointer().send("move %d %d %s %d" % (x * step, y * step, output, self.steps_per_unit))
        else:
            s.pointer_move(x, y, output=output)

    def device_drag(self, start, end, output, held=None, rest=REST, steps=8):
        s = self.session
        (x1, y1), (x2, y2) = start, end
        self.device_move(x1, y1, output)
        s.pointer_button(True)
        try:
            for i in range(1, steps + 1):
                self.device_move(x1 + (x2 - x1) * i // steps, y1 + (y2 - y1) * i // steps, output)
            if held is not None:
                held()
        finally:
            s.pointer_button(False)
        if rest is not None:
            self.device_move(rest[0], rest[1], output)

    def shows(self, shown, captured, output):
        if self.shown_exactly or output != SCALED:
            return shown == captured
        return max(abs(a - b) for a, b in zip(shown, captured)) <= 8

    def wait_editor_shown(self, output, picture):
        s = self.session
        wait_until(lambda: all(self.shows(s.screenshot(output).pixel(*p), dimmed(picture.pixel(*p)), output)
                               for p in EDITOR_PROBES),
                   timeout=10, interval=0.05, message="the editor on %s" % output)

    def select_region(self, output, reference):
        """Drags REGION out in the output's own pixels, holding the button
        until the editor shows the region bright over the dimmed rest."""
        s = self.session
        picture = Image.from_ppm(reference)
        self.wait_editor_shown(output, picture)

        def shown():
            shot = s.screenshot(output)
            return (self.shows(shot.pixel(*BRIGHT_PROBE), picture.pixel(*BRIGHT_PROBE), output)
                    and self.shows(shot.pixel(*DIMMED_PROBE), dimmed(picture.pixel(*DIMMED_PROBE)), output))

        self.device_drag(DRAG_FROM, DRAG_TO, output,
                         held=lambda: wait_until(shown, timeout=10, interval=0.1,
                                                 message="the dragged region shown on %s" % output))

    def capture_and_save_on(self, output, edit):
        index = "0" if output == SCALED else "1"
        return self.capture_and_save(output, "--monitor", index, give_focus=True, edit=edit)


class ScaleTwoTest(ScaledOutputCase):

    def test_the_scaled_output_shows_its_own_pixels(self):
        # Otherwise a picture shown at half its size and grown again could
        # not be told from the real one.
        picture = Image.from_ppm(self.session.grab_ppm(SCALED))
        self.assertEqual((picture.width, picture.height), (1920, 1080))
        for x, y in ((101, 101), (1001, 601)):
            self.assertNotEqual(picture.pixel(x, y), picture.pixel(x + 1, y), (x, y))
            self.assertNotEqual(picture.pixel(x, y), picture.pixel(x, y + 1), (x, y))

    def test_editor_shows_the_capture_pixel_for_pixel(self):
        s = self.session
        width, height = s.output_rect(SCALED)[2:]
        park = (width - 120, height - 80)
        s.pointer_move(*park, output=SCALED)
        reference = Image.from_ppm(s.grab_ppm(SCALED))
        try:
            self.request_capture("command", "--monitor", "0")
            self.assert_editor_over(SCALED, focused=False)
            self.wait_editor_shown(SCALED, reference)
            shot = s.screenshot(SCALED)
        finally:
            self.close_windows()
        self.assertEqual((shot.width, shot.height), (reference.width, reference.height))
        # Away from what the editor draws over the picture when it opens
        # (the toolbar under the centre, the size labels beside it, the
        # guide lines through the centre and through the pointer) and from
        # the cursor at the parked pointer, every pixel is the captured
        # one, halved.
        cx, cy = 1920 // 2, 1080 // 2
        px, py = 2 * park[0], 2 * park[1]
        skipped = [(cx - TOOLBAR[0], cy, 2 * TOOLBAR[0], 2 * TOOLBAR[1]), (cx - 120, cy - 60, 240, 120),
                   (px - 64, py - 64, 128, 128), (cx, 0, 1, 1080), (px, 0, 1, 1080),
                   (0, cy, 1920, 1), (0, py, 1920, 1)]
        self.assertEqual(self.differing(shot, reference, skipped), [],
                         "pixels of the editor that are not the capture's, dimmed")

    @staticmethod
    def differing(shot, reference, skipped, most=5):
        """Up to most points, one a row, where shot is not reference
        dimmed, outside the rectangles skipped."""
        halved = bytes(c >> 1 for c in reference.data)
        stride = reference.width * 3
        wrong = []
        for y in range(reference.height):
            spans = [(0, reference.width)]
            for sx, sy, sw, sh in skipped:
                if sy <= y < sy + sh:
                    spans = [piece for a, b in spans
                             for piece in ((a, min(b, sx)), (max(a, sx + sw), b)) if piece[0] < piece[1]]
            for a, b in spans:
                row = slice(y * stride + a * 3, y * stride + b * 3)
                if shot.data[row] != halved[row]:
                    wrong.append(next((x, y) for x in range(a, b)
                                      if shot.pixel(x, y) != dimmed(reference.pixel(x, y))))
                    break
            if len(wrong) >= most:
                break
        return wrong

    def test_drags_on_both_outputs_save_their_own_pixels(self):
        # The same program goes from the scaled output to the unscaled one
        # and back, twice: each capture is edited in its own output's
        # pixels, and shown whole there (the window's scale changes with
        # every move, and Qt learns it late).
        for output in (SCALED, PLAIN, SCALED, PLAIN):
            with self.subTest(output=output):
                try:
                    reference, saved = self.capture_and_save_on(output, self.select_region)
                finally:
                    self.close_windows()
                self.assert_same_picture(saved, crop_ppm(reference, REGION))

    def test_toolbar_click_and_rectangle_land_where_shown(self):
        # The rectangle tool is chosen by a click on its button where the
        # toolbar shows (logical units), and drawn by a drag in device
        # pixels; the saved region has it there and nothing else changed.
        s = self.session
        start, end = (701, 401), (1001, 601)

        def draw(output, reference):
            self.select_region(output, reference)
            left, top = toolbar_place(DRAG_FROM, DRAG_TO, (2 * TOOLBAR[0], 2 * TOOLBAR[1]), (1920, 1080))
            button = (left // 2 + TOOL_BUTTON_LEFT["rectangle"] + BUTTON_SIZE // 2,
                      top // 2 + BUTTON_TOP + BUTTON_SIZE // 2)
            s.pointer_click(*button, output=SCALED)
            self.device_drag(start, end, output)

        try:
            reference, saved = self.capture_and_save_on(SCALED, draw)
        finally:
            self.close_windows()
        covered = [(701, 500), (702, 500), (1001, 500), (1002, 500), (850, 401), (850, 402),
                   (850, 601), (850, 602)]
        self.assert_drawn(saved, crop_ppm(reference, REGION), start, end, covered)

    def test_text_lands_as_large_and_where_the_memo_showed_it(self):
        # The text panel opens at the press (half its logical units), and
        # the memo shows its text over the picture at the logical size; the
        # committed text must be the same size and place in the picture's
        # pixels: the left stem of the "H" spans the same device pixels
        # before and after the commit.
        s = self.session
        press = (701, 401)
        panel = (press[0] // 2, press[1] // 2)
        # The memo, in device pixels: at (40, 40) of the panel, 185x89,
        # less its right edge, where the resize handle lies over it.
        memo = (2 * (panel[0] + 40), 2 * (panel[1] + 40), 2 * 170, 2 * 89)
        size_box = (2 * (panel[0] + 40), 2 * (panel[1] + 12), 2 * 96, 2 * 23)
        found = {}

        def changed(shot, picture, box):
            x0, y0, w, h = box
            return [(x, y) for y in range(y0, y0 + h) for x in range(x0, x0 + w)
                    if shot.pixel(x, y) != picture.pixel(x, y)]

        def left_stem(points):
            left = min(x for x, _ in points)
            rows = sorted(y for x, y in points if x == left)
            return left, rows[0], rows[-1]

        def write(output, reference):
            picture = Image.from_ppm(reference)
            self.select_region(output, reference)
            s.key("ctrl+5")
            self.device_move(press[0], press[1], output)
            s.pointer().send("click left")
            wait_until(lambda: len(changed(s.screenshot(output), picture, size_box)) > 100, timeout=10,
                       message="the text panel's font size box")
            s.type_text("Hello")
            wait_until(lambda: len(changed(s.screenshot(output), picture, memo)) > 50, timeout=10,
                       message="the typed text in the memo")
            found["memo"] = changed(s.screenshot(output), picture, memo)
            # The memo shows the picture under it one to one: only the
            # row of text (and the caret after it) differs.
            below = [(x, y) for x, y in found["memo"] if y >= memo[1] + 2 * 20]
            self.assertEqual(below[:5], [], "the memo's picture, below its first row")
            s.key("ctrl+Return")
            wait_until(lambda: not changed(s.screenshot(output), picture, size_box), timeout=10,
                       message="the panel to close")
            found["committed"] = changed(s.screenshot(output), picture, memo)
            # Delivering takes a tool other than the text tool.
            s.key("ctrl+7")

        try:
            reference, saved = self.capture_and_save_on(SCALED, write)
        finally:
            self.close_windows()
        # Text committed somewhere else leaves the memo's place as it was.
        self.assertTrue(found["committed"], "the committed text where the memo was")
        shown, committed = left_stem(found["memo"]), left_stem(found["committed"])
        # An "H" eight device pixels high would be the memo's 11-pixel face
        # drawn into the picture without the output's scale.
        self.assertGreater(committed[2] - committed[1], 12, "the H's stem (left, top, bottom)")
        self.assertEqual(committed, shown, "the H's stem (left, top, bottom) committed and shown")

    def assert_drawn(self, saved, reference, start, end, covered):
        """saved is the region with a shape dragged from start to end (in
        the output's pixels): the tool's green at the points covered, and
        away from the shape exactly what cjpeg makes of the region."""
        got, want = decode_jpeg(saved), decode_jpeg(cjpeg(reference))
        self.assertEqual((got.width, got.height), (want.width, want.height), "the region's size")
        rx, ry = REGION[:2]
        left = min(start[0], end[0]) - rx - SHAPE_MARGIN
        right = max(start[0], end[0]) - rx + SHAPE_MARGIN
        top = min(start[1], end[1]) - ry - SHAPE_MARGIN
        bottom = max(start[1], end[1]) - ry + SHAPE_MARGIN
        stride = got.width * 3
        far_off = []
        for y in range(got.height):
            spans = ([(0, max(0, left)), (min(got.width, right + 1), got.width)]
                     if top <= y <= bottom else [(0, got.width)])
            for a, b in spans:
                row = slice(y * stride + a * 3, y * stride + b * 3)
                if a < b and got.data[row] != want.data[row]:
                    far_off.append((a + rx, y + ry))
        self.assertEqual(far_off[:5], [], "pixels changed away from the shape (%d rows)" % len(far_off))
        not_green = [(x, y) for x, y in covered
                     if distance(got.pixel(x - rx, y - ry), TOOL_GREEN)
                     >= distance(got.pixel(x - rx, y - ry), want.pixel(x - rx, y - ry))]
        self.assertEqual(not_green, [], "points of the shape not in the tool's green")


class ScaledUploadTest(LocalUploadCase, ScaledOutputCase):
    """Upload and saving on, against the local HTTPS server: the picture
    sent is the region in the output's own pixels, as the saved one."""

    @classmethod
    def upload_ini(cls, session):
        folder = session.make_folder(os.path.join(session.home, "saved"))
        return ("[Pictures]\r\nupload=1\r\nsave=1\r\nimages_dir=%s\r\nclient_id=%s\r\n"
                "api_url=https://127.0.0.1:%d/3/image\r\nca_file=%s\r\n"
                "[Result]\r\nuse_clipboard=0\r\nautohide=1\r\n"
                % (folder, CLIENT_ID, cls.server.port, cls.server.cert))

    def test_the_upload_is_the_saved_region(self):
        requests = len(self.server.requests())
        try:
            reference, saved = self.capture_and_save_on(SCALED, self.select_region)
        finally:
            self.close_windows()
        wait_until(lambda: len(self.server.requests()) > requests, timeout=15, message="the upload")
        uploaded = test_delivery.DeliveryCase.upload_of(self, self.server.requests()[-1])
        self.assert_same_picture(uploaded, crop_ppm(reference, REGION))
        self.assertEqual(uploaded, saved)


class FractionalScaleTest(ScaledOutputCase):
    """At scale 1.5 sway tells clients a scale of 2 and shrinks what they
    draw: the editor's picture is resampled on the way to the screen, but
    what is captured, selected and saved is the output's own pixels."""

    scale = "1.5"
    logical_size = (1280, 720)
    # Thirds of a logical unit: two to one of the output's pixels.
    steps_per_unit = 3
    steps_per_pixel = 2
    shown_exactly = False

    def test_drag_saves_the_outputs_own_pixels(self):
        for output in (SCALED, PLAIN):
            with self.subTest(output=output):
                try:
                    reference, saved = self.capture_and_save_on(output, self.select_region)
                finally:
                    self.close_windows()
                self.assert_same_picture(saved, crop_ppm(reference, REGION))


if __name__ == "__main__":
    unittest.main()
