"""Delivery on the real binary: Enter in the editor uploads the selection to
a local HTTPS server, saves it as a JPEG file or copies it to the clipboard,
and the result reaches the clipboard, the pop-up and the history window; a
failed upload is retried, then saved with a warning.

A known picture lies on the root window, so every pixel of what is
delivered can be predicted. The server (tests/tools/https_server.py)
records every request it receives; it listens on 127.0.0.1 only.

All classes share one display (the root picture takes a while to put up);
each class starts its own server and restarts the program on a settings
file of its own, since the program reads the server's address at start."""

import base64
import datetime
import json
import os
import quopri
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

from editor_view import (TOOLBAR_DARK, ToolbarView, known_picture, picture_pixel, toolbar_place,
                         wait_screen)
from harness import (HarnessError, Image, MONITOR_H, MONITOR_W, Session, SessionTestCase,
                     holds_for, stop_process, wait_until)
from property_watch import PropertyWatch
import settings_dialog

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER_SCRIPT = os.path.join(HERE, "..", "tools", "https_server.py")

# A drag from the bottom-right corner to the top-left one; wider than high,
# so swapped sides show. It stays inside one 256-pixel block of the
# picture: across a block's seam the colours jump, and JPEG's halved
# colour resolution smears such a jump over tens of levels.
DRAG_FROM, DRAG_TO = (504, 470), (264, 270)
SELECTION = (264, 270, 504, 470)
SEL_W, SEL_H = SELECTION[2] - SELECTION[0], SELECTION[3] - SELECTION[1]
# Outside the selection and clear of the toolbar under it.
REST = (1300, 300)

LINK = "https://i.example/abc.png"
LINK_REPLY = '{"data":{"link":"%s"},"success":true,"status":200}' % LINK
CLIENT_ID = "0123456789abcdef"
USER_AGENT = "Mozilla/3.0 (compatible; Imgur client)"

POPUP_TITLE = "^Clipvane result$"
POPUP_GEOMETRY = (MONITOR_W - 317 - 20, MONITOR_H - 100 - 60, 317, 100)
WARNING_TITLE = r"^Sorry\. Something went wrong$"
HISTORY_TITLE = "^History$"
# The band of the history list just below its title row, where the newest
# row goes, split into the date and the link column (window pixels).
HISTORY_DATE_CELL = (12, 28, 136, 52)
HISTORY_LINK_CELL = (144, 28, 366, 52)
SAVED_NAME = re.compile(r"^(\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2})(_\d+)?\.jpg$")


# --- the server ---------------------------------------------------------------

class Request:
    """One recorded request: method, path, headers and the raw body."""

    def __init__(self, record, body):
        self.method = record["method"]
        self.path = record["path"]
        self.headers = record["headers"]
        self.body = body

    def header(self, name):
        """Every value of the header, in arrival order (names ignore case)."""
        return [v for k, v in self.headers if k.lower() == name.lower()]


def recorded_requests(records):
    """Every request https_server.py wrote into the folder records so far,
    in arrival order (a record is complete once its .json file exists)."""
    if not os.path.isdir(records):
        return []
    found = []
    for name in sorted(os.listdir(records)):
        if not re.fullmatch(r"req-\d{3}\.json", name):
            continue
        base = os.path.join(records, name[:-5])
        with open(base + ".json", encoding="utf-8") as f:
            record = json.load(f)
        with open(base + ".body", "rb") as f:
            found.append(Request(record, f.read()))
    return found


class HttpsServer:
    """The local HTTPS server with a reply script, stopped by its pid."""

    def __init__(self, folder, script):
        self.records = os.path.join(folder, "requests")
        self._stderr = open(os.path.join(folder, "server.stderr"), "wb")
        self.proc = subprocess.Popen(
            [sys.executable, SERVER_SCRIPT, self.records, script,
             "--cert-dir", os.path.join(folder, "server-cert")],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=self._stderr)
        try:
            port = self.proc.stdout.readline().strip()
            cert = self.proc.stdout.readline().strip()
            if not port.isdigit() or not cert:
                raise HarnessError("the HTTPS server did not start (see %s)" % self._stderr.name)
        except BaseException:
            self.stop()
            raise
        self.port, self.cert = int(port), cert.decode()

    def requests(self):
        return recorded_requests(self.records)

    def stop(self):
        stop_process(self.proc)
        self.proc.stdout.close()
        self._stderr.close()


class SilentServer:
    """A plain socket on 127.0.0.1 that takes connections into its backlog
    and never says a word: an upload to it hangs in the TLS handshake. It
    stands in for HttpsServer (nothing is ever recorded)."""

    cert = ""

    def __init__(self, folder=None, script=None):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]

    def requests(self):
        return []

    def stop(self):
        self.sock.close()


def throwaway_certificate(folder):
    """A self-signed certificate for 127.0.0.1 that no server uses: as the
    trusted authority it makes the real server's certificate untrusted."""
    os.makedirs(folder, exist_ok=True)
    cert = os.path.join(folder, "other.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                    "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                    "-days", "1", "-keyout", os.path.join(folder, "other-key.pem"),
                    "-out", cert], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    return cert


