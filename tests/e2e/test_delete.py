"""Deleting an upload from the image host on the real binary: a picture is
uploaded to the local HTTPS server (tests/tools/https_server.py), the
history window's Delete asks first, and once confirmed the server gets the
DELETE of the picture's code with the upload's authorisation, and the row
is marked as deleted."""

import os
import tempfile
import unittest

from harness import Session, SessionTestCase, holds_for, wait_until
from test_delivery import (CLIENT_ID, DRAG_FROM, DRAG_TO, HISTORY_LINK_CELL, HISTORY_TITLE, REST,
                           HttpsServer)

LINK = "https://i.example/a.png"
DELETE_CODE = "Del3te-Code_9"
SCRIPT = ('200:{"data":{"link":"%s","deletehash":"%s"},"success":true,"status":200},'
          '200:{"data":true,"success":true,"status":200}' % (LINK, DELETE_CODE))


def text_columns(shot, window, cell):
    """The x offsets (window pixels) of the columns of a cell that hold
    dark pixels, text on the list's white."""
    left, top, right, bottom = cell
    return [x - window.x for x in range(window.x + left, window.x + right)
            if any(max(shot.pixel(x, y)) < 110 for y in range(window.y + top, window.y + bottom))]


class DeleteFromHostTest(SessionTestCase):
    session_options = {"start_program": False}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.folder = tempfile.mkdtemp(prefix="delete-", dir=cls.session.tmp)
        cls.server = HttpsServer(cls.folder, SCRIPT)
        images = os.path.join(cls.folder, "images")
        os.makedirs(images)
        cls.session.write_ini("\r\n".join([
            "[Pictures]", "upload=1", "save=0", "images_dir=" + images, "client_id=" + CLIENT_ID,
            "api_url=https://127.0.0.1:%d/3/image" % cls.server.port, "ca_file=" + cls.server.cert,
            "", "[Result]", "autohide=0", "use_clipboard=1", "link_to_clipboard=1",
            "", "[Tools]", "prev=3", ""]))
        cls.session.restart_program()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        super().tearDownClass()

    def upload(self):
        s = self.session
        s.key("Print")
        editor = s.wait_editor()
        wait_until(lambda: s.focused_window() in s.editor_windows(), timeout=5,
                   message="the editor to have the keyboard focus")
        s.mousemove(*DRAG_FROM)
        s.drag(DRAG_FROM[0], DRAG_FROM[1], DRAG_TO[0], DRAG_TO[1])
        s.mousemove(*REST)
        s.key("Return")
        s.wait_unmapped(editor, timeout=2.0)
        wait_until(lambda: len(self.server.requests()) == 1, timeout=10,
                   message="the upload at the server")
        wait_until(lambda: s.clipboard_text() == LINK, timeout=5, message="the link back")

    def focus(self, window):
        s = self.session
        if s.focused_window() != window:
            s.run("xdotool", "windowfocus", str(window))
        wait_until(lambda: s.focused_window() == window, timeout=5,
                   message="the history window to have the keyboard focus")

    def test_delete_in_the_history_asks_then_deletes_on_the_host(self):
        s = self.session
        self.upload()
        s.open_tray_menu()
        s.key("h")
        history = s.wait_window(name=HISTORY_TITLE)
        info = s.window_info(history)
        self.focus(history)

        def link_shown():
            columns = text_columns(s.screenshot(), info, HISTORY_LINK_CELL)
            return columns and max(columns)

        link_end = wait_until(link_shown, timeout=5, message="the link in the first row")

        # Delete on the newest row asks first; Escape answers Cancel.
        s.key("Delete")
        box = wait_until(lambda: s.focused_window() not in (history, None) and s.focused_window(),
                         timeout=5, message="the question to take the focus")
        s.key("Escape")
        s.wait_unmapped(box)
        holds_for(lambda: len(self.server.requests()) == 1, duration=0.5,
                  message="nothing sent on Cancel")

        self.focus(history)
        s.key("Delete")
        box = wait_until(lambda: s.focused_window() not in (history, None) and s.focused_window(),
                         timeout=5, message="the question to take the focus")
        s.key("alt+d")
        wait_until(lambda: len(self.server.requests()) == 2, timeout=10,
                   message="the DELETE at the server")
        request = self.server.requests()[1]
        self.assertEqual(request.method, "DELETE")
        self.assertEqual(request.path, "/3/image/" + DELETE_CODE)
        self.assertEqual(request.header("Authorization"), ["Client-ID " + CLIENT_ID])
        self.assertEqual(request.body, b"")

        # " (deleted)" follows the link in its cell.
        wait_until(lambda: (link_shown() or 0) > link_end + 20, timeout=5,
                   message="the row marked as deleted")
        holds_for(lambda: len(self.server.requests()) == 2, duration=0.5, message="one DELETE")


if __name__ == "__main__":
    unittest.main()
