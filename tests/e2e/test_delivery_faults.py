"""Upload failures on the real binary, one row of FAULTS each: the local
HTTPS server (tests/tools/https_server.py) misbehaves in one way, the
selection is delivered with Enter, and the user must get the warning box
that names the saved file and says in plain words what went wrong, the
picture must be on disk exactly once, the clipboard must keep what it had,
and the program must go on working.

One program serves every row: the upload address is read at start, so the
server keeps one port and is re-scripted between rows (it runs inside this
process, built from the server script's own classes, so its replies, its
TLS settings and even its listening socket can change under a running
program). The program's time limits are cut through CLIPVANE_UPLOAD_LIMITS
so that a stalled or trickling host fails in seconds.

SaveFallbackTest does the same for saving: an images folder that cannot
take the picture sends it to the Pictures folder with a warning.

The display and its known root picture are test_delivery's module fixture."""

import collections
import importlib.util
import os
import socket
import ssl
import sys
import threading
import time
import unittest
import warnings

import test_delivery
from harness import holds_for, wait_until
from test_delivery import (DeliveryCase, POPUP_TITLE, REST, SAVED_NAME, WARNING_TITLE,
                           SilentServer)

HERE = os.path.dirname(os.path.abspath(__file__))
HOST = "127.0.0.1"
# connect_ms, low_speed_seconds, total_ms: three two-second stalls fit.
LIMITS = "2000,2,8000"
TOTAL_SECONDS = 8
WRONG_HOST = "images.example"
SENTINEL = "clipboard text from before the upload"
LINK = "https://i.example/pic.png"

# Words a user should never have to read: the inside of a library.
RAW_WORDS = ("json.exception", "parse_error", "nlohmann", "libcurl", "curl", "CURLE",
             "openssl", "SSL routines", "error:0", "errno", "network error", "<html")


def _load_server_module():
    sys.path.insert(0, os.path.join(HERE, "..", "tools"))
    try:
        return importlib.import_module("https_server")
    finally:
        sys.path.pop(0)


https_server = _load_server_module()


# --- the server -----------------------------------------------------------------

class TimedHandler(https_server.Handler):
    """Notes when each request's body has arrived, for the pause checks."""

    def read_body(self):
        body = super().read_body()
        self.server.arrivals.append(time.monotonic())
        return body


class TimedServer(https_server.Server):
    """Notes when each connection is taken, before its handshake."""

    def get_request(self):
        request = super().get_request()
        self.accepts.append(time.monotonic())
        return request


class FaultServer:
    """The test server on one fixed port, re-scripted row by row. It stands
    in for test_delivery's HttpsServer: port, cert (here a bundle that also
    trusts the wrong-name certificate), requests() and stop()."""

    def __init__(self, folder, script):
        self.folder = folder
        cert_dir = os.path.join(folder, "server-cert")
        os.makedirs(cert_dir, exist_ok=True)
        cert, key = https_server.make_certificate(cert_dir)
        wrong_cert, wrong_key = https_server.make_certificate(cert_dir, WRONG_HOST)
        # The wrong-name certificate is trusted too, so that its name is the
        # only thing wrong with it.
        self.cert = os.path.join(folder, "trusted.pem")
        with open(self.cert, "wb") as out:
            for path in (cert, wrong_cert):
                with open(path, "rb") as f:
                    out.write(f.read())
        self.contexts = {"any": self._context(cert, key),
                         "wrong-host": self._context(wrong_cert, wrong_key),
                         "tls1.0": self._context(cert, key, tls10=True)}
        self.server = None
        self.port = 0
        self.rows = 0
        self.script(script)
        self.open()

    @staticmethod
    def _context(cert, key, tls10=False):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        if tls10:
            only_tls10(context)
        return context

    def open(self):
        """Listens (again) on the same port; the program's address stays good."""
        server = TimedServer((HOST, self.port), TimedHandler)
        server.tls = self.contexts[self.tls]
        server.lock = threading.Lock()
        server.cookie = None
        self.server = server
        self.port = server.server_address[1]
        self._apply()
        threading.Thread(target=server.serve_forever, daemon=True).start()

    def close(self):
        """Stops listening: a connection to the port is refused."""
        if self.server is not None:
            self.server.shutdown()
            self.server.server_close()
            self.server = None

    def script(self, text, tls="any"):
        """New replies and TLS settings from the next connection on, with a
        fresh record folder and request count."""
        self.rows += 1
        self.records = os.path.join(self.folder, "requests-%02d" % self.rows)
        os.makedirs(self.records)
        self.replies = https_server.parse_script(text.replace("{port}", str(self.port)))
        self.tls = tls
        self._apply()

    def _apply(self):
        server = self.server
        if server is None:
            return
        with server.lock:
            server.replies = self.replies
            server.count = 0
            server.record_dir = self.records
            server.tls = self.contexts[self.tls]
            server.arrivals = []
            server.accepts = []

    def arrivals(self):
        return list(self.server.arrivals) if self.server else []

    def accepts(self):
        return list(self.server.accepts) if self.server else []

    def requests(self):
        return test_delivery.recorded_requests(self.records)

    def stop(self):
        self.close()


