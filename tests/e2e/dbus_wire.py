"""A small D-Bus client speaking the wire protocol itself, for the end-to-end
tests: method calls (Unix file descriptors included, which dbus-send cannot
pass), replies and errors, and signals waited for with a time limit.

Python 3 standard library only, like the harnesses. One connection is used
from one thread; every read is bounded by a deadline.

    bus = Connection(address)
    (version,) = bus.call("org.kde.KWin", "/org/kde/KWin/ScreenShot2",
                          "org.freedesktop.DBus.Properties", "Get", "ss",
                          ["org.kde.KWin.ScreenShot2", "Version"])
"""

import array
import os
import socket
import struct
import time

METHOD_CALL, METHOD_RETURN, ERROR, SIGNAL = 1, 2, 3, 4
NO_REPLY_EXPECTED = 0x1
# Header field codes.
F_PATH, F_INTERFACE, F_MEMBER, F_ERROR_NAME, F_REPLY_SERIAL, F_DESTINATION, F_SENDER, \
    F_SIGNATURE, F_UNIX_FDS = range(1, 10)
MAX_MESSAGE = 128 << 20
MAX_FDS = 16

ALIGN = {"y": 1, "b": 4, "n": 2, "q": 2, "i": 4, "u": 4, "x": 8, "t": 8, "d": 8, "h": 4,
         "s": 4, "o": 4, "g": 1, "a": 4, "(": 8, "{": 8, "v": 1}
FIXED = {"y": "B", "b": "I", "n": "h", "q": "H", "i": "i", "u": "I", "x": "q", "t": "Q",
         "d": "d", "h": "I"}


class DBusError(Exception):
    """An error reply: name is the D-Bus error name."""

    def __init__(self, name, message):
        super().__init__("%s: %s" % (name, message))
        self.name = name
        self.message = message


class Variant:
    """A value with the signature it goes over the wire with."""

    def __init__(self, signature, value):
        self.signature = signature
        self.value = value

    def __repr__(self):
        return "Variant(%r, %r)" % (self.signature, self.value)


class ObjectPath(str):
    pass


class Signature(str):
    pass


def split_types(signature):
    """The complete types of a signature, in order."""
    types, i = [], 0
    while i < len(signature):
        end = _type_end(signature, i)
        types.append(signature[i:end])
        i = end
    return types


def _type_end(signature, i):
    c = signature[i]
    if c == "a":
        return _type_end(signature, i + 1)
    if c in "({":
        close = ")" if c == "(" else "}"
        depth, j = 0, i
        while j < len(signature):
            if signature[j] in "({":
                depth += 1
            elif signature[j] in ")}":
                depth -= 1
                if depth == 0:
                    if signature[j] != close:
                        raise ValueError("unbalanced signature %r" % signature)
                    return j + 1
            j += 1
        raise ValueError("unbalanced signature %r" % signature)
    if c not in ALIGN:
        raise ValueError("unknown type %r in %r" % (c, signature))
    return i + 1


def guess_signature(value):
    """The signature a plain Python value travels as inside a variant."""
    if isinstance(value, Variant):
        return "v"
    if isinstance(value, bool):
        return "b"
    if isinstance(value, int):
        return "u" if value >= 0 else "i"
    if isinstance(value, float):
        return "d"
    if isinstance(value, ObjectPath):
        return "o"
    if isinstance(value, str):
        return "s"
    if isinstance(value, dict):
        return "a{sv}"
    raise TypeError("give %r as a Variant with its signature" % (value,))


class Writer:
    def __init__(self):
        self.data = bytearray()

    def pad(self, n):
        self.data += b"\0" * (-len(self.data) % n)

    def put(self, signature, value):
        c = signature[0]
        self.pad(ALIGN[c])
        if c in FIXED:
            self.data += struct.pack("<" + FIXED[c], int(value) if c == "b" else value)
        elif c in "so":
            raw = value.encode("utf-8")
            self.data += struct.pack("<I", len(raw)) + raw + b"\0"
        elif c == "g":
            raw = value.encode("ascii")
            self.data += struct.pack("<B", len(raw)) + raw + b"\0"
        elif c == "v":
            if not isinstance(value, Variant):
                value = Variant(guess_signature(value), value)
            self.put("g", value.signature)
            self.put(value.signature, value.value)
        elif c == "(":
            for t, v in zip(split_types(signature[1:-1]), value):
                self.put(t, v)
        elif c == "a":
            element = signature[1:]
            self.data += b"\0\0\0\0"
            length_at = len(self.data) - 4
            self.pad(ALIGN[element[0]])
            start = len(self.data)
            if element[0] == "{":
                key_type, value_type = split_types(element[1:-1])
                for k, v in value.items():
                    self.pad(8)
                    self.put(key_type, k)
                    self.put(value_type, v)
            else:
                for v in value:
                    self.put(element, v)
            self.data[length_at:length_at + 4] = struct.pack("<I", len(self.data) - start)
        else:
            raise ValueError("cannot write type %r" % signature)


