"""Annotation on the real binary: an arrow, a rectangle and a pencil stroke
drawn with the pointer in the default green at width 2, undone and redone
with the keyboard while the toolbar's undo and redo arrows follow, and a
two-line text typed into the text panel and committed with Ctrl+Enter,
pasted lines committed as the memo wraps them, and keys typed after the
panel has closed kept out of it.

A known picture lies on the root window; what the editor shows inside the
selection is that picture with the shapes, and outside it the picture with
every channel halved, shapes or no shapes."""

import subprocess
import time
import unittest

from editor_view import (BUTTONS, CENTRE, TOOL_GREEN, TOOLBAR_DARK, TRAY_AREA, ToolbarView, crop,
                         dimmed, grid_mismatches, guide_skip, known_picture, label_areas,
                         picture_pixel, selection_expected, toolbar_place, wait_screen)
from harness import SessionTestCase, wait_until

SEL_FROM, SEL_TO = (300, 200), (1100, 700)
SELECTION = (300, 200, 1100, 700)

# Arrow: the head at the press point, the shaft down to the release point.
ARROW_FROM, ARROW_TO = (400, 250), (400, 450)
# Rectangle: begun inside, released beyond the selection's right edge.
RECT_FROM, RECT_TO = (800, 300), (1300, 600)
# Pencil: two straight segments, a to b and b to c.
PENCIL = [(500, 550), (700, 550), (700, 650)]


def shape_probes():
    """Points each shape paints in full green, and the rectangles around the
    shapes (with a margin for the antialiased shaft) that the picture
    comparison leaves out."""
    ax, ay = ARROW_FROM
    # At width 2 the head reaches 14 pixels back with 4 on each side: its
    # corners are (396, 264) and (404, 264); the shaft covers column 400.
    arrow = [(ax, ay + 6), (ax - 1, ay + 10), (ax + 1, ay + 10), (ax, ay + 100), (ax, ay + 150)]
    (x1, y1), (x2, y2) = RECT_FROM, RECT_TO
    # Width 2: each edge is two pixels thick, running right and down.
    rect = [(x1, 450), (x1 + 1, 450), (900, y1), (900, y1 + 1), (900, y2), (900, y2 + 1),
            (1000, y1), (1050, y2 + 1)]
    (a, b, c) = PENCIL
    pencil = [(600, a[1]), (600, a[1] + 1), (b[0], 600), (b[0] + 1, 600)]
    areas = {
        "arrow": (ax - 8, ay - 2, ax + 8, ARROW_TO[1] + 4),
        "rect": [(x1 - 2, y1 - 2, x1 + 4, y2 + 4), (x1 - 2, y1 - 2, x2 + 4, y1 + 4),
                 (x1 - 2, y2 - 2, x2 + 4, y2 + 4), (x2 - 2, y1 - 2, x2 + 4, y2 + 4)],
        "pencil": [(a[0] - 2, a[1] - 2, b[0] + 4, a[1] + 4), (b[0] - 2, b[1] - 2, b[0] + 4, c[1] + 4)],
    }
    return {"arrow": arrow, "rect": rect, "pencil": pencil}, areas


PROBES, AREAS = shape_probes()
SHAPE_AREAS = [AREAS["arrow"]] + AREAS["rect"] + AREAS["pencil"]
# The parts of the rectangle that lie beyond the selection: painted in the
# step, never shown.
# Outside the selection, clear of the toolbar.
REST = (1300, 850)
HIDDEN_RECT = [(1200, RECT_FROM[1]), (1200, RECT_FROM[1] + 1), (RECT_TO[0], 450),
               (RECT_TO[0] + 1, 450), (1200, RECT_TO[1]), (1250, RECT_TO[1] + 1)]


def blend_of(under, colour, seen):
    """How far seen lies from under towards colour (0 to 1), read on the
    channel where they differ most; None when some channel of seen lies
    outside the two (with one step of rounding)."""
    for u, c, s in zip(under, colour, seen):
        if not min(u, c) - 1 <= s <= max(u, c) + 1:
            return None
    u, c, s = max(zip(under, colour, seen), key=lambda t: abs(t[1] - t[0]))
    return (s - u) / (c - u) if c != u else 1.0


