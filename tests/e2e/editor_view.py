"""What the editor tests need to read the editor off the screen: a known
picture for the root window, the toolbar's layout, pixel regions to compare,
and a watch that counts how often the settings file is saved.

Everything here is computed from the editor's layout rules, never taken
from the program, so a test built on it can catch the program out."""

import ctypes
import os
import re
import struct

from harness import Image, MONITOR_H, MONITOR_W, wait_until

CENTRE = (MONITOR_W // 2, MONITOR_H // 2)

TOOLBAR_W, TOOLBAR_H = 500, 80
# Tool buttons: left inside the toolbar and the code "prev" stores.
BUTTONS = {
    "arrow": (123, 3),
    "square": (167, 6),
    "pencil": (211, 2),
    "line": (255, 4),
    "circle": (299, 5),
    "text": (343, 1),
}
BUTTON_TOP, BUTTON_SIZE = 11, 33
# The hover bar covers a button's bottom six rows; the pressed frame is
# looked for above it, so hovering never passes for pressing.
PRESSED_ROWS = 38 - BUTTON_TOP
BACK_IMG, FORWARD_IMG = (30, 17), (73, 17)
ARROW_W, ARROW_H = 32, 20

TOOLBAR_DARK = (23, 18, 21)
LABEL_GREEN = (0, 255, 0)
GUIDE_GREEN = (160, 255, 160)
# The default colour knob position 209 picks this green off the strip.
TOOL_GREEN = (58, 233, 0)


def picture_pixel(x, y):
    """The known root picture: every pixel differs from its neighbours, so a
    region shown one pixel off, or not at all, shows up."""
    return (x & 255, y & 255, ((x >> 8) * 37 + (y >> 8) * 71 + 40) & 255)


def dimmed(rgb):
    return tuple(c >> 1 for c in rgb)


def known_picture(width=MONITOR_W, height=MONITOR_H):
    reds = bytes(x & 255 for x in range(width))
    picture = Image(width, height)
    for y in range(height):
        row = bytearray(width * 3)
        row[0::3] = reds
        row[1::3] = bytes([y & 255]) * width
        row[2::3] = bytes(((x >> 8) * 37 + (y >> 8) * 71 + 40) & 255 for x in range(width))
        picture.data[y * width * 3:(y + 1) * width * 3] = row
    return picture


def toolbar_place(press, pointer, monitor_h=MONITOR_H, monitor_w=MONITOR_W):
    """Where the toolbar goes while a selection from press to pointer is
    dragged: centred under it, else over it, else inside its bottom; then
    moved onto the monitor as far as it takes to show whole."""
    left = min(press[0], pointer[0]) + abs(pointer[0] - press[0]) // 2 - TOOLBAR_W // 2
    bottom, top = max(press[1], pointer[1]), min(press[1], pointer[1])
    if monitor_h - bottom > TOOLBAR_H:
        place_top = bottom
    elif top > TOOLBAR_H:
        place_top = top - TOOLBAR_H
    else:
        place_top = bottom - TOOLBAR_H
    return (max(0, min(left, monitor_w - TOOLBAR_W)),
            max(0, min(place_top, monitor_h - TOOLBAR_H)))


def crop(image, x, y, w, h):
    """The pixels of a rectangle as bytes, for equality tests."""
    rows = []
    for yy in range(y, y + h):
        i = (yy * image.width + x) * 3
        rows.append(bytes(image.data[i:i + 3 * w]))
    return b"".join(rows)


def inside(rect, x, y):
    left, top, right, bottom = rect
    return left <= x < right and top <= y < bottom


def near_any(rects, x, y):
    return any(inside(r, x, y) for r in rects)


def grid_mismatches(shot, expected, skip, step=23, limit=20):
    """Compares shot with expected(x, y) on a grid over the whole monitor,
    leaving out points inside any rectangle of skip. Returns up to limit
    (point, seen, expected) triples."""
    wrong = []
    for y in range(3, MONITOR_H, step):
        for x in range(5, MONITOR_W, step):
            if near_any(skip, x, y):
                continue
            want = expected(x, y)
            seen = shot.pixel(x, y)
            if seen != want:
                wrong.append(((x, y), seen, want))
                if len(wrong) >= limit:
                    return wrong
    return wrong


def count_label_green(shot, rect):
    """Pixels in rect that only the green size labels can give over the
    dimmed backdrop (whose channels stay at or below 127; the guide lines
    carry a strong red)."""
    left, top, right, bottom = rect
    return sum(1 for y in range(top, bottom) for x in range(left, right)
               if _label_like(shot.pixel(x, y)))


def _label_like(rgb):
    r, g, b = rgb
    return g >= 200 and r <= 100 and b <= 100


# The tray host's panel sits at the top right over everything.
TRAY_AREA = (MONITOR_W - 300, 0, MONITOR_W, 40)


def guide_skip(x_lines, y_lines, margin=1):
    """Rectangles covering 1-pixel guide lines across the whole surface."""
    rects = [(x - margin, 0, x + margin + 1, MONITOR_H) for x in x_lines]
    rects += [(0, y - margin, MONITOR_W, y + margin + 1) for y in y_lines]
    return rects


def selection_expected(sel):
    """Bright picture inside the half-open selection, dimmed outside."""
    def expected(x, y):
        p = picture_pixel(x, y)
        return p if inside(sel, x, y) else dimmed(p)
    return expected


def label_areas(sel):
    """Generous boxes around the width label (centred, 20 pixels above the
    selection) and the height label (right-aligned 10 pixels left of it,
    centred on its height) of a finished selection."""
    left, top, right, bottom = sel
    cx, cy = (left + right) // 2, (top + bottom) // 2
    return [(cx - 40, top - 24, cx + 40, top), (left - 60, cy - 16, left - 8, cy + 16)]


# --- settings file saves ------------------------------------------------------

_IN_CLOSE_WRITE = 0x00000008
_IN_MOVED_TO = 0x00000080
_EVENT = struct.Struct("iIII")


class SaveCounter:
    """Counts saves of one file through inotify: a save either renames a
    finished temporary file over it or writes it in place, and each gives
    exactly one event, however quickly saves follow each other (polling the
    file's time or inode could miss a save)."""

    def __init__(self, path):
        self.folder, self.name = os.path.split(path)
        self._libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self._libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        wd = self._libc.inotify_add_watch(self.fd, self.folder.encode(),
                                          _IN_CLOSE_WRITE | _IN_MOVED_TO)
        if wd < 0:
            os.close(self.fd)
            raise OSError(ctypes.get_errno(), "inotify_add_watch")
        self.saves = 0

    def count(self):
        """Saves seen since the counter was made."""
        while True:
            try:
                blob = os.read(self.fd, 65536)
            except BlockingIOError:
                return self.saves
            pos = 0
            while pos < len(blob):
                _, mask, _, length = _EVENT.unpack_from(blob, pos)
                name = blob[pos + _EVENT.size:pos + _EVENT.size + length].rstrip(b"\0")
                pos += _EVENT.size + length
                if name.decode() == self.name and mask & (_IN_CLOSE_WRITE | _IN_MOVED_TO):
                    self.saves += 1

    def close(self):
        os.close(self.fd)


def ini_value(data, key):
    """The value of key in the settings file's bytes, or None."""
    if data is None:
        return None
    m = re.search(rb"^%s=(.*?)\r?$" % re.escape(key.encode()), data, re.M)
    return m.group(1).decode() if m else None


class ToolbarView:
    """The toolbar at a known place on the screen."""

    def __init__(self, left, top):
        self.left, self.top = left, top

    def button_centre(self, tool):
        bx, _ = BUTTONS[tool]
        return self.left + bx + BUTTON_SIZE // 2, self.top + BUTTON_TOP + BUTTON_SIZE // 2

    def pressed_area(self, shot, tool):
        bx, _ = BUTTONS[tool]
        return crop(shot, self.left + bx, self.top + BUTTON_TOP, BUTTON_SIZE, PRESSED_ROWS)

    def arrow_area(self, shot, which):
        ax, ay = BACK_IMG if which == "back" else FORWARD_IMG
        return crop(shot, self.left + ax, self.top + ay, ARROW_W, ARROW_H)

    def whole(self, shot):
        return crop(shot, self.left, self.top, TOOLBAR_W, TOOLBAR_H)

    def rect(self, margin=0):
        return (self.left - margin, self.top - margin,
                self.left + TOOLBAR_W + margin, self.top + TOOLBAR_H + margin)


def wait_screen(session, check, timeout=5.0, message=None):
    """Takes screenshots until check(shot) returns a true value (the frames
    are composed a moment after the input); returns that value. check may
    return a falsy value or raise AssertionError to mean "not yet"; the
    last complaint is quoted if time runs out."""
    last = []

    def attempt():
        shot = session.screenshot()
        try:
            value = check(shot)
        except AssertionError as error:
            last[:] = [str(error)]
            return None
        if not value:
            last[:] = []
        return value

    try:
        return wait_until(attempt, timeout=timeout, interval=0.05, message=message)
    except AssertionError as error:
        raise AssertionError("%s%s" % (error, ("; last: " + last[0]) if last else ""))