class Reader:
    def __init__(self, data, little):
        self.data = data
        self.pos = 0
        self.order = "<" if little else ">"

    def align(self, n):
        self.pos += -self.pos % n
        if self.pos > len(self.data):
            raise ValueError("message ends early")

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ValueError("message ends early")
        chunk = self.data[self.pos:self.pos + n]
        self.pos += n
        return chunk

    def get(self, signature):
        c = signature[0]
        self.align(ALIGN[c])
        if c in FIXED:
            fmt = self.order + FIXED[c]
            (value,) = struct.unpack(fmt, self.take(struct.calcsize(fmt)))
            return bool(value) if c == "b" else value
        if c in "so":
            (n,) = struct.unpack(self.order + "I", self.take(4))
            text = self.take(n + 1)[:-1].decode("utf-8")
            return ObjectPath(text) if c == "o" else text
        if c == "g":
            (n,) = struct.unpack("B", self.take(1))
            return Signature(self.take(n + 1)[:-1].decode("ascii"))
        if c == "v":
            inner = self.get("g")
            if len(split_types(inner)) != 1:
                raise ValueError("variant of signature %r" % inner)
            return Variant(inner, self.get(inner))
        if c == "(":
            return tuple(self.get(t) for t in split_types(signature[1:-1]))
        if c == "a":
            (n,) = struct.unpack(self.order + "I", self.take(4))
            if n > MAX_MESSAGE:
                raise ValueError("array of %d bytes" % n)
            element = signature[1:]
            self.align(ALIGN[element[0]])
            end = self.pos + n
            if element[0] == "{":
                key_type, value_type = split_types(element[1:-1])
                result = {}
                while self.pos < end:
                    self.align(8)
                    key = self.get(key_type)
                    result[key] = self.get(value_type)
                return result
            items = []
            while self.pos < end:
                items.append(self.get(element))
            return items
        raise ValueError("cannot read type %r" % signature)