class PlainListener:
    """A plain-text port a redirect may point to; counts who connects."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.bind((HOST, 0))
        self.sock.listen(8)
        self.port = self.sock.getsockname()[1]
        self.connections = 0
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            self.connections += 1
            conn.close()

    def stop(self):
        self.sock.close()


def only_tls10(context):
    """Narrows context to TLS 1.0 with the weak ciphers it needs, as
    https_server.py --tls 1.0 does."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        context.set_ciphers("DEFAULT:@SECLEVEL=0")
        context.minimum_version = context.maximum_version = ssl.TLSVersion.TLSv1


def handshake(port, context, server_hostname=None):
    """None when a TLS handshake with context succeeds, else the error."""
    with socket.create_connection((HOST, port), timeout=5) as raw:
        try:
            with context.wrap_socket(raw, server_hostname=server_hostname):
                return None
        except (ssl.SSLError, OSError) as error:
            return error


def client_context(tls10=False, verify=None, check_hostname=False):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = check_hostname
    if verify:
        context.load_verify_locations(verify)
    else:
        context.verify_mode = ssl.CERT_NONE
    if tls10:
        only_tls10(context)
    return context


# --- the rows --------------------------------------------------------------------

def error_reply(status, shape, text):
    if shape == "data":
        return '%d:{"data":{"error":"%s","request":"/3/image","method":"POST"},' \
               '"success":false,"status":%d}' % (status, text, status)
    return '%d:{"errors":[{"id":"e1","code":"%d","status":"%d","detail":"%s"}]}' % (
        status, status, status, text)


def link_reply(link_json):
    return '200:{"data":{"id":"x","link":%s},"success":true,"status":200}' % link_json


# The host's link comes with 1 MiB of padding: read whole, it would be a
# good link.
OVERSIZED = '200:{"data":{"link":"%s","pad":"%s"},"success":true}' % (LINK, "x" * (1 << 20))
# A good link, then 200,000 nested arrays: parsed naively, a stack overflow.
DEEP = '200:{"data":{"link":"%s","pad":%s%s}}' % (LINK, "[" * 200000, "]" * 200000)

# mode: "closed" (nothing listens on the port), "wrong-host" (a trusted
# certificate for another name), "tls1.0" (the server speaks nothing newer).
# wants: pieces of the warning's description, after the saved path.
# requests: how many requests reach the server (None: one to three).
# min_gap: the least time, in seconds, between one request's arrival and the
# next attempt's connection. at_once: the warning must come within seconds
# (where waiting out the total limit would be the fault).
Row = collections.namedtuple("Row", "name script wants requests mode min_gap at_once",
                             defaults=("any", None, False))
TLS_MODES = ("wrong-host", "tls1.0")

