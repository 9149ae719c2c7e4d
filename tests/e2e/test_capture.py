"""Captures: the editor window lies exactly over the chosen monitor, on top,
with the keyboard focus, and shows that monitor's pixels at half brightness.

A known picture is put on the root window first. Its pixels are compared
only at the corners and in two background spots, away from the centre (the
editor draws its empty selection, labels and toolbar there) and away from
the rows and columns of the pointer and the centre (guide lines)."""

import unittest

from harness import Image, MONITOR_H, MONITOR_W, SessionTestCase, wait_until

BLOCK = 240  # corner blocks of each monitor's picture


def monitor_pattern(background, top_left, top_right, bottom_left, bottom_right):
    return {"background": background, "blocks": (top_left, top_right, bottom_left, bottom_right)}


# One distinct pattern per monitor, so a capture of the wrong monitor shows.
PATTERNS = [
    monitor_pattern((90, 180, 250), (255, 255, 255), (1, 2, 3), (200, 100, 50), (0, 0, 0)),
    monitor_pattern((240, 16, 99), (10, 20, 30), (255, 0, 128), (3, 250, 77), (128, 128, 128)),
]


def build_picture(monitors):
    """The root picture: each monitor filled with its background and its
    four corner blocks."""
    width = max(x + w for x, _, w, _ in monitors)
    height = max(y + h for _, y, _, h in monitors)
    picture = Image(width, height)
    for (x, y, w, h), pattern in zip(monitors, PATTERNS):
        picture.fill_rect(x, y, w, h, pattern["background"])
        corners = ((x, y), (x + w - BLOCK, y), (x, y + h - BLOCK), (x + w - BLOCK, y + h - BLOCK))
        for (bx, by), colour in zip(corners, pattern["blocks"]):
            picture.fill_rect(bx, by, BLOCK, BLOCK, colour)
    return picture


def probes(pattern_index):
    """(x, y) in monitor pixels and the colour the root picture has there.
    Block centres, clear of the tray host at the top-right, the centre
    lines and the pointer positions the tests use."""
    p = PATTERNS[pattern_index]
    half = BLOCK // 2
    return [
        ((half, half), p["blocks"][0]),
        ((MONITOR_W - half, half + 60), p["blocks"][1]),
        ((half, MONITOR_H - half), p["blocks"][2]),
        ((MONITOR_W - half, MONITOR_H - half), p["blocks"][3]),
        ((MONITOR_W // 4, MONITOR_H // 4 + 7), p["background"]),
        ((3 * MONITOR_W // 4 + 5, 3 * MONITOR_H // 4), p["background"]),
    ]


def halved(colour, times=1):
    """What the dimmed backdrop must show: each 8-bit channel shifted right
    by one bit per capture."""
    return tuple(c >> times for c in colour)


class CaptureCase(SessionTestCase):
    monitors = [(0, 0, MONITOR_W, MONITOR_H)]

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.session.show_on_root(build_picture(cls.monitors))

    def tearDown(self):
        self.session.close_editors()
        super().tearDown()

    def mismatches(self, monitor_index, pattern_index, times=1):
        x0, y0, _, _ = self.monitors[monitor_index]
        shot = self.session.screenshot()
        wrong = []
        for (x, y), colour in probes(pattern_index):
            seen = shot.pixel(x0 + x, y0 + y)
            if seen != halved(colour, times):
                wrong.append(((x0 + x, y0 + y), seen, halved(colour, times)))
        return wrong

    def assert_shows_dimmed(self, monitor_index, pattern_index=None, times=1):
        """Waits until the screen over the monitor shows the pattern dimmed
        `times` times; the editor paints a moment after it is mapped."""
        pattern_index = monitor_index if pattern_index is None else pattern_index
        last = []

        def matches():
            last[:] = self.mismatches(monitor_index, pattern_index, times)
            return not last

        try:
            wait_until(matches, timeout=5)
        except AssertionError:
            self.fail("screen at (x, y), seen, expected: %r" % (last,))

    def assert_editor_over(self, monitor_index):
        """The one editor window: exactly the monitor's bounds, borderless,
        the top-most window, holding the keyboard focus. Returns its id."""
        s = self.session
        editor = s.wait_editor()
        wait_until(lambda: s.window_info(editor).geometry == self.monitors[monitor_index],
                   timeout=5, message="the editor to cover monitor %d" % (monitor_index + 1))
        self.assertEqual(s.editor_windows(), [editor])
        self.assertEqual(s.window_info(editor).border, 0)
        self.assertEqual(s.mapped_top_level_windows()[0], editor, "the editor is on top")
        wait_until(lambda: s.focused_window() == editor, timeout=5,
                   message="the editor to have the keyboard focus")
        return editor


class OneMonitorCaptureTest(CaptureCase):
    def trigger(self, how):
        s = self.session
        if how == "hot key":
            s.mousemove(700, 300)
            s.key("Print")
        elif how == "tray click":
            s.tray_click(1)
        elif how == "menu item":
            s.open_tray_menu()
            s.key("p")

    def test_each_trigger_opens_the_dimmed_capture(self):
        s = self.session
        for how in ("hot key", "tray click", "menu item"):
            with self.subTest(trigger=how):
                self.trigger(how)
                editor = self.assert_editor_over(0)
                self.assert_shows_dimmed(0)
                s.key("Escape")
                s.wait_unmapped(editor)

    def test_hot_key_while_open_captures_the_editor_again(self):
        # The second capture copies the screen as shown, editor included, so
        # the backdrop comes out dimmed twice.
        s = self.session
        self.trigger("hot key")
        editor = self.assert_editor_over(0)
        self.assert_shows_dimmed(0)
        s.key("Print")
        self.assert_shows_dimmed(0, times=2)
        self.assertEqual(self.assert_editor_over(0), editor)


class NoSharedMemoryCaptureTest(OneMonitorCaptureTest):
    """The same on a server that shares no memory with the program, as a
    remote display is: the screen and every frame go through the socket."""
    session_options = {"xvfb_args": ["-extension", "MIT-SHM"]}

    def test_the_server_offers_no_shared_memory(self):
        self.assertNotIn("MIT-SHM", self.session.run("xdpyinfo"))


class TwoMonitorCaptureTest(CaptureCase):
    monitors = [(0, 0, MONITOR_W, MONITOR_H), (MONITOR_W, 0, MONITOR_W, MONITOR_H)]
    session_options = {"monitors": 2}

    def test_hot_key_captures_the_monitor_under_the_pointer(self):
        s = self.session
        for monitor, pointer in ((1, (MONITOR_W + 700, 300)), (0, (700, 300))):
            with self.subTest(monitor=monitor + 1):
                s.mousemove(*pointer)
                s.key("Print")
                editor = self.assert_editor_over(monitor)
                self.assert_shows_dimmed(monitor)
                s.key("Escape")
                s.wait_unmapped(editor)

    def test_menu_item_captures_monitor_two_wherever_the_pointer_is(self):
        # The tray (and so the pointer while the menu is used) is on monitor 1.
        s = self.session
        s.open_tray_menu()
        self.assertLess(s.pointer()[0], MONITOR_W)
        s.key("Down", "Down", "Return")
        self.assert_editor_over(1)
        self.assert_shows_dimmed(1)


if __name__ == "__main__":
    unittest.main()