def unwrap(value):
    """value with every Variant replaced by what it holds."""
    if isinstance(value, Variant):
        return unwrap(value.value)
    if isinstance(value, dict):
        return {k: unwrap(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return type(value)(unwrap(v) for v in value)
    return value


class Message:
    def __init__(self, kind, fields, body, fds=(), flags=0, serial=0):
        self.kind = kind
        self.fields = fields
        self.body = body
        self.fds = list(fds)
        self.flags = flags
        self.serial = serial

    path = property(lambda self: self.fields.get(F_PATH))
    interface = property(lambda self: self.fields.get(F_INTERFACE))
    member = property(lambda self: self.fields.get(F_MEMBER))
    sender = property(lambda self: self.fields.get(F_SENDER))
    reply_serial = property(lambda self: self.fields.get(F_REPLY_SERIAL))
    error_name = property(lambda self: self.fields.get(F_ERROR_NAME))


def _parse_address(address):
    """A socket address from the first unix: entry of a bus address."""
    for entry in address.split(";"):
        kind, _, rest = entry.partition(":")
        if kind != "unix":
            continue
        keys = dict(part.split("=", 1) for part in rest.split(",") if "=" in part)
        if "path" in keys:
            return _unescape(keys["path"])
        if "abstract" in keys:
            return "\0" + _unescape(keys["abstract"])
    raise ValueError("no unix socket in bus address %r" % address)


def _unescape(text):
    out, i = bytearray(), 0
    raw = text.encode()
    while i < len(raw):
        if raw[i:i + 1] == b"%":
            out.append(int(raw[i + 1:i + 3], 16))
            i += 3
        else:
            out.append(raw[i])
            i += 1
    return out.decode()


class Connection:
    """One connection to a bus: authenticated, Unix fds agreed, Hello said."""

    def __init__(self, address, timeout=10):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(timeout)
        self.sock.connect(_parse_address(address))
        self.serial = 0
        self.buffer = b""
        self.pending_fds = []
        self.queue = []
        self._authenticate()
        (self.unique_name,) = self.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                        "org.freedesktop.DBus", "Hello")

    def close(self):
        self.sock.close()
        for fd in self.pending_fds:
            os.close(fd)
        self.pending_fds = []

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def _line(self):
        while b"\r\n" not in self.buffer:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise ConnectionError("the bus closed the connection while authenticating")
            self.buffer += chunk
            if len(self.buffer) > 16384:
                raise ConnectionError("the bus talks too long while authenticating")
        line, self.buffer = self.buffer.split(b"\r\n", 1)
        return line.decode("ascii", "replace")

    def _authenticate(self):
        uid = str(os.geteuid()).encode().hex()
        self.sock.sendall(b"\0AUTH EXTERNAL " + uid.encode() + b"\r\n")
        if not self._line().startswith("OK "):
            raise ConnectionError("the bus refused EXTERNAL authentication")
        self.sock.sendall(b"NEGOTIATE_UNIX_FD\r\n")
        if self._line() != "AGREE_UNIX_FD":
            raise ConnectionError("the bus does not pass file descriptors")
        self.sock.sendall(b"BEGIN\r\n")

    # --- sending --------------------------------------------------------------

    def send(self, kind, fields, signature="", args=(), fds=(), flags=0):
        self.serial += 1
        body = Writer()
        for t, v in zip(split_types(signature), args):
            body.put(t, v)
        if len(split_types(signature)) != len(args):
            raise ValueError("%d arguments for signature %r" % (len(args), signature))
        fields = dict(fields)
        if signature:
            fields[F_SIGNATURE] = Variant("g", signature)
        if fds:
            fields[F_UNIX_FDS] = Variant("u", len(fds))
        header = Writer()
        header.put("y", ord("l"))
        header.put("y", kind)
        header.put("y", flags)
        header.put("y", 1)
        header.put("u", len(body.data))
        header.put("u", self.serial)
        header.put("a(yv)", sorted(fields.items()))
        header.pad(8)
        data = bytes(header.data) + bytes(body.data)
        if fds:
            sent = socket.send_fds(self.sock, [data], list(fds))
            data = data[sent:]
        if data:
            self.sock.sendall(data)
        return self.serial

    def call(self, destination, path, interface, member, signature="", args=(), fds=(),
             timeout=10, with_fds=False):
        """A method call and its reply's values; raises DBusError for an
        error reply and TimeoutError when none came in time. With with_fds,
        (values, file descriptors received) instead; the caller closes them."""
        fields = {F_PATH: Variant("o", path), F_MEMBER: Variant("s", member)}
        if destination:
            fields[F_DESTINATION] = Variant("s", destination)
        if interface:
            fields[F_INTERFACE] = Variant("s", interface)
        serial = self.send(METHOD_CALL, fields, signature, args, fds)
        reply = self.wait(lambda m: m.kind in (METHOD_RETURN, ERROR) and m.reply_serial == serial,
                          timeout, "the reply to %s.%s" % (interface, member))
        if reply.kind == ERROR:
            for fd in reply.fds:
                os.close(fd)
            text = reply.body[0] if reply.body and isinstance(reply.body[0], str) else ""
            raise DBusError(reply.error_name, text)
        if with_fds:
            return reply.body, reply.fds
        for fd in reply.fds:
            os.close(fd)
        return reply.body

    def add_match(self, rule):
        self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                  "AddMatch", "s", [rule])

    # --- receiving ------------------------------------------------------------

    def wait(self, wanted, timeout, what="a message"):
        """The first message (queued or arriving) for which wanted holds;
        others are kept for later waits. TimeoutError after timeout s."""
        for i, message in enumerate(self.queue):
            if wanted(message):
                return self.queue.pop(i)
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("no %s within %.1f s" % (what, timeout))
            message = self._receive(left)
            if message is None:
                continue
            if wanted(message):
                return message
            if len(self.queue) < 1000:
                self.queue.append(message)

    def _fill(self, size, deadline_left):
        self.sock.settimeout(max(0.01, deadline_left))
        while len(self.buffer) < size:
            try:
                data, ancillary, _, _ = self.sock.recvmsg(
                    1 << 16, socket.CMSG_LEN(MAX_FDS * array.array("i").itemsize))
            except socket.timeout:
                return False
            for level, kind, payload in ancillary:
                if level == socket.SOL_SOCKET and kind == socket.SCM_RIGHTS:
                    fds = array.array("i")
                    fds.frombytes(payload[:len(payload) - len(payload) % fds.itemsize])
                    self.pending_fds.extend(fds)
            if not data:
                raise ConnectionError("the bus closed the connection")
            self.buffer += data
        return True

    def _receive(self, left):
        if not self._fill(16, left):
            return None
        little = self.buffer[0:1] == b"l"
        if not little and self.buffer[0:1] != b"B":
            raise ValueError("not a D-Bus message")
        order = "<" if little else ">"
        kind, flags = self.buffer[1], self.buffer[2]
        body_length, serial, fields_length = struct.unpack(order + "III", self.buffer[4:16])
        header_length = 16 + fields_length + (-(16 + fields_length) % 8)
        total = header_length + body_length
        if total > MAX_MESSAGE:
            raise ValueError("message of %d bytes" % total)
        if not self._fill(total, left):
            return None
        data, self.buffer = self.buffer[:total], self.buffer[total:]
        reader = Reader(data, little)
        reader.pos = 12
        fields = {code: value.value for code, value in reader.get("a(yv)")}
        reader.pos = header_length
        body = []
        for t in split_types(fields.get(F_SIGNATURE, "")):
            body.append(reader.get(t))
        count = fields.get(F_UNIX_FDS, 0)
        fds, self.pending_fds = self.pending_fds[:count], self.pending_fds[count:]
        return Message(kind, fields, body, fds, flags, serial)