FAULTS = [
    Row("refused", "500", ("could not be reached", "connection refused"), 0, "closed"),
    # Once the host has the picture, a silent or broken connection ends the
    # upload: another attempt could leave a second public copy.
    Row("reset_mid_body", "reset", ("broke off", "HTTP 200", "may have been uploaded"), 1),
    Row("closed_without_answer", "close", ("closed the connection", "may have been uploaded"), 1),
    Row("stall", "stall", ("did not answer in time", "may have been uploaded"), 1),
    Row("trickle", "trickle", ("did not answer in time", "HTTP 200", "may have been uploaded"), 1),
    Row("http_400_data_error", error_reply(400, "data", "Invalid image type"),
        ("refused the upload", "HTTP 400", "Invalid image type"), 3),
    Row("http_400_errors_detail", error_reply(400, "errors", "Image format not supported"),
        ("refused the upload", "HTTP 400", "Image format not supported"), 3),
    Row("http_403_data_error", error_reply(403, "data", "Too many uploads from this address"),
        ("refused the upload", "HTTP 403", "Too many uploads from this address"), 3),
    Row("http_403_errors_detail", error_reply(403, "errors", "Client-ID is not valid"),
        ("refused the upload", "HTTP 403", "Client-ID is not valid"), 3),
    # Without Retry-After a 429 ends the upload at once.
    Row("http_429_data_error", error_reply(429, "data", "Rate limit reached"),
        ("asked to wait before", "HTTP 429", "Rate limit reached"), 1, at_once=True),
    Row("http_429_errors_detail", error_reply(429, "errors", "Daily upload limit reached"),
        ("asked to wait before", "HTTP 429", "Daily upload limit reached"), 1, at_once=True),
    Row("http_500_data_error", error_reply(500, "data", "Internal failure"),
        ("could not take the upload", "HTTP 500", "Internal failure"), 3),
    Row("http_500_errors_detail", error_reply(500, "errors", "Storage unavailable"),
        ("could not take the upload", "HTTP 500", "Storage unavailable"), 3),
    Row("http_429_retry_after_beyond_the_limit",
        '429+Retry-After=30:{"data":{"error":"Slow down"},"success":false,"status":429}',
        ("asked to wait 30 seconds", "HTTP 429", "Slow down"), 1, at_once=True),
    Row("http_429_retry_after_one_second",
        '429+Retry-After=1:{"data":{"error":"Slow down"},"success":false,"status":429}',
        ("asked to wait a second", "HTTP 429", "Slow down"), 3, min_gap=1.0),
    Row("http_429_retry_after_date",
        '429+Retry-After={date+2}:{"errors":[{"detail":"Slow down"}]}',
        ("asked to wait", "HTTP 429", "Slow down"), 3, min_gap=1.0),
    Row("not_json", "200:<html><body><h1>Welcome to nginx!</h1></body></html>",
        ("could not be read", "HTTP 200"), 3),
    Row("not_json_502", "502:<html><head><title>502 Bad Gateway</title></head></html>",
        ("could not take the upload", "HTTP 502"), 3),
    Row("oversized_reply", OVERSIZED, ("too large", "HTTP 200"), 1),
    Row("deeply_nested_reply", DEEP, ("no link", "HTTP 200"), 1),
    Row("no_link", '200:{"data":{"id":"x"}}', ("no link", "HTTP 200"), 1),
    Row("empty_link", link_reply('""'), ("no link", "HTTP 200"), 1),
    Row("link_with_cr_lf", link_reply('"https://i.example/a.png\\r\\nX-Evil: 1"'), ("no link",), 1),
    Row("link_with_nul", link_reply('"https://i.example/a\\u0000.png"'), ("no link",), 1),
    Row("link_with_rtl_override", link_reply('"https://i.example/\\u202egnp.exe"'), ("no link",), 1),
    Row("redirect_to_http", "302>http://127.0.0.1:{plain}/3/image", ("not secure", "HTTP 302"), 3),
    # Another port is another host: the picture must not go there.
    Row("redirect_to_another_port", "307>https://127.0.0.1:{plain}/3/image",
        ("redirected the upload to another address (https://127.0.0.1:", "does not follow"), 3),
    Row("wrong_host_name", "500", ("certificate could not be verified",), 0, "wrong-host"),
    Row("tls_1_0_only", "500", ("secure connection", "could not be made"), 0, "tls1.0"),
]

# Seconds from Enter to the warning and for the whole row, by row name.
TIMINGS = {}


def setUpModule():
    test_delivery.setUpModule()


def tearDownModule():
    test_delivery.tearDownModule()
    if TIMINGS:
        lines = ["", "fault rows: seconds from Enter to the warning / whole row"]
        lines += ["  %-40s %6.2f %6.2f" % (name, *TIMINGS[name]) for name in sorted(TIMINGS)]
        sys.stderr.write("\n".join(lines) + "\n")