class AnnotationCase(SessionTestCase):
    # The arrow is the last tool picked: entering the selection takes it
    # without a tool click (which would add a step of its own).
    session_options = {"ini": "[Tools]\r\nprev=3\r\n"}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        s = cls.session
        s.show_on_root(known_picture())
        # A fresh program has shown neither arrow yet: the toolbar's pixels
        # at the centre of its first editor are the "hidden" picture of both.
        s.key("Print")
        editor = s.wait_editor()
        centre = ToolbarView(*toolbar_place(CENTRE, CENTRE))
        shot = wait_screen(
            s, lambda shot: shot.pixel(centre.left + 5, centre.top + 5) == TOOLBAR_DARK and shot,
            message="the toolbar at the centre")
        cls.hidden_arrows = {w: centre.arrow_area(shot, w) for w in ("back", "forward")}
        cls.unpressed = {t: centre.pressed_area(shot, t) for t in BUTTONS}
        s.key("Escape")
        s.wait_unmapped(editor)

    def tearDown(self):
        self.session.close_editors()
        super().tearDown()

    def open_and_select(self):
        s = self.session
        s.key("Print")
        s.wait_editor()
        wait_until(lambda: s.focused_window() in s.editor_windows(), timeout=5,
                   message="the editor to have the keyboard focus")
        s.mousemove(*SEL_FROM)
        s.drag(SEL_FROM[0], SEL_FROM[1], SEL_TO[0], SEL_TO[1])
        # The toolbar is placed by frames that still see the button held;
        # on a busy machine the drag's events can all be handled before
        # the first of them, so the pointer rests only once it stands there.
        toolbar = ToolbarView(*toolbar_place(SEL_FROM, SEL_TO))
        wait_screen(s, lambda shot: shot.pixel(toolbar.left + 5, toolbar.top + 5) == TOOLBAR_DARK,
                    message="the toolbar under the selection")
        self.rest(REST)
        return toolbar

    def rest(self, point):
        """A move without a button after a release: only moves update the
        button state the frames go by, so until one comes they go on as if
        the button were still held."""
        self.session.mousemove(*point)

    def enter_with(self, toolbar, tool, point):
        """Moves the pointer into the selection and waits until the tool is
        in force (its button shows the pressed frame)."""
        s = self.session
        s.mousemove(*point)
        wait_screen(s, lambda shot: toolbar.pressed_area(shot, tool) != self.unpressed[tool],
                    message="the %s tool in force" % tool)

    def pick(self, toolbar, tool):
        self.session.click(*toolbar.button_centre(tool))

    def pick_from_outside(self, toolbar, tool):
        """Picks a tool while the pointer last stood outside the selection:
        the next frame returns to selection mode (no pressed frame) and
        the tool waits for the pointer to enter."""
        self.pick(toolbar, tool)
        wait_screen(self.session,
                    lambda shot: all(toolbar.pressed_area(shot, t) == self.unpressed[t]
                                     for t in BUTTONS),
                    message="selection mode after picking the %s tool" % tool)

    def skip_areas(self, toolbar):
        return (guide_skip([SELECTION[0], SELECTION[2]], [SELECTION[1], SELECTION[3]])
                + label_areas(SELECTION) + [toolbar.rect(), TRAY_AREA])


