"""The settings dialog on the real binary: what Ok writes to the settings
file and to the autostart entry."""

import os
import re
import unittest

import settings_dialog
from harness import SessionTestCase

SKIP_STATES = {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}


class SettingsDialogTest(SessionTestCase):
    shared_session = False  # each case starts from no settings file

    def test_dialog_window(self):
        s = self.session
        dialog = settings_dialog.open_settings(s)
        info = s.window_info(dialog)
        self.assertEqual((info.width, info.height), (656, 257))
        self.assertEqual(s.wm_class(dialog), ("clipvane", "clipvane"))
        self.assertLessEqual(SKIP_STATES, s.net_wm_state(dialog))

    def test_ok_writes_the_whole_file_with_crlf(self):
        s = self.session
        dialog = settings_dialog.open_settings(s)
        settings_dialog.press_ok(s, dialog)
        data = s.read_ini()
        self.assertIsNotNone(data, "Ok wrote no clipvane.ini")
        self.assertTrue(data.endswith(b"\r\n"))
        self.assertNotRegex(data, re.compile(rb"(?<!\r)\n"), "every line ends in CR LF")
        text = data.decode("utf-8")
        self.assertEqual(re.findall(r"^\[(\w+)\]\r$", text, re.M),
                         ["Hook", "Pictures", "Result", "Tools"])
        # The defaults, as a fresh dialog holds them.
        for entry in ("PRNTSCR=1", "MOD=1", "key=80", "upload=1", "save=0",
                      "upload_btn1=0", "upload_btn2=13", "use_clipboard=1",
                      "link_to_clipboard=1", "image_to_clipboard=0", "autohide=0",
                      "color_x=209", "volume=2", "prev=1"):
            with self.subTest(entry=entry):
                self.assertIn("\r\n%s\r\n" % entry, text)
        self.assertFalse(os.path.exists(s.autostart_path))

    def test_startup_box_adds_and_removes_the_autostart_entry(self):
        s = self.session
        dialog = settings_dialog.open_settings(s)
        settings_dialog.click(s, dialog, "StartupBox")
        settings_dialog.press_ok(s, dialog)
        self.assertTrue(os.path.exists(s.autostart_path), "no autostart entry after Ok")
        with open(s.autostart_path, encoding="utf-8") as f:
            entry = f.read()
        self.assertIn("[Desktop Entry]", entry)
        exec_line = re.search(r"^Exec=(.*)$", entry, re.M)
        self.assertIsNotNone(exec_line, entry)
        self.assertIn(os.path.realpath(s.binary), exec_line.group(1))

        dialog = settings_dialog.open_settings(s)
        settings_dialog.click(s, dialog, "StartupBox")
        settings_dialog.press_ok(s, dialog)
        self.assertFalse(os.path.exists(s.autostart_path), "the autostart entry stayed")


if __name__ == "__main__":
    unittest.main()
