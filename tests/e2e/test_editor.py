"""The editor on the real binary: the empty selection and the toolbar right
after a capture, a dragged selection shown bright over the dimmed capture,
the switch into the last tool as the pointer enters the selection (also for
a press that comes before any frame), tool choice on the toolbar and
dragging the toolbar.

A known picture lies on the root window, so every pixel the editor shows
can be predicted: the picture inside the selection, the picture with every
channel halved outside it."""

import time
import unittest

from editor_view import (BUTTONS, CENTRE, GUIDE_GREEN, TOOL_GREEN, TOOLBAR_DARK, TOOLBAR_H,
                         TOOLBAR_W, TRAY_AREA, SaveCounter, ToolbarView, count_label_green, dimmed,
                         grid_mismatches, guide_skip, ini_value, known_picture, label_areas,
                         picture_pixel, selection_expected, toolbar_place, wait_screen)
from harness import SessionTestCase, holds_for, wait_until

# A drag from the bottom-right corner to the top-left one.
DRAG_FROM, DRAG_TO = (500, 400), (200, 100)
SELECTION = (200, 100, 500, 400)
OUTSIDE = (800, 250)   # on the surface, clear of the selection and the toolbar
INSIDE = (350, 390)    # inside, just above the toolbar


class EditorCase(SessionTestCase):
    # The arrow is the last tool picked.
    session_options = {"ini": "[Tools]\r\nprev=3\r\n"}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.session.show_on_root(known_picture())

    def tearDown(self):
        self.session.close_editors()
        super().tearDown()

    def open_editor(self):
        """Captures and waits for the toolbar at the centre. The reset has
        put the editor in selection mode, so the toolbar shows no pressed
        frame: its pixels there are the reference for every later look at
        the toolbar (they do not depend on where it stands)."""
        s = self.session
        s.key("Print")
        s.wait_editor()
        wait_until(lambda: s.focused_window() in s.editor_windows(), timeout=5,
                   message="the editor to have the keyboard focus")
        centre = ToolbarView(*toolbar_place(CENTRE, CENTRE))
        self.reference = wait_screen(
            s, lambda shot: shot.pixel(centre.left + 5, centre.top + 5) == TOOLBAR_DARK and shot,
            message="the toolbar at the centre")
        self.reference_toolbar = centre

    def select(self, start=DRAG_FROM, end=DRAG_TO):
        """Drags a selection and waits until the toolbar stands where the
        drag puts it. Returns the toolbar's view."""
        s = self.session
        s.mousemove(*start)
        s.drag(start[0], start[1], end[0], end[1])
        toolbar = ToolbarView(*toolbar_place(start, end))
        wait_screen(s, lambda shot: shot.pixel(toolbar.left + 5, toolbar.top + 5) == TOOLBAR_DARK,
                    message="the toolbar at %r" % ((toolbar.left, toolbar.top),))
        return toolbar

    def pressed_at(self, shot, toolbar):
        """The tools whose button shows the pressed frame, that is differs
        from the reference taken in selection mode."""
        ref = self.reference_toolbar
        return [tool for tool in BUTTONS
                if toolbar.pressed_area(shot, tool) != ref.pressed_area(self.reference, tool)]

    def wait_pressed(self, toolbar, expected):
        last = []

        def check(shot):
            last[:] = self.pressed_at(shot, toolbar)
            return last == expected

        try:
            wait_screen(self.session, check)
        except AssertionError:
            self.fail("pressed frame over %r, expected over %r" % (last, expected))


