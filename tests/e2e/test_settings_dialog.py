"""The settings dialog on the real binary: what Ok writes to the settings
file and to the autostart entry."""

import os
import re
import unittest

import settings_dialog
from harness import SessionTestCase, wait_until

SKIP_STATES = {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}


class SettingsDialogTest(SessionTestCase):
    shared_session = False  # each case starts from no settings file

    def test_dialog_window(self):
        s = self.session
        dialog = settings_dialog.open_settings(s)
        info = s.window_info(dialog)
        # Laid out for its text at 96 dpi: about 780 x 260, room for every
        # caption and still small on any screen.
        self.assertTrue(600 <= info.width <= 1000 and 200 <= info.height <= 400, (info.width, info.height))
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
        settings_dialog.click(s, dialog, "startupBox")
        settings_dialog.press_ok(s, dialog)
        self.assertTrue(os.path.exists(s.autostart_path), "no autostart entry after Ok")
        with open(s.autostart_path, encoding="utf-8") as f:
            entry = f.read()
        self.assertIn("[Desktop Entry]", entry)
        exec_line = re.search(r"^Exec=(.*)$", entry, re.M)
        self.assertIsNotNone(exec_line, entry)
        self.assertIn(os.path.realpath(s.binary), exec_line.group(1))

        dialog = settings_dialog.open_settings(s)
        settings_dialog.click(s, dialog, "startupBox")
        settings_dialog.press_ok(s, dialog)
        self.assertFalse(os.path.exists(s.autostart_path), "the autostart entry stayed")


class AutostartEntryAtStartTest(SessionTestCase):
    """An autostart entry that is there before the program starts."""
    shared_session = False
    session_options = {"start_program": False}

    def write_entry(self, text):
        path = self.session.autostart_path
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(text.encode())
        # An old time stamp shows any write, however soon it comes.
        os.utime(path, (1000000000, 1000000000))
        return os.stat(path)

    def read_entry(self):
        with open(self.session.autostart_path, "rb") as f:
            return f.read().decode()

    def exec_line(self):
        return 'Exec="%s"' % os.path.realpath(self.session.binary)

    def test_entry_switched_off_by_the_desktop_stays_off_until_the_box_is_ticked(self):
        s = self.session
        entry = ("[Desktop Entry]\nType=Application\nName=Clipvane\nExec=/old/place/clipvane\n"
                 "Hidden=true\nX-Extra=1\n")
        before = self.write_entry(entry)
        s.start_program()
        # The box shows it off: Ok with it unticked leaves the file alone.
        dialog = settings_dialog.open_settings(s)
        settings_dialog.press_ok(s, dialog)
        self.assertEqual(self.read_entry(), entry)
        after = os.stat(s.autostart_path)
        self.assertEqual((after.st_ino, after.st_mtime), (before.st_ino, before.st_mtime),
                         "the entry was written")
        # Ticking the box switches it on and points it here; the rest stays.
        dialog = settings_dialog.open_settings(s)
        settings_dialog.click(s, dialog, "startupBox")
        settings_dialog.press_ok(s, dialog)
        self.assertEqual(self.read_entry(),
                         "[Desktop Entry]\nType=Application\nName=Clipvane\n%s\nHidden=false\nX-Extra=1\n"
                         % self.exec_line())

    def test_entry_of_a_moved_program_changes_its_exec_line_only(self):
        s = self.session
        self.write_entry("[Desktop Entry]\nType=Application\n# mine\nExec=/old/place/clipvane\n"
                         "X-GNOME-Autostart-enabled=true\nX-Extra=1\n")
        s.start_program()
        expected = ("[Desktop Entry]\nType=Application\n# mine\n%s\n"
                    "X-GNOME-Autostart-enabled=true\nX-Extra=1\n" % self.exec_line())
        wait_until(lambda: self.read_entry() == expected, timeout=5,
                   message="the entry's Exec line to point at the program")
        # Settled: Ok with the box ticked (as it shows) writes nothing more.
        settled = os.stat(s.autostart_path)
        dialog = settings_dialog.open_settings(s)
        settings_dialog.press_ok(s, dialog)
        self.assertEqual(self.read_entry(), expected)
        self.assertEqual(os.stat(s.autostart_path).st_ino, settled.st_ino)


if __name__ == "__main__":
    unittest.main()
