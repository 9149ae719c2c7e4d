"""The autostart entry's path at start-up and from the settings dialog, on
the real binary: whatever stands there may not be this program's entry, and
the program's own folder may be one no autostart entry can start it from."""

import os
import random
import re
import shutil
import stat
import subprocess
import unittest

import settings_dialog
from harness import SessionTestCase, wait_until

NOTES = b"Things to remember\nmilk\n"
# This program's own entry for a program that has moved, padded with comments
# to about 1 MiB, well beyond the size an entry is read up to: read, it would
# be rewritten.
OVERSIZED = (b"[Desktop Entry]\nType=Application\nExec=/old/place/clipvane\n"
             + (b"#" * 79 + b"\n") * 13108)


def describe(path):
    """What stands at path, told without following it: type, inode, link
    target, and the bytes of the regular file it is or points at (never those
    of a device). Two equal descriptions mean nothing there was written,
    replaced or removed."""
    try:
        st = os.lstat(path)
    except FileNotFoundError:
        return "nothing"
    text = "inode %d" % st.st_ino
    if stat.S_ISLNK(st.st_mode):
        text += " link to %r" % os.readlink(path)
        try:
            st = os.stat(path)
        except OSError:
            return text
    if not stat.S_ISREG(st.st_mode):
        return text + " type %o" % stat.S_IFMT(st.st_mode)
    with open(path, "rb") as f:
        data = f.read()
    return text + " file of %d bytes: %r" % (len(data), data[:200])


class HostileEntryAtStartTest(SessionTestCase):
    """The program starts with something at its entry's path that is not its
    entry: it must start as ever, leave that thing alone and say so once."""
    session_options = {"start_program": False}

    def make_cases(self):
        notes = os.path.join(self.session.home, "notes.txt")

        def link_to(target):
            return lambda path: os.symlink(target, path)

        def file_of(data):
            def make(path):
                with open(path, "wb") as f:
                    f.write(data)
            return make

        return [
            ("link to the user's notes", link_to(notes)),
            ("link to /dev/zero", link_to("/dev/zero")),
            ("FIFO", lambda path: os.mkfifo(path, 0o600)),
            ("own entry beyond the size cap", file_of(OVERSIZED)),
            ("random bytes", file_of(random.Random(15).randbytes(4096))),
        ]

    def test_start_leaves_what_is_not_its_entry_alone(self):
        s = self.session
        os.makedirs(os.path.dirname(s.autostart_path), exist_ok=True)
        notes = os.path.join(s.home, "notes.txt")
        with open(notes, "wb") as f:
            f.write(NOTES)
        for name, make in self.make_cases():
            with self.subTest(case=name):
                make(s.autostart_path)
                before = describe(s.autostart_path)
                started = len(s.programs)
                try:
                    program = s.start_program()
                    self.assertEqual(describe(s.autostart_path), before)
                    with open(notes, "rb") as f:
                        self.assertEqual(f.read(), NOTES, "the user's notes were written over")
                    program.stop()
                    said = [line for line in program.stderr().decode("utf-8", "replace").splitlines()
                            if s.autostart_path in line]
                    self.assertEqual(len(said), 1, "one line in the log about the entry: %r" % said)
                finally:
                    # A copy that hung at start is stopped too.
                    for program in s.programs[started:]:
                        program.stop()
                    os.unlink(s.autostart_path)


class UnfitFolderTest(SessionTestCase):
    """The program run from a folder no autostart entry can start it from:
    ticking the startup box tells the user so instead of writing an entry
    that starts nothing."""
    shared_session = False
    session_options = {"start_program": False}

    def run_from(self, folder):
        """Starts a copy of the program that lives in folder (bytes)."""
        s = self.session
        os.makedirs(folder)
        copy = os.path.join(folder, b"clipvane")
        shutil.copy2(s.binary, copy)
        s.binary = copy
        s.start_program()
        return copy

    def box_text(self, box):
        """A message box's caption and text, as Ctrl+C in the box copies them
        (lines framed by rows of dashes)."""
        s = self.session
        if s.focused_window() != box:
            s.run("xdotool", "windowfocus", str(box))
            wait_until(lambda: s.focused_window() == box, timeout=5,
                       message="the box to have the keyboard focus")
        subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=b"nothing copied yet", env=s.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=10, check=True)
        wait_until(lambda: s.clipboard_text() == "nothing copied yet", timeout=5)
        s.key("ctrl+c")
        copied = wait_until(lambda: s.clipboard_text() != "nothing copied yet" and s.clipboard_text(),
                            timeout=5, message="the box's text on the clipboard")
        pieces = [p.strip("\r\n") for p in re.split(r"-{10,}", copied.replace("\r\n", "\n"))]
        return [p for p in pieces if p]

    def check_refused(self, folder):
        s = self.session
        self.run_from(folder)
        dialog = settings_dialog.open_settings(s)
        settings_dialog.click(s, dialog, "startupBox")
        settings_dialog.click(s, dialog, "saveButton")
        box = s.wait_window(name="^Clipvane$")
        caption, text = self.box_text(box)[:2]
        self.assertEqual(caption, "Clipvane")
        self.assertRegex(text, r"^Clipvane cannot start at log-on from this folder: its path \(.*/clipvane\) "
                               r"contains characters a desktop entry cannot hold\. "
                               r"Move the program to another folder\.$")
        s.key("Return")
        s.wait_unmapped(box)
        self.assertTrue(s.window_info(dialog).viewable, "the dialog stays open for another choice")
        self.assertFalse(os.path.lexists(s.autostart_path), "an entry that starts nothing was written")
        self.assertIsNone(s.read_ini(), "the save went on past the failure")
        return text

    def test_percent_in_the_folder(self):
        folder = os.path.join(self.session.tmp.encode(), b"100%")
        text = self.check_refused(folder)
        self.assertIn("(%s)" % os.path.join(folder, b"clipvane").decode(), text)

    def test_folder_name_that_is_not_utf8(self):
        self.check_refused(os.path.join(self.session.tmp.encode(), b"caf\xe9"))


if __name__ == "__main__":
    unittest.main()