class OpeningTest(EditorCase):
    def test_empty_selection_and_toolbar_at_the_centre(self):
        # Until the pointer first moves, the editor shows the empty selection
        # its reset click left at the centre: labels "0" above and left of
        # it and the toolbar centred under it (there is room below).
        s = self.session
        s.mousemove(300, 900)
        self.open_editor()
        cx, cy = CENTRE
        left, top = cx - TOOLBAR_W // 2, cy
        self.assertEqual(toolbar_place(CENTRE, CENTRE), (left, top))

        def toolbar_and_labels(shot):
            for x, y in ((left + 5, top + 5), (left + TOOLBAR_W - 6, top + 5),
                         (left + 5, top + TOOLBAR_H - 6), (cx + 100, top + TOOLBAR_H - 3)):
                self.assertEqual(shot.pixel(x, y), TOOLBAR_DARK, "toolbar at (%d, %d)" % (x, y))
            for x, y in ((left - 3, top + 40), (left + TOOLBAR_W + 3, top + 40),
                         (cx + 30, top + TOOLBAR_H + 3)):
                self.assertEqual(shot.pixel(x, y), dimmed(picture_pixel(x, y)),
                                 "backdrop beside the toolbar at (%d, %d)" % (x, y))
            # Width label: centred on x, its box ending 20 pixels above; the
            # height label ends 10 pixels left of the centre, half of it
            # hidden under the toolbar.
            self.assertGreater(count_label_green(shot, (cx - 12, cy - 22, cx + 12, cy - 1)), 3,
                               "green pixels of the width label")
            self.assertGreater(count_label_green(shot, (cx - 30, cy - 12, cx - 9, cy)), 3,
                               "green pixels of the height label")
            return True

        wait_screen(s, toolbar_and_labels)
        shot = s.screenshot()
        # Nothing bright anywhere else: the selection is empty.
        self.assertEqual(grid_mismatches(
            shot, lambda x, y: dimmed(picture_pixel(x, y)),
            [(left, top, left + TOOLBAR_W, top + TOOLBAR_H), (cx - 60, cy - 30, cx + 20, cy + 1),
             TRAY_AREA] + guide_skip([cx], [cy])), [])


class SelectionTest(EditorCase):
    def test_drag_shows_the_region_bright_and_the_rest_dimmed(self):
        s = self.session
        self.open_editor()
        toolbar = self.select()
        # Under the selection, centred on it: left 350 - 250, top 400.
        self.assertEqual((toolbar.left, toolbar.top), (100, 400))
        s.mousemove(*OUTSIDE)
        lines = guide_skip([SELECTION[0], SELECTION[2]], [SELECTION[1], SELECTION[3]])
        labels = label_areas(SELECTION)
        skip = lines + labels + [toolbar.rect(), TRAY_AREA]

        def shows_selection(shot):
            return not grid_mismatches(shot, selection_expected(SELECTION), skip, limit=1)

        try:
            wait_screen(s, shows_selection)
        except AssertionError:
            pass  # reported in full below
        shot = s.screenshot()
        self.assertEqual(grid_mismatches(shot, selection_expected(SELECTION), skip), [])

        # The edges, pixel by pixel where nothing covers them: bright from
        # 201 to 499 and 101 to 399, dimmed just outside.
        edge = []
        for y in range(102, 399, 7):
            edge += [(201, y, True), (499, y, True), (199, y, False), (498, y, True)]
            if y < 380:
                edge.append((501, y, False))
        for x in range(202, 499, 7):
            edge += [(x, 101, True), (x, 399, True), (x, 99, False)]
        wrong = []
        for x, y, bright in edge:
            want = picture_pixel(x, y) if bright else dimmed(picture_pixel(x, y))
            if shot.pixel(x, y) != want:
                wrong.append(((x, y), shot.pixel(x, y), want))
        self.assertEqual(wrong, [])

        # Guide lines run across the whole surface through the four edges.
        for x, y in ((200, 900), (500, 900), (200, 30), (1500, 100), (1500, 400), (40, 100)):
            self.assertEqual(shot.pixel(x, y), GUIDE_GREEN, "guide line at (%d, %d)" % (x, y))
        # Both labels read "300": some label green in each box.
        for rect in labels:
            self.assertGreater(count_label_green(shot, rect), 5, "label in %r" % (rect,))


