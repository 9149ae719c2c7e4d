"""Start-up, the tray menu's windows and Exit, on the real binary."""

import os
import unittest

from harness import SessionTestCase, wait_until

SKIP_STATES = {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}


def tree_snapshot(folder):
    """Every file below folder with its bytes, to see that nothing was
    written, created or removed."""
    snapshot = {}
    for dirpath, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(dirpath, name)
            with open(path, "rb") as f:
                snapshot[os.path.relpath(path, folder)] = f.read()
    return snapshot


class StartupStateTest(SessionTestCase):
    def test_only_the_tray_icon_is_mapped(self):
        s = self.session
        icon = s.tray_icon()
        self.assertEqual(s.search(), [icon])
        self.assertEqual(s.wm_class(icon), ("clipvane", "clipvane"))
        self.assertNotEqual(s.parent(icon), s.root(), "the icon is embedded in the tray host")

    def test_the_program_windows_exist_hidden(self):
        s = self.session
        for title in ("Clipvane", "Settings", "History"):
            with self.subTest(window=title):
                found = s.search(name="^%s$" % title, visible=False)
                self.assertTrue(found, "no %r window was created" % title)
                self.assertFalse(any(s.window_info(w).viewable for w in found))

    def test_starting_writes_no_files(self):
        s = self.session
        self.assertIsNone(s.read_ini())
        self.assertFalse(os.path.exists(s.autostart_path))


class TrayMenuTest(SessionTestCase):
    """The menu's accelerators open the windows they name; each window has
    the program's class and stays out of task bars and pagers."""

    def check_window(self, wid, title):
        s = self.session
        self.assertEqual(s.window_name(wid), title)
        self.assertEqual(s.wm_class(wid), ("clipvane", "clipvane"))
        self.assertLessEqual(SKIP_STATES, s.net_wm_state(wid))

    def test_print_screen_item_opens_the_editor(self):
        s = self.session
        s.open_tray_menu()
        s.key("p")
        editor = s.wait_editor()
        self.check_window(editor, "Clipvane")
        s.key("Escape")
        s.wait_unmapped(editor)

    def test_items_show_their_windows(self):
        s = self.session
        for accelerator, title, close_key in (("h", "History", None),
                                              ("t", "Settings", None),
                                              ("a", "Clipvane v 2.1.0.0", "Return")):
            with self.subTest(item=accelerator):
                s.open_tray_menu()
                s.key(accelerator)
                wid = s.wait_window(name="^%s$" % title.replace(".", r"\."))
                self.check_window(wid, title)
                if close_key:
                    s.key(close_key)
                    s.wait_unmapped(wid)


class ExitTest(SessionTestCase):
    """Exit ends the program with code 0 and writes nothing, whatever is
    open. Each case starts its own copy of the program."""

    session_options = {"start_program": False}

    HAND_WRITTEN_INI = (
        b"\xef\xbb\xbf; kept by hand\r\n"
        b"[hook]\r\nprntscr = 1\r\n\r\n"
        b"[Pictures]\nclient_id=0123456789abcde\nunknown=x\n"
    )

    def exit_from_menu(self, program):
        s = self.session
        s.open_tray_menu()
        s.key("x")
        self.assertEqual(program.wait(10), 0)

    def test_exit_writes_nothing(self):
        s = self.session
        for ini, open_first in ((None, None),
                                (self.HAND_WRITTEN_INI, None),
                                (None, ("t", "Settings")),
                                (None, ("h", "History")),
                                (self.HAND_WRITTEN_INI, ("t", "Settings"))):
            with self.subTest(ini=ini is not None, open_first=open_first):
                if os.path.exists(s.ini_path):
                    os.remove(s.ini_path)
                if ini is not None:
                    s.write_ini(ini)
                before = tree_snapshot(s.home)
                program = s.restart_program()
                if open_first:
                    s.open_tray_menu()
                    s.key(open_first[0])
                    s.wait_window(name="^%s$" % open_first[1])
                self.exit_from_menu(program)
                wait_until(lambda: not s.search(), timeout=5, message="every window to go")
                self.assertEqual(tree_snapshot(s.home), before)


if __name__ == "__main__":
    unittest.main()
