"""The program's message boxes (About, the upload warning, the settings
error) on the real binary: none of them blocks the program. While one is
open the tray menu opens, the tray click and the hot key open the editor,
which keeps the keyboard and covers the box (Escape closes it, the box is
on the desktop again), and further deliveries work. A box that comes while
the editor is open shows once the editor closes. A settings file that
cannot be written is reported once a run for the editor's own saves, and at
every press of the settings dialog's Ok.

The delivery classes share the display of test_delivery's module fixture
(one known picture on the root window) and its local HTTPS server."""

import os
import time
import unittest

import test_delivery
from editor_view import (CENTRE, TOOLBAR_H, TOOLBAR_W, dimmed, known_picture, toolbar_place,
                         wait_screen)
from harness import MONITOR_H, MONITOR_W, Session, SessionTestCase, holds_for, wait_until
from settings_dialog import click as click_control, open_settings
from test_delivery import DeliveryCase, POPUP_TITLE, SilentServer, WARNING_TITLE

ABOUT_TITLE = r"^Clipvane v \d+\.\d+\.\d+\.\d+$"
SKIP_STATES = {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}


def setUpModule():
    test_delivery.setUpModule()


def tearDownModule():
    test_delivery.tearDownModule()


class BoxCase(DeliveryCase):
    """Checks shared by the box classes."""

    def editor_keeps_the_keyboard_over(self, box, open_editor):
        """Opens the editor with open_editor while box is up: the editor
        has the keyboard and covers the box, whose place shows the editor's
        dimmed capture of it; Escape closes the editor and the box shows on
        the desktop again."""
        s = self.session
        shown = self.box_pixels(box)
        open_editor()
        editor = s.wait_editor()
        wait_until(lambda: s.focused_window() == editor, timeout=5,
                   message="the editor to have the keyboard focus")
        self.assert_beneath(box, editor)
        # The editor opens with its toolbar at the middle, which may cover
        # part of the box's place; the guide lines may cross the rest.
        left, top = toolbar_place(CENTRE, CENTRE)

        def beside_toolbar(x, y):
            return not (left <= x < left + TOOLBAR_W and top <= y < top + TOOLBAR_H)

        covered = [(place, dimmed(p)) for place, p in shown]
        wait_screen(s, lambda shot: self.share_equal(self.box_pixels(box, shot), covered,
                                                     beside_toolbar) > 0.95,
                    message="the editor's dimmed capture where the box is")
        s.key("Escape")
        s.wait_unmapped(editor, timeout=2)
        self.assertTrue(s.window_info(box).viewable, "the box closed with the editor")
        # Focus may have moved, which redraws a little of the box.
        wait_screen(s, lambda shot: self.share_equal(self.box_pixels(box, shot), shown) > 0.9,
                    message="the box on the desktop again")

    def box_pixels(self, box, shot=None):
        """The box's rectangle as the screen shows it: ((x, y), pixel) row
        by row."""
        s = self.session
        info = s.window_info(box)
        shot = shot or s.screenshot()
        return [((x, y), shot.pixel(x, y)) for y in range(info.y, info.y + info.height)
                for x in range(info.x, info.x + info.width)]

    @staticmethod
    def share_equal(got, want, counts=lambda x, y: True):
        """The share of the pixels of got, at the places counts takes, that
        equal those of want."""
        pairs = [(a, b) for (place, a), (_, b) in zip(got, want) if counts(*place)]
        return sum(1 for a, b in pairs if a == b) / max(1, len(pairs))

    def assert_beneath(self, box, editor):
        order = self.session.top_level_windows()  # top-most first
        self.assertLess(order.index(editor), order.index(box), "the box covers the editor")

    def assert_box_window(self, box):
        s = self.session
        self.assertLessEqual(SKIP_STATES, s.net_wm_state(box), "a task-bar button")
        self.assertIn("_NET_WM_STATE_ABOVE", s.net_wm_state(box))

    def tray_menu_opens(self):
        """The tray menu opens; one Escape closes it again (a second one
        would reach the box; the icon's tool tip may stay up meanwhile)."""
        s = self.session
        menu = s.open_tray_menu()
        s.key("Escape")
        s.wait_unmapped(menu)

    def tray_click_opens_the_editor(self):
        self.session.tray_click()

    def hot_key_opens_the_editor(self):
        self.session.key("Print")


class AboutBoxTest(BoxCase):
    """Upload and save on; the server replies with a link."""

    pictures = {"upload": 1, "save": 1}

    def test_program_usable_while_the_about_box_is_open(self):
        s = self.session
        self.addCleanup(self.restart_program)
        s.open_tray_menu()
        s.key("a")
        box = s.wait_window(name=ABOUT_TITLE)
        self.assert_box_window(box)
        self.tray_menu_opens()
        self.editor_keeps_the_keyboard_over(box, self.tray_click_opens_the_editor)
        self.editor_keeps_the_keyboard_over(box, self.hot_key_opens_the_editor)

        # A delivery with the box open: link, pop-up and file as ever.
        editor = self.open_editor()
        self.assert_beneath(box, editor)
        self.select()
        self.deliver(editor)
        self.wait_requests(1)
        s.wait_window(name=POPUP_TITLE, timeout=10)
        self.wait_saved()
        self.assertTrue(s.window_info(box).viewable)

        # The About item brings the open box forward rather than a second one.
        s.open_tray_menu()
        s.key("a")
        holds_for(lambda: s.search(name=ABOUT_TITLE) == [box], duration=0.5,
                  message="a single About box")
        self.dismiss_warning(box)