class ToolSwitchTest(EditorCase):
    def test_entering_the_selection_picks_the_last_tool_and_saves_once(self):
        s = self.session
        self.open_editor()
        toolbar = self.select()
        s.mousemove(*OUTSIDE)
        self.wait_pressed(toolbar, [])
        saves = SaveCounter(s.ini_path)
        self.addCleanup(saves.close)
        for entry in (1, 2):
            with self.subTest(entry=entry):
                s.mousemove(*INSIDE)
                self.wait_pressed(toolbar, ["arrow"])
                wait_until(lambda: saves.count() >= entry, timeout=5,
                           message="the settings file to be saved")
                # Frames keep running while the pointer rests inside: no
                # further save.
                holds_for(lambda: saves.count() == entry, duration=0.5,
                          message="one save per entry")
                self.assertEqual(ini_value(s.read_ini(), "prev"), "3")
                s.mousemove(*OUTSIDE)
                self.wait_pressed(toolbar, [])
                holds_for(lambda: saves.count() == entry, duration=0.3,
                          message="no save on leaving")

    def test_toolbar_buttons_choose_the_tool(self):
        s = self.session
        self.open_editor()
        toolbar = self.select()
        s.mousemove(*OUTSIDE)
        self.wait_pressed(toolbar, [])
        # The pointer last stood inside the selection, so a tool picked on
        # the toolbar stays in force. The arrow is in force already; its
        # button comes last, when it is no longer pressed.
        s.mousemove(*INSIDE)
        self.wait_pressed(toolbar, ["arrow"])
        for tool in ("square", "pencil", "line", "circle", "text", "arrow"):
            with self.subTest(tool=tool):
                s.click(*toolbar.button_centre(tool))
                self.wait_pressed(toolbar, [tool])
                code = str(BUTTONS[tool][1])
                wait_until(lambda: ini_value(s.read_ini(), "prev") == code, timeout=5,
                           message="prev=%s in the settings file" % code)


class PressBeforeFrameTest(EditorCase):
    def test_press_right_after_entering_uses_the_last_tool(self):
        # The press follows the move into the selection at once, before a
        # frame can have applied the hover rule: it must still draw with the
        # last tool (the arrow) rather than start a new selection. Whether a
        # frame slips in between is up to timing, so the gesture is made a
        # few times; the first miss ends the test, as it moves the toolbar.
        s = self.session
        self.open_editor()
        toolbar = self.select()
        kept = (450, 350)  # inside the selection, clear of the arrows
        for x in (260, 300, 340):
            s.mousemove(*OUTSIDE)
            self.wait_pressed(toolbar, [])
            head, tail = (x, 150), (x, 300)
            # A move outside first has a frame composed at once, so the next
            # one waits for the display's refresh interval: the move into the
            # selection and the press both come within it.
            s.run("xdotool", "mousemove", str(OUTSIDE[0] + 5), str(OUTSIDE[1]),
                  "mousemove", str(head[0]), str(head[1]), "mousedown", "1")
            try:
                s.mousemove(*tail)
            finally:
                s.run("xdotool", "mouseup", "1")
            s.mousemove(x + 20, 300)  # inside, clear of the arrow
            shaft = (x, 250)

            def arrow_in_the_selection(shot):
                self.assertEqual(shot.pixel(*shaft), TOOL_GREEN,
                                 "the shaft of the arrow pressed at %r" % (head,))
                self.assertEqual(shot.pixel(*kept), picture_pixel(*kept),
                                 "the old selection, still bright, at %r" % (kept,))
                return True

            wait_screen(s, arrow_in_the_selection,
                        message="the arrow pressed at %r inside the old selection" % (head,))


class ToolbarDragTest(EditorCase):
    def test_background_drag_moves_the_toolbar_by_the_drag_vector(self):
        s = self.session
        self.open_editor()
        toolbar = self.select()
        s.mousemove(*OUTSIDE)
        self.wait_pressed(toolbar, [])
        before = s.screenshot()
        # A spot of the background above the tiles.
        grab = (toolbar.left + 250, toolbar.top + 4)
        vector = (300, 200)
        s.drag(grab[0], grab[1], grab[0] + vector[0], grab[1] + vector[1])
        moved = ToolbarView(toolbar.left + vector[0], toolbar.top + vector[1])
        wait_screen(s, lambda shot: moved.whole(shot) == toolbar.whole(before),
                    message="the toolbar's picture at %r" % ((moved.left, moved.top),))
        after = s.screenshot()
        # Where it stood, the dimmed capture shows again (away from the
        # guide line along y 400).
        for x, y in ((toolbar.left + 20, toolbar.top + 40), (toolbar.left + 250, toolbar.top + 70),
                     (toolbar.left + 480, toolbar.top + 20)):
            self.assertEqual(after.pixel(x, y), dimmed(picture_pixel(x, y)),
                             "old toolbar place at (%d, %d)" % (x, y))
        # It stays put while the pointer moves over the surface.
        s.mousemove(*OUTSIDE)
        time.sleep(0.2)
        self.assertEqual(moved.whole(s.screenshot()), toolbar.whole(before))


if __name__ == "__main__":
    unittest.main()
