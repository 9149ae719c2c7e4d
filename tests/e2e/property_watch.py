"""Watches one property of one window straight on the X server's socket and
records every change with the server's own time stamp.

xprop -spy prints a change only after a round trip of its own and through
its output buffer, so its lines tell late and bunched when changes came;
the PropertyNotify event carries the time (in milliseconds) at which the
server made the change. The X protocol is spoken here directly (Python's
standard library only): the test display is a private Xvfb that asks for
no authorization."""

import os
import select
import socket
import struct
import threading
import time

PROPERTY_NOTIFY = 28
PROPERTY_CHANGE_MASK = 0x00400000
CW_EVENT_MASK = 0x00000800


class PropertyWatch:
    """Records (server time ms, value or None) for each change of property
    name on window wid until stop(). value is the property's first 32-bit
    number read just after the change (it may already be a later one when
    changes come fast; None when deleted or unreadable)."""

    def __init__(self, display, wid, name):
        number = display.lstrip(":").split(".")[0]
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect("/tmp/.X11-unix/X%s" % number)
        self.buffer = b""
        self.changes = []
        self._pending = []  # (time, state) of changes not yet read back
        self._lock = threading.Lock()
        self._stop = threading.Event()
        self._setup()
        self.wid = wid
        self.atom = self._intern(name)
        # Selecting PropertyChange is shared: the program's own selection
        # on its window is not disturbed.
        self._send(struct.pack("<BxHIII", 2, 4, wid, CW_EVENT_MASK, PROPERTY_CHANGE_MASK))
        self._sync()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    # --- the protocol -----------------------------------------------------

    def _send(self, data):
        self.sock.sendall(data)

    def _read(self, n, timeout=5.0):
        deadline = time.monotonic() + timeout
        while len(self.buffer) < n:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("the X server did not answer")
            ready, _, _ = select.select([self.sock], [], [], left)
            if ready:
                chunk = self.sock.recv(65536)
                if not chunk:
                    raise ConnectionError("the X server closed the connection")
                self.buffer += chunk
        data, self.buffer = self.buffer[:n], self.buffer[n:]
        return data

    def _setup(self):
        self._send(struct.pack("<BxHHHHxx", 0x6C, 11, 0, 0, 0))
        head = self._read(8)
        if head[0] != 1:
            raise ConnectionError("the X server refused the connection")
        (extra,) = struct.unpack_from("<H", head, 6)
        self._read(extra * 4)

    def _reply(self, handle_event=None):
        """The next reply; events before it go to handle_event."""
        while True:
            packet = self._read(32)
            kind = packet[0] & 0x7F
            if kind == 0:
                raise ConnectionError("X error %d" % packet[1])
            if kind == 1:
                (extra,) = struct.unpack_from("<I", packet, 4)
                return packet + self._read(extra * 4)
            if handle_event:
                handle_event(packet)

    def _intern(self, name):
        raw = name.encode()
        pad = (-len(raw)) % 4
        self._send(struct.pack("<BBHHxx", 16, 0, 2 + (len(raw) + pad) // 4, len(raw))
                   + raw + b"\0" * pad)
        (atom,) = struct.unpack_from("<I", self._reply(), 8)
        return atom

    def _sync(self):
        # GetInputFocus: its reply comes after everything asked before.
        self._send(struct.pack("<BxH", 43, 1))
        self._reply(self._event)

    def _value(self):
        self._send(struct.pack("<BBHIIIII", 20, 0, 6, self.wid, self.atom, 0, 0, 1))
        reply = self._reply(self._event)
        fmt = reply[1]
        (count,) = struct.unpack_from("<I", reply, 16)
        if fmt != 32 or count < 1:
            return None
        return struct.unpack_from("<I", reply, 32)[0]

    def _event(self, packet):
        if packet[0] & 0x7F != PROPERTY_NOTIFY:
            return
        window, atom, stamp, state = struct.unpack_from("<IIIB", packet, 4)
        if window == self.wid and atom == self.atom:
            self._pending.append((stamp, state))

    def _run(self):
        while not self._stop.is_set():
            try:
                ready, _, _ = select.select([self.sock], [], [], 0.05)
                if not ready and not self.buffer:
                    continue
                self._event(self._read(32))
                while self._pending:
                    stamp, state = self._pending.pop(0)
                    value = None if state else self._value()
                    with self._lock:
                        self.changes.append((stamp, value))
            except (OSError, ConnectionError, TimeoutError):
                return

    # --- for the tests ----------------------------------------------------

    def recorded(self):
        with self._lock:
            return list(self.changes)

    def stop(self):
        self._stop.set()
        self._thread.join(timeout=2)
        self.sock.close()
