"""The global capture hot key: default Print, a custom shortcut from the
settings file or the dialog, lock keys, a second copy, auto-repeat."""

import unittest

import settings_dialog
from editor_view import SaveCounter, ini_value
from harness import Image, SessionTestCase, holds_for, wait_until

CUSTOM_ALT_P = "[Hook]\r\nPRNTSCR=0\r\nMOD=1\r\nkey=80\r\n"


class HotkeyCase(SessionTestCase):
    def tearDown(self):
        self.session.close_editors()
        super().tearDown()

    def assert_captures(self, *keys):
        s = self.session
        s.key(*keys)
        editor = s.wait_editor()
        s.key("Escape")
        s.wait_unmapped(editor)

    def assert_does_not_capture(self, *keys):
        s = self.session
        s.key(*keys)
        holds_for(lambda: not s.editor_windows(), duration=1.0,
                  message="no editor after %s" % "+".join(keys))


class DefaultHotkeyTest(HotkeyCase):
    session_options = {"key_repeat": (200, 30)}

    def test_print_captures(self):
        self.session.mousemove(600, 400)
        self.assert_captures("Print")

    def test_lock_keys_do_not_stop_it(self):
        s = self.session
        for locks in (("Caps_Lock",), ("Num_Lock",), ("Caps_Lock", "Num_Lock")):
            with self.subTest(locks=locks):
                s.key(*locks)
                try:
                    state = s.lock_state()
                    self.assertEqual([name for name, on in state.items() if on],
                                     [n.replace("_", " ") for n in locks])
                    self.assert_captures("Print")
                finally:
                    s.key(*locks)  # back off for the next case
                    wait_until(lambda: not any(s.lock_state().values()), timeout=2)

    def test_holding_the_key_repeats_the_capture(self):
        # A capture made while the editor shows copies the editor, so each
        # repeated capture halves the backdrop once more: a white corner
        # (255) reads 127 after one capture and at most 63 after several.
        s = self.session
        picture_white_probe = (100, 900)
        s.show_on_root(Image(s.width, s.height, fill=(255, 255, 255)))
        s.mousemove(600, 400)
        s.keydown("Print")
        try:
            editor = s.wait_editor()
            wait_until(lambda: max(s.screenshot().pixel(*picture_white_probe)) <= 63,
                       timeout=5, message="the backdrop to darken under repeated captures")
        finally:
            s.keyup("Print")
        self.assertEqual(s.editor_windows(), [editor])


class SecondCopyTest(HotkeyCase):
    def test_second_copy_hands_over_and_ends(self):
        s = self.session
        first = s.program
        second = s.start_program(wait_tray=False)
        # It finds the first copy, has nothing to ask of it, and ends at
        # once without a word and without ever showing a tray icon.
        self.assertEqual(second.wait(10), 0)
        self.assertEqual(second.stderr(), b"")
        self.assertEqual(second.stdout(), b"")
        self.assertEqual(len(s.tray_icons()), 1)
        self.assertEqual(s.window_pid(s.tray_icons()[0]), first.pid)
        # The first copy keeps the hot key.
        s.mousemove(600, 400)
        s.key("Print")
        editor = s.wait_editor()
        self.assertEqual(s.window_pid(editor), first.pid)
        s.key("Escape")
        s.wait_unmapped(editor)
        self.assert_captures("Print")


class CustomHotkeyFromFileTest(HotkeyCase):
    session_options = {"ini": CUSTOM_ALT_P}

    def test_alt_p_captures_and_print_does_not(self):
        self.assert_captures("alt+p")
        self.assert_does_not_capture("Print")
        self.assert_captures("alt+p")


class HotkeyFromDialogTest(HotkeyCase):
    def test_new_key_takes_effect_on_ok(self):
        s = self.session
        dialog = settings_dialog.open_settings(s)
        settings_dialog.click(s, dialog, "customKeyRadio")
        settings_dialog.set_key_box(s, dialog, "captureKeyEdit", "k")
        settings_dialog.press_ok(s, dialog)
        ini = s.read_ini()
        self.assertIsNotNone(ini)
        self.assertIn(b"PRNTSCR=0\r\n", ini)
        self.assertIn(b"MOD=1\r\n", ini)
        self.assertIn(b"key=75\r\n", ini)
        self.assert_captures("alt+k")
        self.assert_does_not_capture("Print")
        self.assert_captures("alt+k")


class FrenchLayoutToolKeysTest(HotkeyCase):
    """Ctrl with a key of the digit row chooses that digit's tool whatever
    the layout: on a French keyboard the digits are the keys' shifted
    level, and the first level holds "&", "é", "\"", ... The layout is set
    before the program starts."""
    session_options = {"start_program": False, "ini": "[Tools]\r\nprev=3\r\n"}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.session.run("setxkbmap", "fr")
        cls.session.start_program()

    def test_ctrl_and_a_digit_row_key_choose_the_tool(self):
        s = self.session
        s.mousemove(600, 400)
        s.key("Print")
        editor = s.wait_editor()
        wait_until(lambda: s.focused_window() == editor, timeout=5,
                   message="the editor to have the keyboard focus")
        # Key of the digit, its French first level, and the tool's "prev"
        # code: 2 pencil, 3 line, 7 rectangle, 1 scissors.
        for digit, keysym, prev in (("2", "eacute", "2"), ("3", "quotedbl", "4"),
                                    ("7", "egrave", "6"), ("1", "ampersand", "7")):
            with self.subTest(digit=digit, key=keysym):
                s.key("ctrl+" + keysym)
                wait_until(lambda: ini_value(s.read_ini(), "prev") == prev, timeout=5,
                           message="prev=%s in the settings file after Ctrl+%s" % (prev, keysym))
        # The "!" key carries no digit: it chooses nothing, so nothing is saved.
        saves = SaveCounter(s.ini_path)
        self.addCleanup(saves.close)
        s.key("ctrl+exclam")
        holds_for(lambda: saves.count() == 0, duration=1.0, message="no save after Ctrl+!")
        self.assertEqual(ini_value(s.read_ini(), "prev"), "7")


if __name__ == "__main__":
    unittest.main()