class FaultMatrixTest(DeliveryCase):
    """Upload on, save off: only a failure writes a file."""

    server_class = FaultServer
    script = "500"
    pictures = {"upload": 1, "save": 0}

    @classmethod
    def setUpClass(cls):
        session = test_delivery._session
        session.env["CLIPVANE_UPLOAD_LIMITS"] = LIMITS
        cls.plain = PlainListener()
        try:
            super().setUpClass()
        except BaseException:
            cls.undo_session_changes()
            raise

    @classmethod
    def tearDownClass(cls):
        try:
            super().tearDownClass()
        finally:
            cls.undo_session_changes()

    @classmethod
    def undo_session_changes(cls):
        cls.plain.stop()
        session = test_delivery._session
        session.env.pop("CLIPVANE_UPLOAD_LIMITS", None)

    def setUp(self):
        super().setUp()
        self.addCleanup(self.clear_boxes)

    def clear_boxes(self):
        """Dismisses what a failed row may have left open and starts the
        next row on a fresh program."""
        s = self.session
        boxes = s.search(name=WARNING_TITLE) + s.search(name=POPUP_TITLE)
        if boxes or self._failed():
            self.restart_program()
        if self.server.server is None:
            self.server.open()

    def run_row(self, row):
        s = self.session
        server = self.server
        started = time.monotonic()
        server.script(row.script.replace("{plain}", str(self.plain.port)),
                      tls=row.mode if row.mode in TLS_MODES else "any")
        plain_before = self.plain.connections
        if row.mode == "closed":
            server.close()  # opened again by clear_boxes
        self.check_server_mode(row.mode)
        self.set_clipboard_text(SENTINEL)
        self.files_before = self.saved_files()

        self.capture_and_deliver()
        delivered = time.monotonic()
        box = s.wait_window(name=WARNING_TITLE, timeout=20)
        warned = time.monotonic()
        # No attempt, pause or retry outlives the time limit of the whole
        # upload (the slack covers saving and showing the box).
        self.assertLess(warned - delivered, TOTAL_SECONDS + 4, "seconds to the warning")
        if row.at_once:
            self.assertLess(warned - delivered, 3, "seconds to the warning")

        # What the user sees: the box names the one file, says what failed
        # in plain words; the clipboard keeps its text.
        self.assertEqual(s.clipboard_text(), SENTINEL, "the clipboard after a failed upload")
        self.assertIsNone(self.popup(), "a result pop-up after a failed upload")
        self.assertEqual(len(s.search(name=WARNING_TITLE)), 1, "warning boxes")
        (name,) = self.wait_saved()
        self.assertRegex(name, SAVED_NAME)
        reason = self.assert_warning_names(box, name)
        self.assertNotIn("\n", reason, "one plain sentence")
        for piece in row.wants:
            self.assertIn(piece, reason)
        for word in RAW_WORDS:
            self.assertNotIn(word.lower(), reason.lower(), "a raw message in %r" % reason)
        self.assertFalse(any(ord(c) < 0x20 and c != "\n" or 0x7F <= ord(c) <= 0x9F
                             or 0x202A <= ord(c) <= 0x202E for c in reason),
                         "hidden characters in %r" % reason)

        # The picture, once, as it was sent.
        requests = server.requests()
        if row.requests is None:
            self.assertIn(len(requests), (1, 2, 3), "requests at the server")
        else:
            self.assertEqual(len(requests), row.requests, "requests at the server")
        with open(os.path.join(self.images_dir, name), "rb") as f:
            saved = f.read()
        if requests:
            self.assertEqual({r.body for r in requests}, {requests[0].body},
                             "every attempt sends the same body")
            self.assertEqual(saved, self.upload_of(requests[0]),
                             "the saved file differs from the upload")
        else:
            self.assert_jpeg_of_selection(saved)
        if row.min_gap is not None:
            arrivals, accepts = server.arrivals(), server.accepts()
            for i in range(len(arrivals) - 1):
                later = [t for t in accepts if t > arrivals[i]]
                self.assertTrue(later, "no connection after request %d" % (i + 1))
                self.assertGreaterEqual(later[0] - arrivals[i], row.min_gap,
                                        "seconds from request %d to the next attempt" % (i + 1))
        self.assertEqual(self.plain.connections, plain_before, "a connection over plain http")

        # Still usable: the box goes, nothing more arrives or is saved, the
        # tray menu opens.
        self.dismiss_warning(box)
        count = len(server.requests())
        holds_for(lambda: len(server.requests()) == count and self.new_files() == [name]
                  and s.program.running, duration=0.3,
                  message="no further request or file, the program running")
        menu = s.open_tray_menu()
        s.key("Escape")
        s.wait_unmapped(menu)
        s.mousemove(*REST)  # off the icon, so that no tool tip stays up
        TIMINGS[row.name] = (warned - delivered, time.monotonic() - started)

    def check_server_mode(self, mode):
        """The server really is broken the way the row says, seen from a
        client other than the program."""
        port = self.server.port
        if mode == "closed":
            with self.assertRaises(ConnectionRefusedError, msg="the closed port"):
                socket.create_connection((HOST, port), timeout=5).close()
        elif mode == "wrong-host":
            error = handshake(port, client_context(verify=self.server.cert, check_hostname=True),
                              server_hostname=HOST)
            self.assertIsInstance(error, ssl.SSLCertVerificationError)
            self.assertIn("mismatch", str(error).lower())
            self.assertIsNone(handshake(port, client_context(verify=self.server.cert)),
                              "the wrong-name certificate is not trusted, so the name is not "
                              "the only thing the program could object to")
        elif mode == "tls1.0":
            self.assertIsNone(handshake(port, client_context(tls10=True)),
                              "the server does not speak TLS 1.0")
            modern = client_context()
            modern.minimum_version = ssl.TLSVersion.TLSv1_2
            self.assertIsNotNone(handshake(port, modern), "the server speaks TLS 1.2")