class ShapesAndHistoryTest(AnnotationCase):
    def shows(self, shot, shapes):
        """Complaints about which shapes are seen: each of shapes in full
        green at all of its probes, every other one nowhere (the picture)."""
        wrong = []
        for name, points in PROBES.items():
            for x, y in points:
                want = TOOL_GREEN if name in shapes else picture_pixel(x, y)
                if shot.pixel(x, y) != want:
                    wrong.append((name, (x, y), shot.pixel(x, y), want))
        return wrong

    def arrows(self, shot, toolbar):
        return tuple(toolbar.arrow_area(shot, w) != self.hidden_arrows[w]
                     for w in ("back", "forward"))

    def assert_state(self, toolbar, shapes, back, forward, what):
        last = {}

        def check(shot):
            last["shapes"] = self.shows(shot, shapes)
            last["arrows"] = self.arrows(shot, toolbar)
            return not last["shapes"] and last["arrows"] == (back, forward)

        try:
            wait_screen(self.session, check)
        except AssertionError:
            self.fail("%s: expected %s with back %s, forward %s; wrong shape pixels %r, "
                      "arrows shown (back, forward) %r"
                      % (what, sorted(shapes), back, forward, last.get("shapes"),
                         last.get("arrows")))

    def test_draw_then_undo_and_redo(self):
        s = self.session
        toolbar = self.open_and_select()
        self.assertEqual((toolbar.left, toolbar.top), (450, 700))

        # Step 1: the arrow, taken from "prev" as the pointer enters.
        self.enter_with(toolbar, "arrow", ARROW_FROM)
        s.drag(ARROW_FROM[0], ARROW_FROM[1], ARROW_TO[0], ARROW_TO[1])
        self.rest((ARROW_TO[0] + 30, ARROW_TO[1]))  # still inside
        self.assert_state(toolbar, {"arrow"}, True, False, "after the arrow")

        # Step 2: the square button's click (a step equal to step 1);
        # step 3: the rectangle, released outside the selection.
        self.pick(toolbar, "square")
        self.enter_with(toolbar, "square", RECT_FROM)
        s.drag(RECT_FROM[0], RECT_FROM[1], RECT_TO[0], RECT_TO[1])
        self.rest(REST)
        self.assert_state(toolbar, {"arrow", "rect"}, True, False, "after the rectangle")

        # Step 4: the pencil button's click, made while the pointer last
        # stood outside (the rectangle's release); step 5: a stroke of two
        # segments. The first segment is known to have been drawn (in a
        # frame at its end point) once the screen shows it; the preview
        # has its own test below, so this waits only after the second move.
        self.pick_from_outside(toolbar, "pencil")
        self.enter_with(toolbar, "pencil", PENCIL[0])
        s.run("xdotool", "mousedown", "1")
        try:
            s.mousemove(*PENCIL[1])
            time.sleep(0.3)
            s.mousemove(*PENCIL[2])
            wait_screen(s, lambda shot: shot.pixel(*PROBES["pencil"][0]) == TOOL_GREEN,
                        message="the pencil's first segment")
        finally:
            s.run("xdotool", "mouseup", "1")
        self.rest(REST)
        self.assert_state(toolbar, {"arrow", "rect", "pencil"}, True, False, "after the pencil")

        # Nothing of the shapes outside the selection: the part of the
        # rectangle beyond its right edge stays dimmed picture.
        shot = s.screenshot()
        self.assertEqual([((x, y), shot.pixel(x, y)) for x, y in HIDDEN_RECT
                          if shot.pixel(x, y) != dimmed(picture_pixel(x, y))], [])
        self.assertEqual(grid_mismatches(shot, selection_expected(SELECTION),
                                         self.skip_areas(toolbar) + SHAPE_AREAS), [])

        # Steps: capture, A, A, A+R, A+R, A+R+P, at position 5.
        sequence = [
            ("ctrl+z", {"arrow", "rect"}, True, True, "first undo: position 4"),
            ("ctrl+z", {"arrow", "rect"}, True, True, "second undo: position 3"),
            ("ctrl+shift+z", {"arrow", "rect"}, True, True, "redo: position 4"),
            ("ctrl+z", {"arrow", "rect"}, True, True, "undo: position 3"),
            ("ctrl+z", {"arrow"}, True, True, "undo: position 2"),
            # At position 1 the back arrow hides, though one more undo works.
            ("ctrl+z", {"arrow"}, False, True, "undo: position 1"),
            ("ctrl+z", set(), False, True, "undo: position 0, the capture"),
            ("ctrl+z", set(), False, True, "undo at the first step changes nothing"),
            ("ctrl+shift+z", {"arrow"}, False, True, "redo: position 1"),
            ("ctrl+shift+z", {"arrow"}, True, True, "redo: position 2"),
            ("ctrl+shift+z", {"arrow", "rect"}, True, True, "redo: position 3"),
            ("ctrl+shift+z", {"arrow", "rect"}, True, True, "redo: position 4"),
            ("ctrl+shift+z", {"arrow", "rect", "pencil"}, True, False, "redo: position 5"),
            ("ctrl+shift+z", {"arrow", "rect", "pencil"}, True, False,
             "redo at the newest step changes nothing"),
        ]
        for keys, shapes, back, forward, what in sequence:
            s.key(keys)
            self.assert_state(toolbar, shapes, back, forward, what)

    def test_pencil_preview_reaches_the_pointer(self):
        # While the button is held the stroke drawn so far shows inside the
        # selection, up to where the pointer rests.
        s = self.session
        toolbar = self.open_and_select()
        self.pick_from_outside(toolbar, "pencil")
        self.enter_with(toolbar, "pencil", PENCIL[0])
        s.run("xdotool", "mousedown", "1")
        try:
            s.mousemove(*PENCIL[1])

            def segment_shown(shot):
                probe = PROBES["pencil"][0]
                self.assertEqual(shot.pixel(*probe), TOOL_GREEN,
                                 "pixel %r of the segment %r to %r"
                                 % (probe, PENCIL[0], PENCIL[1]))
                return True

            wait_screen(s, segment_shown, message="the segment to the resting pointer")
        finally:
            s.run("xdotool", "mouseup", "1")
        self.rest(REST)