# --- what was delivered ---------------------------------------------------------

def form_parts(content_type, body):
    """The parts of a multipart/form-data body, in order, as (headers, value)
    with header names in lower case. Fails on a body that does not follow
    the boundary of content_type."""
    m = re.search(r'boundary="?([^";]+)"?', content_type)
    if not m:
        raise AssertionError("no boundary in %r" % content_type)
    delimiter = b"\r\n--" + m.group(1).encode()
    pieces = (b"\r\n" + body).split(delimiter)
    if pieces[0] != b"" or not pieces[-1].startswith(b"--"):
        raise AssertionError("the body does not open and close with the boundary")
    parts = []
    for piece in pieces[1:-1]:
        if not piece.startswith(b"\r\n") or b"\r\n\r\n" not in piece:
            raise AssertionError("a part without CR LF headers: %r" % piece[:80])
        head, value = piece[2:].split(b"\r\n\r\n", 1)
        headers = {}
        for line in head.decode("ascii").split("\r\n"):
            name, text = line.split(":", 1)
            headers[name.strip().lower()] = text.strip()
        parts.append((headers, value))
    return parts


def decode_image(blob, fmt):
    """A JPEG or PNG as an Image, decoded by ImageMagick."""
    out = subprocess.run(["convert", "%s:-" % fmt, "-depth", "8", "ppm:-"], input=blob,
                         capture_output=True, timeout=30)
    if out.returncode != 0:
        raise AssertionError("convert could not read the %s (%d bytes): %s"
                             % (fmt, len(blob), out.stderr.decode(errors="replace")))
    return Image.from_ppm(out.stdout)


def picture_region(rect):
    """The known picture's pixels inside rect, row by row."""
    left, top, right, bottom = rect
    return bytes(c for y in range(top, bottom) for x in range(left, right)
                 for c in picture_pixel(x, y))


def crop(image, rect):
    """The part of a decoded picture inside rect, as an Image."""
    left, top, right, bottom = rect
    row = image.width * 3
    data = b"".join(bytes(image.data[y * row + left * 3:y * row + right * 3]) for y in range(top, bottom))
    return Image(right - left, bottom - top, data)