class SaveFallbackTest(DeliveryCase):
    """Saving only, into an images folder that cannot take the picture: it
    must not be lost. It goes to the Pictures folder instead, and a warning
    names the file and, in plain words, why the folder did not take it.
    (The tests may run as root, which writes into read-only folders, so
    most rows use folders that nobody can write into.)"""

    server_class = SilentServer
    pictures = {"upload": 0, "save": 1}
    BOX_TITLE = "^clipvane$"

    def rows(self):
        base = os.path.join(self.folder, "unusable")
        os.makedirs(base, exist_ok=True)
        plain = os.path.join(base, "plain-file")
        open(plain, "w").close()
        locked = os.path.join(base, "locked")
        os.makedirs(locked, exist_ok=True)
        os.chmod(locked, 0o555)
        self.addCleanup(os.chmod, locked, 0o755)
        # A folder that is there, under a name a settings file written in
        # Latin-1 would give: the program reads the file as UTF-8.
        latin1 = os.path.join(base, "caf").encode() + b"\xe9"
        os.makedirs(latin1, exist_ok=True)
        rows = [
            ("a file in its place", plain.encode(), "Not a directory"),
            ("under a file", (plain + "/images").encode(), "Not a directory"),
            ("missing under a read-only parent", (locked + "/images").encode(),
             "No such file or directory"),
            ("a name that is not UTF-8", latin1, "its name is not valid UTF-8"),
        ]
        if os.geteuid() != 0:
            rows.append(("read-only", locked.encode(), "Permission denied"))
        return rows

    def start_with_images_dir(self, folder):
        text = self.settings_text(self.server.cert).encode()
        text = text.replace(b"images_dir=" + self.images_dir.encode(), b"images_dir=" + folder)
        self.session.write_ini(text)
        self.session.restart_program()

    def save_box(self):
        s = self.session
        icons = set(s.tray_icons())
        found = [w for w in s.search(name=self.BOX_TITLE) if w not in icons]
        return found[0] if found else None

    def test_the_picture_goes_to_the_pictures_folder_with_a_warning(self):
        s = self.session
        pictures = os.path.join(s.home, "Pictures")
        self.addCleanup(self.restart_program)
        self.addCleanup(s.write_ini, self.settings_text(self.server.cert))
        for name, folder, reason in self.rows():
            with self.subTest(name):
                self.start_with_images_dir(folder)
                before = set(os.listdir(pictures)) if os.path.isdir(pictures) else set()
                self.capture_and_deliver()
                box = wait_until(self.save_box, timeout=10, message="the save warning")

                def new_pictures():
                    found = sorted(set(os.listdir(pictures)) - before)
                    return found if found and not any(f.startswith(".") for f in found) else None

                (saved,) = wait_until(new_pictures, timeout=5, message="the picture in Pictures")
                self.assertRegex(saved, SAVED_NAME)
                path = os.path.join(pictures, saved)
                with open(path, "rb") as f:
                    self.assert_jpeg_of_selection(f.read())
                _, text = self.box_text(box)
                shown = folder.decode("utf-8", "replace")
                self.assertTrue(text.startswith('Your image could not be saved to "%s" (%s'
                                                % (shown, reason)), text)
                self.assertTrue(text.endswith("so it was saved to %s instead." % path), text)
                self.assertNotIn("\n", text, "one plain sentence")
                self.assertEqual(self.new_files(), [], "a file in the class's images folder")
                self.assertIsNone(self.warning_box(), "an upload warning with upload off")
                self.dismiss_warning(box)
                self.assertTrue(s.program.running)


def _row_test(row):
    def test(self):
        self.run_row(row)
    return test


for _row in FAULTS:
    setattr(FaultMatrixTest, "test_" + _row.name, _row_test(_row))
del _row


if __name__ == "__main__":
    unittest.main()