class WarningBoxTest(BoxCase):
    """Every upload fails (upload on, save off)."""

    script = "500"

    def test_program_usable_while_the_warning_is_open(self):
        s = self.session
        self.addCleanup(self.restart_program)
        self.capture_and_deliver()
        box = s.wait_window(name=WARNING_TITLE, timeout=10)
        self.wait_saved(1)
        self.assert_box_window(box)
        self.tray_menu_opens()
        self.editor_keeps_the_keyboard_over(box, self.tray_click_opens_the_editor)
        self.editor_keeps_the_keyboard_over(box, self.hot_key_opens_the_editor)

        # A second delivery fails as well: a second warning, a second file.
        self.capture_and_deliver()
        wait_until(lambda: len(s.search(name=WARNING_TITLE)) == 2, timeout=10,
                   message="a second warning")
        self.assertEqual(len(self.wait_saved(2)), 2)
        for warning in s.search(name=WARNING_TITLE):
            self.dismiss_warning(warning)


class LateWarningTest(BoxCase):
    """The server never answers and uploads give up after a few seconds, so
    the warning comes while the next capture is being edited."""

    server_class = SilentServer
    LIMITS = "1000,1,2500"

    @classmethod
    def setUpClass(cls):
        test_delivery._session.env["CLIPVANE_UPLOAD_LIMITS"] = cls.LIMITS
        try:
            super().setUpClass()
        except BaseException:
            test_delivery._session.env.pop("CLIPVANE_UPLOAD_LIMITS", None)
            raise

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        test_delivery._session.env.pop("CLIPVANE_UPLOAD_LIMITS", None)

    def test_warning_during_editing_shows_once_the_editor_closes(self):
        s = self.session
        self.addCleanup(self.restart_program)
        self.capture_and_deliver()
        editor = self.open_editor()
        # The upload gives up while the editor is open: the picture is kept
        # at once, but the warning neither covers the editor nor takes its
        # keys.
        self.wait_saved(1, timeout=15)
        holds_for(lambda: self.warning_box() is None and s.focused_window() == editor,
                  duration=0.5, message="no warning over the editor, which keeps the keyboard")
        # The editor still takes its keys: a selection and Enter deliver.
        self.select()
        self.deliver(editor)
        # Then the warning shows, in front and with the keyboard.
        box = s.wait_window(name=WARNING_TITLE, timeout=5)
        self.assertEqual(s.mapped_top_level_windows()[0], box, "the warning in front")
        wait_until(lambda: s.focused_window() == box, timeout=5,
                   message="the warning to have the keyboard focus")
        self.dismiss_warning(box)


class SettingsFileErrorTest(SessionTestCase):
    """The settings file's place is taken by a folder, so no save works."""

    session_options = {"start_program": False}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        os.mkdir(cls.session.ini_path)
        cls.session.start_program()
        time.sleep(0.5)  # the hot key counts a moment after start

    def error_boxes(self):
        """Mapped windows titled "Clipvane" that are not the full-screen
        editor (which has the same title)."""
        s = self.session
        return [w for w in s.search(name="^Clipvane$")
                if s.window_info(w).geometry != (0, 0, MONITOR_W, MONITOR_H)]

    def editor(self):
        s = self.session
        found = [w for w in s.search(name="^Clipvane$")
                 if s.window_info(w).geometry == (0, 0, MONITOR_W, MONITOR_H)]
        return found[0] if found else None

    def dismiss(self, box):
        s = self.session
        s.run("xdotool", "windowfocus", str(box))
        wait_until(lambda: s.focused_window() == box, timeout=5, message="the box to have the focus")
        s.key("Return")
        s.wait_unmapped(box)

    def test_the_editors_saves_report_once_and_ok_every_time(self):
        s = self.session
        box = None
        for round_ in range(2):
            s.key("Print")
            editor = wait_until(self.editor, timeout=5, message="the editor")
            wait_until(lambda: s.focused_window() == editor, timeout=5,
                       message="the editor to have the keyboard focus")
            # Tool choices save the settings on the side. The failure is
            # reported once the editor closes; a box open from before stays
            # beneath the editor.
            for chord in ("ctrl+4", "ctrl+6", "ctrl+2"):
                s.key(chord)
            holds_for(lambda: self.error_boxes() == ([box] if box else []), duration=0.5,
                      message="no error box shown over the editor")
            if box is not None:
                order = s.top_level_windows()
                self.assertLess(order.index(editor), order.index(box), "the box over the editor")
            self.assertEqual(s.focused_window(), editor)
            s.key("Escape")
            s.wait_unmapped(editor, timeout=2)
            if box is None:
                (box,) = wait_until(self.error_boxes, timeout=5, message="the error box")
            holds_for(lambda: self.error_boxes() == [box], duration=0.5,
                      message="a single error box")
        self.dismiss(box)

        dialog = open_settings(s)
        for press in range(2):
            click_control(s, dialog, "saveButton")
            (box,) = wait_until(self.error_boxes, timeout=5,
                                message="an error box for Ok number %d" % (press + 1))
            self.assertTrue(s.window_info(dialog).viewable, "the dialog closed after a failed save")
            self.dismiss(box)

if __name__ == "__main__":
    unittest.main()