def jpeg_differences(image, rect):
    """How a decoded JPEG differs from the known picture inside rect: the
    mean absolute difference, the largest one, and the mean signed
    difference of the red and the green channel. Red grows by one a column
    and green by one a row, so a picture taken even one pixel off shows as
    a signed mean near 1 in one of them, which JPEG's own, unbiased, error
    does not give."""
    want = picture_region(rect)
    got = bytes(image.data)
    n = len(want)
    absolute = [abs(a - b) for a, b in zip(got, want)]
    red = sum(got[i] - want[i] for i in range(0, n, 3)) / (n // 3)
    green = sum(got[i] - want[i] for i in range(1, n, 3)) / (n // 3)
    return sum(absolute) / n, max(absolute), red, green


# --- the shared display ---------------------------------------------------------

_session = None


def setUpModule():
    global _session
    _session = Session(start_program=False).start()
    try:
        _session.show_on_root(known_picture())
    except BaseException:
        _session.stop()
        _session = None
        raise


def tearDownModule():
    global _session
    if _session is not None:
        _session.stop()
        _session = None


class DeliveryCase(SessionTestCase):
    """One server and one program per class, on the shared display."""

    server_class = HttpsServer
    script = "200:" + LINK_REPLY
    pictures = {"upload": 1, "save": 0}
    result = {"use_clipboard": 1, "link_to_clipboard": 1, "image_to_clipboard": 0}
    trusted = True
    stale = False

    @classmethod
    def setUpClass(cls):
        # The display is the module's; only the server and the program are
        # this class's own.
        cls.session = _session
        cls.folder = tempfile.mkdtemp(prefix=cls.__name__ + "-", dir=_session.tmp)
        cls.images_dir = os.path.join(cls.folder, "images")
        os.makedirs(cls.images_dir)
        cls.server = cls.server_class(cls.folder, cls.script)
        try:
            ca_file = cls.server.cert if cls.trusted else throwaway_certificate(cls.folder)
            cls.session.write_ini(cls.settings_text(ca_file))
            cls.fresh_program()
        except BaseException:
            cls.server.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        for program in cls.session.programs:
            program.stop()

    @classmethod
    def fresh_program(cls):
        cls.session.restart_program()

    @classmethod
    def settings_text(cls, ca_file):
        pictures = dict(cls.pictures, images_dir=cls.images_dir, client_id=CLIENT_ID,
                        api_url="https://127.0.0.1:%d/3/image" % cls.server.port,
                        ca_file=ca_file)
        result = dict({"autohide": 0}, **cls.result)
        lines = ["[Pictures]"] + ["%s=%s" % kv for kv in pictures.items()]
        lines += ["", "[Result]"] + ["%s=%s" % kv for kv in result.items()]
        # The arrow is the last tool, so Enter delivers with the pointer
        # anywhere (the text tool would take Enter as a new line).
        lines += ["", "[Tools]", "prev=3"]
        return "\r\n".join(lines) + "\r\n"

    def setUp(self):
        super().setUp()
        s = self.session
        if s.program is None or not s.program.running or self.stale:
            self.fresh_program()
            self.__class__.stale = False
        self.files_before = self.saved_files()
        self.requests_before = len(self.server.requests())

    def tearDown(self):
        s = self.session
        for editor in s.editor_windows():
            s.key("Escape")
            s.wait_unmapped(editor)
        super().tearDown()

    def restart_program(self):
        """Asks for a fresh program before the next case of the class, so
        that it captures no pop-up, history window or warning box left over
        (a later class starts a program of its own anyway)."""
        self.__class__.stale = True

    # --- driving the editor ---

    def open_editor(self):
        s = self.session
        s.key("Print")
        editor = s.wait_editor()
        wait_until(lambda: s.focused_window() in s.editor_windows(), timeout=5,
                   message="the editor to have the keyboard focus")
        return editor

    def select(self, wait=True):
        """Drags the selection and rests the pointer outside it (only a move
        after the release ends the drag for the frames). With wait, also
        waits for the toolbar under it."""
        s = self.session
        toolbar = ToolbarView(*toolbar_place(DRAG_FROM, DRAG_TO))

        def toolbar_shown(shot):
            return shot.pixel(toolbar.left + 5, toolbar.top + 5) == TOOLBAR_DARK

        s.mousemove(*DRAG_FROM)
        if not wait:
            s.drag(DRAG_FROM[0], DRAG_FROM[1], DRAG_TO[0], DRAG_TO[1])
            s.mousemove(*REST)
            return
        # The toolbar follows the pointer only in frames composed while the
        # button is held, so the button stays down until one has shown it
        # (a loaded machine may otherwise release it within one frame).
        s.run("xdotool", "mousedown", "1")
        try:
            s.mousemove(*DRAG_TO)
            wait_screen(s, toolbar_shown, message="the toolbar following the drag")
        finally:
            s.run("xdotool", "mouseup", "1")
        s.mousemove(*REST)
        wait_screen(s, toolbar_shown, message="the toolbar under the selection")

    def capture_and_deliver(self):
        """Opens the editor, selects and delivers with Enter."""
        editor = self.open_editor()
        self.select()
        self.deliver(editor)

    def deliver(self, editor):
        """Enter, and the editor hides at once."""
        s = self.session
        s.key("Return")
        s.wait_unmapped(editor, timeout=1.0)

    # --- looking at the outcome ---

    def saved_files(self):
        return sorted(os.listdir(self.images_dir))

    def new_files(self):
        return [f for f in self.saved_files() if f not in self.files_before]

    def wait_saved(self, count=1, timeout=5.0):
        """The new files once count of them are there and none is still being
        written (a save writes a hidden temporary file first, then renames
        it)."""
        def done():
            files = self.new_files()
            return (len(files) >= count and not any(f.startswith(".") for f in files)
                    and files)
        return wait_until(done, timeout=timeout, message="%d saved files" % count)

    def new_requests(self):
        return self.server.requests()[self.requests_before:]

    def wait_requests(self, count, timeout=10.0):
        requests = wait_until(lambda: len(self.new_requests()) >= count and self.new_requests(),
                              timeout=timeout, message="%d requests at the server" % count)
        self.assertEqual(len(requests), count, "requests at the server")
        return requests

    def assert_nothing_sent(self, duration=0.5):
        holds_for(lambda: not self.new_requests(), duration=duration,
                  message="no request at the server")

    def assert_timestamp_name(self, name, earliest, latest):
        m = SAVED_NAME.match(name)
        self.assertIsNotNone(m, "file name %r is not yyyy-mm-dd_hh-mm-ss.jpg" % name)
        when = datetime.datetime.strptime(m.group(1), "%Y-%m-%d_%H-%M-%S")
        self.assertTrue(earliest.replace(microsecond=0) <= when <= latest,
                        "time stamp %s outside the delivery's time %s .. %s"
                        % (when, earliest, latest))

    def assert_jpeg_of_selection(self, blob):
        self.assertTrue(blob.startswith(b"\xff\xd8"), "not a JPEG: %r" % blob[:16])
        image = decode_image(blob, "jpg")
        self.assertEqual((image.width, image.height), (SEL_W, SEL_H), "JPEG size")
        mean, worst, red, green = jpeg_differences(image, SELECTION)
        # Quality 100 over smooth colour ramps: only rounding is left.
        self.assertLess(mean, 1.5, "mean difference from the selected picture")
        self.assertLess(worst, 8, "largest difference from the selected picture")
        self.assertLess(abs(red), 0.4, "red bias: the picture is shifted sideways")
        self.assertLess(abs(green), 0.4, "green bias: the picture is shifted up or down")

    def upload_of(self, request):
        """The JPEG bytes a request carries, after checking its form."""
        self.assertEqual((request.method, request.path), ("POST", "/3/image"))
        self.assertEqual(request.header("Authorization"), ["Client-ID " + CLIENT_ID])
        self.assertEqual(request.header("User-Agent"), [USER_AGENT])
        content_type = request.header("Content-Type")
        self.assertEqual(len(content_type), 1, "one Content-Type header")
        self.assertRegex(content_type[0], r"^multipart/form-data; boundary=\S+")
        parts = form_parts(content_type[0], request.body)
        names = [re.search(r'name="([^"]*)"', h.get("content-disposition", "")) for h, _ in parts]
        self.assertEqual([m.group(1) if m else None for m in names], ["image", "type"])
        for headers, _ in parts:
            self.assertEqual(headers.get("content-transfer-encoding"), "quoted-printable")
        (_, image), (_, kind) = parts
        self.assertEqual(quopri.decodestring(kind), b"base64")
        # Base64 text in quoted-printable form: only its alphabet, line
        # breaks, soft breaks and the pad character written "=3D".
        self.assertRegex(image.replace(b"=\r\n", b""), rb"^(?:[A-Za-z0-9+/\r\n]|=3D)*$",
                         "the image part is not quoted-printable base64")
        text = quopri.decodestring(image)
        return base64.b64decode(text.replace(b"\r\n", b""), validate=True)

    @staticmethod
    def text_pixels(shot, window, cell):
        """Dark pixels (text on the list's white) in a cell of a window."""
        left, top, right, bottom = cell
        return sum(1 for y in range(window.y + top, window.y + bottom)
                   for x in range(window.x + left, window.x + right)
                   if max(shot.pixel(x, y)) < 110)

    def popup(self):
        found = self.session.search(name=POPUP_TITLE)
        return found[0] if found else None

    def warning_box(self):
        found = self.session.search(name=WARNING_TITLE)
        return found[0] if found else None

    def focus_box(self, box):
        s = self.session
        if s.focused_window() != box:
            s.run("xdotool", "windowfocus", str(box))
            wait_until(lambda: s.focused_window() == box, timeout=5,
                       message="the box to have the keyboard focus")

    def dismiss_warning(self, box):
        s = self.session
        self.focus_box(box)
        s.key("Return")
        s.wait_unmapped(box)

    def box_text(self, box):
        """A message box's caption and text, as Ctrl+C in the box copies
        them to the clipboard (lines framed by rows of dashes)."""
        s = self.session
        self.focus_box(box)
        self.set_clipboard_text("nothing copied yet")
        s.key("ctrl+c")
        copied = wait_until(lambda: (s.clipboard_text() != "nothing copied yet"
                                     and s.clipboard_text()),
                            timeout=5, message="the box's text on the clipboard")
        pieces = [p.strip("\r\n") for p in re.split(r"-{10,}", copied.replace("\r\n", "\n"))]
        pieces = [p for p in pieces if p]
        self.assertGreaterEqual(len(pieces), 2, "caption and text in %r" % copied)
        return pieces[0], pieces[1]

    def set_clipboard_text(self, text):
        """Owns the clipboard with text through xclip, which stays in the
        background serving it until another client takes the clipboard
        (so its output must not be a pipe that is waited on)."""
        s = self.session
        subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=text.encode(), env=s.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=10, check=True)
        wait_until(lambda: s.clipboard_text() == text, timeout=5, message="%r on the clipboard" % text)

    def assert_warning_names(self, box, name):
        """The warning's caption, its first line and the saved file's full
        path on the second; returns the rest (the failure's description)."""
        caption, text = self.box_text(box)
        self.assertEqual(caption, "Sorry. Something went wrong")
        lines = text.split("\n")
        self.assertEqual(lines[0], "Your image has been saved to directory.")
        self.assertEqual(lines[1:2], [os.path.join(self.images_dir, name)])
        reason = "\n".join(lines[2:]).strip()
        self.assertTrue(reason, "a description of the failure after the path: %r" % text)
        return reason

    def tray_pixels(self, shot=None):
        """The tray icon's pixels as the screen shows them."""
        s = self.session
        info = s.window_info(s.tray_icon())
        shot = shot or s.screenshot()
        return bytes(c for y in range(info.y, info.y + info.height)
                     for x in range(info.x, info.x + info.width) for c in shot.pixel(x, y))


class UploadTest(DeliveryCase):
    """Upload and save on; the server replies with a link."""

    pictures = {"upload": 1, "save": 1}

    def test_enter_uploads_the_selection_and_shows_the_link(self):
        s = self.session
        self.addCleanup(self.restart_program)
        # The history window, open before the upload, shows its empty list.
        s.open_tray_menu()
        s.key("h")
        history = s.wait_window(name=HISTORY_TITLE)
        info = s.window_info(history)
        self.assertEqual((info.width, info.height), (411, 219))

        def painted_and_empty(shot):
            # The list's white below its rows shows once the window is drawn.
            return (shot.pixel(info.x + 200, info.y + 120) == (255, 255, 255)
                    and [self.text_pixels(shot, info, cell)
                         for cell in (HISTORY_DATE_CELL, HISTORY_LINK_CELL)] == [0, 0])

        wait_screen(s, painted_and_empty, message="the history list drawn without rows")

        editor = self.open_editor()
        self.select()
        earliest = datetime.datetime.now()
        self.deliver(editor)
        (request,) = self.wait_requests(1)
        jpeg = self.upload_of(request)
        self.assert_jpeg_of_selection(jpeg)

        wait_until(lambda: s.clipboard_text() == LINK, timeout=5,
                   message="the link on the clipboard")
        popup = s.wait_window(name=POPUP_TITLE)
        self.assertEqual(s.window_info(popup).geometry, POPUP_GEOMETRY)
        # The history window shows again with a row in its list.
        s.wait_mapped(history)
        wait_screen(s, lambda shot: all(self.text_pixels(shot, info, cell) > 30
                                        for cell in (HISTORY_DATE_CELL, HISTORY_LINK_CELL)),
                    message="a date and a link in the history's first row")

        # One encoding serves the upload and the file.
        (name,) = self.wait_saved()
        self.assert_timestamp_name(name, earliest, datetime.datetime.now())
        with open(os.path.join(self.images_dir, name), "rb") as f:
            self.assertEqual(f.read(), jpeg, "the saved file differs from the upload")
        holds_for(lambda: len(self.new_requests()) == 1, duration=0.5,
                  message="a single request")
        self.assertIsNone(self.warning_box())

    def test_empty_selection_sends_and_saves_nothing(self):
        s = self.session
        editor = self.open_editor()
        s.key("Return")
        s.wait_unmapped(editor)
        self.assert_nothing_sent(duration=1.0)
        self.assertEqual(self.new_files(), [])
        self.assertIsNone(self.popup())
        self.assertIsNone(self.warning_box())

    def test_escape_closes_the_editor_without_delivering(self):
        s = self.session
        editor = self.open_editor()
        self.select()
        s.key("Escape")
        s.wait_unmapped(editor, timeout=1.0)
        self.assert_nothing_sent(duration=1.0)
        self.assertEqual(self.new_files(), [])
        self.assertIsNone(self.popup())


class PopupFadeTest(DeliveryCase):
    """Autohide on: the pop-up fades in when the link comes and fades out
    three seconds later, one opacity step a timer tick."""

    result = dict(DeliveryCase.result, autohide=1)

    def test_each_fade_step_reaches_the_x_server_as_it_is_set(self):
        s = self.session
        self.addCleanup(self.restart_program)
        # The pop-up's window is made, hidden, at start.
        (popup,) = s.search(name=POPUP_TITLE, visible=False)
        watch = PropertyWatch(s.display, popup, "_NET_WM_WINDOW_OPACITY")
        self.addCleanup(watch.stop)
        self.capture_and_deliver()
        s.wait_window(name=POPUP_TITLE, timeout=10)
        s.wait_unmapped(popup, timeout=3 + 10)
        # The last change, back to the hidden opacity, follows the unmap.
        def settled():
            before = len(watch.recorded())
            time.sleep(0.3)
            return len(watch.recorded()) == before

        wait_until(settled, timeout=5, message="the opacity changes to stop")
        changes = watch.recorded()
        stamps = [stamp for stamp, _ in changes]
        # The two fades lie three seconds apart.
        gaps = [b - a for a, b in zip(stamps, stamps[1:])]
        split = gaps.index(max(gaps)) + 1
        fade_in, fade_out = changes[:split], changes[split:]

        def span(steps):
            return steps[-1][0] - steps[0][0]

        def opacity(value):
            return round(value * 255 / 0xFFFFFFFF) if value is not None else None

        self.assertGreaterEqual(len(fade_in), 15, "fade-in steps at the server: %r" % fade_in)
        self.assertGreaterEqual(len(fade_out), 15, "fade-out steps at the server: %r" % fade_out)
        self.assertEqual(opacity(fade_in[-1][1]), 255, "the fade-in's end")
        self.assertEqual(opacity(fade_out[-1][1]), 50, "the opacity the hidden pop-up keeps")
        # Each step shows when it is set, one a tick: not held back and sent
        # in one go (the first step alone once went out with the window).
        self.assertGreaterEqual(span(fade_in[1:]), 10,
                                "fade-in steps 2 to %d came within %d ms (server ms: %r)"
                                % (len(fade_in), span(fade_in[1:]), stamps[:split]))
        self.assertGreaterEqual(span(fade_out), 10,
                                "the %d fade-out steps came within %d ms (server ms: %r)"
                                % (len(fade_out), span(fade_out), stamps[split:]))


class ClientIdAddedWhileRunningTest(DeliveryCase):
    """The program starts without a client id; one is added to the settings
    file while it runs, and Ok in the settings dialog loads it."""

    @classmethod
    def settings_text(cls, ca_file):
        text = super().settings_text(ca_file)
        return text.replace("client_id=%s\r\n" % CLIENT_ID, "")

    def test_ok_in_the_settings_dialog_brings_the_client_id_to_the_next_upload(self):
        s = self.session
        self.addCleanup(self.restart_program)
        text = s.read_ini().decode("utf-8")
        self.assertNotIn("client_id", text)
        s.write_ini(text.replace("[Pictures]\r\n", "[Pictures]\r\nclient_id=%s\r\n" % CLIENT_ID, 1))
        dialog = settings_dialog.open_settings(s)
        settings_dialog.press_ok(s, dialog)
        self.capture_and_deliver()
        (request,) = self.wait_requests(1)
        self.assertEqual(request.header("Authorization"), ["Client-ID " + CLIENT_ID])
        self.assertIn("client_id=%s\r\n" % CLIENT_ID, s.read_ini().decode("utf-8"),
                      "Ok dropped the added key")


class ThreeFailuresTest(DeliveryCase):
    """Every reply is a 500."""

    script = "500"

    def test_three_attempts_then_saved_with_a_warning(self):
        s = self.session
        self.addCleanup(self.restart_program)
        editor = self.open_editor()
        self.select()
        earliest = datetime.datetime.now()
        self.deliver(editor)
        box = s.wait_window(name=WARNING_TITLE, timeout=10)
        requests = self.new_requests()
        self.assertEqual(len(requests), 3, "attempts")
        jpeg = self.upload_of(requests[0])
        self.assertEqual([r.body for r in requests[1:]], [requests[0].body] * 2,
                         "every attempt sends the same body")
        # Saved whatever the save setting, before the warning.
        (name,) = self.wait_saved()
        self.assert_timestamp_name(name, earliest, datetime.datetime.now())
        with open(os.path.join(self.images_dir, name), "rb") as f:
            self.assertEqual(f.read(), jpeg)
        self.assertIsNone(self.popup())
        self.dismiss_warning(box)
        holds_for(lambda: len(self.new_requests()) == 3, duration=0.5,
                  message="no fourth attempt")
        self.assertIsNone(self.popup())


class RetryTest(DeliveryCase):
    """A 500, then a link."""

    script = "500,200:" + LINK_REPLY

    def test_second_attempt_delivers_one_result(self):
        s = self.session
        self.addCleanup(self.restart_program)
        self.capture_and_deliver()
        popup = s.wait_window(name=POPUP_TITLE, timeout=10)
        self.assertEqual(s.window_info(popup).geometry, POPUP_GEOMETRY)
        self.assertEqual(s.clipboard_text(), LINK)
        first, second = self.wait_requests(2)
        self.assertEqual(second.body, first.body, "the retry sends the same body")
        self.assert_jpeg_of_selection(self.upload_of(second))
        holds_for(lambda: len(self.new_requests()) == 2 and self.warning_box() is None,
                  duration=0.5, message="two requests and no warning")
        self.assertEqual(self.new_files(), [], "a file with save off")


class UntrustedServerTest(DeliveryCase):
    """The server's certificate is not the one the program trusts."""

    trusted = False

    def test_nothing_sent_picture_saved_with_a_warning(self):
        s = self.session
        self.addCleanup(self.restart_program)
        editor = self.open_editor()
        self.select()
        earliest = datetime.datetime.now()
        self.deliver(editor)
        box = s.wait_window(name=WARNING_TITLE, timeout=15)
        self.assertEqual(self.new_requests(), [], "the picture reached an untrusted server")
        (name,) = self.wait_saved()
        self.assert_timestamp_name(name, earliest, datetime.datetime.now())
        with open(os.path.join(self.images_dir, name), "rb") as f:
            self.assert_jpeg_of_selection(f.read())
        self.assertIsNone(self.popup())
        self.dismiss_warning(box)


class SaveOnlyTest(DeliveryCase):
    """Upload off, save on."""

    pictures = {"upload": 0, "save": 1}

    def test_enter_saves_one_file_of_the_selection(self):
        editor = self.open_editor()
        self.select()
        earliest = datetime.datetime.now()
        self.deliver(editor)
        (name,) = self.wait_saved()
        self.assert_timestamp_name(name, earliest, datetime.datetime.now())
        with open(os.path.join(self.images_dir, name), "rb") as f:
            self.assert_jpeg_of_selection(f.read())
        self.assert_nothing_sent()
        self.assertEqual(self.new_files(), [name])

    def test_ctrl_a_then_enter_saves_the_whole_monitor(self):
        # A capture made with the keyboard alone: no pointer drag at all.
        editor = self.open_editor()
        self.session.key("ctrl+a")
        self.deliver(editor)
        (name,) = self.wait_saved()
        with open(os.path.join(self.images_dir, name), "rb") as f:
            image = decode_image(f.read(), "jpg")
        self.assertEqual((image.width, image.height), (MONITOR_W, MONITOR_H), "JPEG size")
        # The corners and the middle are the monitor's own, unshifted (each
        # inside one block of the known picture, away from its seams).
        for rect in ((0, 0, 160, 96), (1808, 1040, MONITOR_W, MONITOR_H), (784, 528, 992, 592)):
            with self.subTest(rect=rect):
                mean, worst, red, green = jpeg_differences(crop(image, rect), rect)
                self.assertLess(mean, 1.5)
                self.assertLess(worst, 8)
                self.assertLess(abs(red), 0.4)
                self.assertLess(abs(green), 0.4)
        self.assert_nothing_sent()

    def test_two_deliveries_in_one_second_both_survive(self):
        # The two saves must fall into the same second of the clock; the
        # pair is repeated until they do (each round takes well under one).
        deliveries, names = 0, []
        for _ in range(6):
            # Start just after a second begins, to leave the most room.
            time.sleep(1.02 - time.time() % 1.0)
            for _ in range(2):
                editor = self.open_editor()
                self.select(wait=False)
                self.deliver(editor)
                deliveries += 1
            names = self.wait_saved(deliveries)
            self.assertEqual(len(names), deliveries, "every delivery keeps its own file")
            stamps = [SAVED_NAME.match(n) for n in names[-2:]]
            self.assertTrue(all(stamps), "time-stamped names: %r" % names)
            if stamps[0].group(1) == stamps[1].group(1):
                break
        else:
            self.skipTest("no two deliveries landed in the same second: %r" % names)
        first, second = sorted(names[-2:], key=len)
        self.assertEqual(second, first[:-len(".jpg")] + "_2.jpg")
        for name in (first, second):
            with open(os.path.join(self.images_dir, name), "rb") as f:
                self.assertEqual(decode_image(f.read(), "jpg").width, SEL_W)
        self.assert_nothing_sent()


class ClipboardPictureTest(DeliveryCase):
    """Upload and save off; the picture goes to the clipboard."""

    pictures = {"upload": 0, "save": 0}
    result = {"use_clipboard": 1, "link_to_clipboard": 0, "image_to_clipboard": 1}

    def test_enter_copies_the_picture_and_keeps_the_editor(self):
        s = self.session
        editor = self.open_editor()
        self.select()
        s.key("Return")
        png = wait_until(lambda: s.clipboard_png(), timeout=5,
                         message="a picture on the clipboard")
        image = decode_image(png, "png")
        self.assertEqual((image.width, image.height), (SEL_W, SEL_H))
        self.assertTrue(bytes(image.data) == picture_region(SELECTION),
                        "the clipboard picture is not the selected part of the screen")
        holds_for(lambda: s.window_info(editor).viewable, duration=0.5,
                  message="the editor open")
        self.assert_nothing_sent()
        self.assertEqual(self.new_files(), [])



class ServiceErrorTest(DeliveryCase):
    """The service refuses the upload with a message of its own; saving is
    on, so the delivery has written the picture already."""

    pictures = {"upload": 1, "save": 1}
    script = '403:{"data":{"error":"Too many uploads from this address"},"success":false,"status":403}'

    def test_one_file_and_the_warning_names_it_with_status_and_message(self):
        s = self.session
        self.addCleanup(self.restart_program)
        normal = self.tray_pixels()
        self.capture_and_deliver()
        box = s.wait_window(name=WARNING_TITLE, timeout=10)
        (name,) = self.wait_saved()
        jpeg = self.upload_of(self.new_requests()[0])
        with open(os.path.join(self.images_dir, name), "rb") as f:
            self.assertEqual(f.read(), jpeg)
        reason = self.assert_warning_names(box, name)
        self.assertIn("403", reason)
        self.assertIn("Too many uploads from this address", reason)

        # The tray animates while the warning waits, and only then.
        shots = set()
        wait_until(lambda: shots.add(self.tray_pixels()) or len(shots - {normal}) >= 2,
                   timeout=5, message="two different busy frames in the tray")
        self.dismiss_warning(box)
        wait_until(lambda: self.tray_pixels() == normal, timeout=2,
                   message="the tray's normal picture")
        holds_for(lambda: self.tray_pixels() == normal, duration=0.5,
                  message="the tray's normal picture")
        self.assertEqual(self.new_files(), [name], "one file for the failed upload")


class NoLinkTest(DeliveryCase):
    """The reply parses but holds no link; saving is off."""

    script = '200:{"success":true,"status":200}'

    def test_picture_saved_with_a_warning_and_the_clipboard_kept(self):
        s = self.session
        self.addCleanup(self.restart_program)
        self.set_clipboard_text("kept text")
        self.capture_and_deliver()
        box = s.wait_window(name=WARNING_TITLE, timeout=10)
        (name,) = self.wait_saved()
        self.assertEqual(s.clipboard_text(), "kept text", "the clipboard after a reply without a link")
        self.assertIsNone(self.popup())
        with open(os.path.join(self.images_dir, name), "rb") as f:
            self.assert_jpeg_of_selection(f.read())
        reason = self.assert_warning_names(box, name)
        self.assertIn("no link", reason.lower())
        self.dismiss_warning(box)


class EmptyLinkTest(NoLinkTest):
    """The reply's link is the empty text."""

    script = '200:{"data":{"link":""},"success":true,"status":200}'


class PictureOnClipboardUploadTest(DeliveryCase):
    """Upload on with the picture, not the link, going to the clipboard."""

    result = {"use_clipboard": 1, "link_to_clipboard": 0, "image_to_clipboard": 1}

    def test_the_picture_stays_on_the_clipboard_after_the_link_comes(self):
        s = self.session
        self.addCleanup(self.restart_program)
        self.capture_and_deliver()
        (request,) = self.wait_requests(1)
        self.assert_jpeg_of_selection(self.upload_of(request))
        s.wait_window(name=POPUP_TITLE, timeout=10)
        png = wait_until(lambda: s.clipboard_png(), timeout=5, message="a picture on the clipboard")
        self.assertTrue(bytes(decode_image(png, "png").data) == picture_region(SELECTION),
                        "the clipboard picture is not the selected part of the screen")
        self.assertNotEqual(s.clipboard_text(), LINK)


class TypedTextTest(DeliveryCase):
    """Text still being typed in the text tool, not committed, is part of
    the delivered picture; and Enter keeps delivering after the text tool
    has been used (upload off, save on, so only files count)."""

    pictures = {"upload": 0, "save": 1}
    CLICK = (300, 300)

    def saved_image(self, name):
        with open(os.path.join(self.images_dir, name), "rb") as f:
            return decode_image(f.read(), "jpg")

    def changed_pixels(self, image, rows):
        """Pixels of the saved picture that differ clearly from the screen
        (more than JPEG's rounding) in the rows, screen coordinates, across
        the selection."""
        left, top = SELECTION[0], SELECTION[1]
        found = 0
        for y in range(rows[0], rows[1]):
            for x in range(SEL_W):
                got, want = image.pixel(x, y - top), picture_pixel(x + left, y)
                if sum(abs(a - b) for a, b in zip(got, want)) > 60:
                    found += 1
        return found

    def type_on_selection(self, text):
        """Opens the editor, selects, and types text with the text tool at
        CLICK, leaving it uncommitted; gives the editor window."""
        s = self.session
        editor = self.open_editor()
        self.select()
        s.key("ctrl+5")
        s.mousemove(*self.CLICK)
        s.click(*self.CLICK)
        time.sleep(0.3)
        s.type_text(text)
        return editor

    def test_uncommitted_text_is_delivered_with_the_upload_button(self):
        s = self.session
        editor = self.type_on_selection("Hello")
        toolbar = ToolbarView(*toolbar_place(DRAG_FROM, DRAG_TO))
        s.click(toolbar.left + 431 + 29, toolbar.top + 11 + 29)
        s.wait_unmapped(editor)
        (name,) = self.wait_saved()
        image = self.saved_image(name)
        # The first row of text lies 42 to 56 pixels below the click.
        qy = self.CLICK[1]
        self.assertGreater(self.changed_pixels(image, (qy + 42, qy + 56)), 20, "the typed text")
        self.assertEqual(self.changed_pixels(image, (SELECTION[1], qy + 30)), 0,
                         "changes above the text")

    def test_enter_delivers_after_the_text_tool_was_used(self):
        s = self.session
        self.addCleanup(self.restart_program)
        editor = self.type_on_selection("Hi")
        s.key("ctrl+4")
        s.key("Return")
        s.wait_unmapped(editor, timeout=2)
        self.wait_saved(1)
        for round_ in range(2, 4):
            editor = self.open_editor()
            self.select()
            s.key("Return")
            s.wait_unmapped(editor, timeout=2)
            files = self.wait_saved(round_)
            self.assertEqual(len(files), round_, "one file a delivery")


class StalledUploadExitTest(DeliveryCase):
    """The server takes the connection and never answers: the upload hangs
    until the program ends, which keeps the picture (saving is off)."""

    server_class = SilentServer

    def deliver_and_hang(self):
        self.capture_and_deliver()
        # The upload is under way; nothing comes back.
        holds_for(lambda: not self.new_files() and self.warning_box() is None, duration=0.5,
                  message="a hanging upload")

    def assert_saved_and_ended(self, program, started):
        self.assertEqual(program.wait(5), 0, "exit code")
        self.assertLess(time.monotonic() - started, 2.5, "seconds to end")
        (name,) = self.new_files()
        with open(os.path.join(self.images_dir, name), "rb") as f:
            self.assert_jpeg_of_selection(f.read())

    def test_exit_saves_the_picture_and_ends_at_once(self):
        s = self.session
        program = s.program
        self.deliver_and_hang()
        s.open_tray_menu()
        started = time.monotonic()
        s.key("x")
        self.assert_saved_and_ended(program, started)

    def test_a_termination_signal_saves_the_picture_and_ends_at_once(self):
        # A polite end from the session or a service manager, Ctrl+C in the
        # terminal, and the terminal or session going away all end the same
        # orderly way: the picture kept, the socket taken away.
        s = self.session
        socket_file = os.path.join(s.runtime_dir, "clipvane-" + s.display)
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=number.name):
                program = s.program
                if not program.running:
                    program = s.restart_program()
                self.assertTrue(os.path.exists(socket_file), "the running copy's socket")
                self.files_before = self.saved_files()
                self.deliver_and_hang()
                started = time.monotonic()
                program.proc.send_signal(number)
                self.assert_saved_and_ended(program, started)
                self.assertFalse(os.path.exists(socket_file), "the socket left behind")

    def test_sigint_with_nothing_running_ends_cleanly_and_saves_nothing(self):
        s = self.session
        program = s.program
        program.proc.send_signal(signal.SIGINT)
        self.assertEqual(program.wait(5), 0, "exit code")
        self.assertEqual(self.new_files(), [])


if __name__ == "__main__":
    unittest.main()