class TextTest(AnnotationCase):
    CLICK = (600, 300)

    def test_two_lines_committed_with_ctrl_enter(self):
        s = self.session
        toolbar = self.open_and_select()
        # The pointer last stood outside the selection: the text tool takes
        # effect when it enters.
        self.pick_from_outside(toolbar, "text")
        self.enter_with(toolbar, "text", self.CLICK)
        qx, qy = self.CLICK
        before = s.screenshot()
        self.assertEqual(crop(before, qx, qy, 248, 152),
                         bytes(c for y in range(qy, qy + 152) for x in range(qx, qx + 248)
                               for c in picture_pixel(x, y)),
                         "the picture where the panel will open")
        s.click(qx, qy)

        # The panel opens at the click: its font size box at (40, 12) hides
        # the picture.
        def panel_shown(shot):
            return crop(shot, qx + 40, qy + 12, 96, 23) != crop(before, qx + 40, qy + 12, 96, 23)

        wait_screen(s, panel_shown, message="the text panel")
        s.type_text("Hello")
        s.key("Return")
        s.type_text("World")
        # Ctrl stays down until Return is up: the memo commits on the key's
        # release with Ctrl held (xdotool's "ctrl+Return" lets Ctrl go first).
        s.keydown("ctrl")
        s.key("Return")
        s.keyup("ctrl")

        def changed_rows(shot, top, bottom):
            return [(x, y) for y in range(top, bottom) for x in range(qx, qx + 248)
                    if shot.pixel(x, y) != picture_pixel(x, y)]

        # Lines start 40 + 2 pixels below the click at a pitch of 14 (size 8).
        def committed(shot):
            self.assertEqual(changed_rows(shot, qy, qy + 40)[:5], [], "the panel is hidden")
            self.assertEqual(changed_rows(shot, qy + 74, qy + 152)[:5], [],
                             "nothing below the second line")
            for top in (qy + 42, qy + 56):
                line = changed_rows(shot, top, top + 14)
                self.assertGreater(len(line), 20, "text in rows %d..%d" % (top, top + 13))
                self.assertTrue(all(x >= qx + 40 for x, _ in line),
                                "text starts right of the memo's left edge")
                # Smoothed glyph edges blend the green into the picture, so
                # every changed pixel lies between the two, and the strokes'
                # cores come close to the green.
                off = [(x, y) for x, y in line
                       if blend_of(picture_pixel(x, y), TOOL_GREEN, shot.pixel(x, y)) is None]
                self.assertEqual(off[:5], [], "pixels not of the tool's green")
                self.assertTrue(any((blend_of(picture_pixel(x, y), TOOL_GREEN, shot.pixel(x, y))
                                     or 0) >= 0.6 for x, y in line),
                                "text in the tool's green in rows %d..%d" % (top, top + 13))
            return True

        wait_screen(s, committed, message="the committed text")
        # Back in selection mode the text stays; it is part of the step.
        s.mousemove(*REST)
        s.mousemove(*self.CLICK)
        wait_screen(s, lambda shot: len(changed_rows(shot, qy + 42, qy + 70)) > 40,
                    message="the text after leaving and re-entering")

    def test_pasted_lines_are_committed_as_the_memo_wraps_them(self):
        # Ten lines of two words each, pasted at once: each word fits the
        # memo's width (with or without its scroll bar), two side by side
        # do not. The memo shows two rows a line, and so must the picture,
        # although the memo has laid out only the lines in view.
        s = self.session
        word = "n" * 15  # about 105 pixels at size 8
        text = "\n".join(word + " " + word for _ in range(10))
        subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=text.encode(), env=s.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=10, check=True)
        wait_until(lambda: s.clipboard_text() == text, timeout=5, message="the lines on the clipboard")

        toolbar = self.open_and_select()
        self.pick_from_outside(toolbar, "text")
        self.enter_with(toolbar, "text", self.CLICK)
        qx, qy = self.CLICK
        before = s.screenshot()
        s.click(qx, qy)
        wait_screen(s, lambda shot: crop(shot, qx + 40, qy + 12, 96, 23)
                    != crop(before, qx + 40, qy + 12, 96, 23), message="the text panel")
        s.key("ctrl+v")
        s.keydown("ctrl")
        s.key("Return")
        s.keyup("ctrl")

        memo_right = qx + 40 + 185
        first_row = qy + 42

        def twenty_rows_within_the_memo(shot):
            changed = [(x, y) for y in range(qy, qy + 400) for x in range(qx, qx + 400)
                       if shot.pixel(x, y) != picture_pixel(x, y)]
            self.assertTrue(changed, "the committed text")
            self.assertEqual([(x, y) for x, y in changed if x > memo_right][:5], [],
                             "ink right of the memo's right edge")
            rows = sorted({(y - first_row) // 14 for _, y in changed})
            self.assertEqual(rows, list(range(20)), "rows at the pitch of 14 holding ink")
            return True

        wait_screen(s, twenty_rows_within_the_memo, message="twenty rows of text")

    def test_keys_after_the_panel_closes_never_reach_its_memo(self):
        # The panel closes when another tool is picked (committing its
        # text) and when the editor closes with text pending (dropping it).
        # Either way the keyboard focus must leave the hidden memo, or the
        # keys typed in the next capture would pile up there and the next
        # commit would draw them where the panel last stood.
        s = self.session
        qx, qy = self.CLICK

        def untouched_where_the_panel_stood(shot):
            changed = [(x, y) for y in range(qy, qy + 152, 2) for x in range(qx, qx + 248)
                       if shot.pixel(x, y) != picture_pixel(x, y)]
            self.assertEqual(changed[:5], [], "pixels changed where the panel stood")
            return True

        for closing in ("tool pick", "escape"):
            with self.subTest(closing=closing):
                s.close_editors()
                toolbar = self.open_and_select()
                self.pick_from_outside(toolbar, "text")
                self.enter_with(toolbar, "text", self.CLICK)
                before = s.screenshot()
                s.click(qx, qy)
                wait_screen(s, lambda shot: crop(shot, qx + 40, qy + 12, 96, 23)
                            != crop(before, qx + 40, qy + 12, 96, 23), message="the text panel")
                s.type_text("Hello")
                if closing == "tool pick":
                    self.pick(toolbar, "square")
                editor = s.wait_editor()
                s.key("Escape")
                s.wait_unmapped(editor)

                toolbar = self.open_and_select()
                s.type_text("zzzzzzzzzzzzzzzz")
                # A tool pick commits what the memo holds, and the selection
                # view shows the step once the pointer is back inside.
                self.pick_from_outside(toolbar, "square")
                self.enter_with(toolbar, "square", (900, 600))
                wait_screen(s, untouched_where_the_panel_stood,
                            message="the picture where the panel stood")

if __name__ == "__main__":
    unittest.main()
