"""Reaching the settings dialog's controls by clicks.

Positions are those of the dialog's layout: a control's place inside its
group box plus the group box's own place, plus the offset of the group box's
client area below its title (2, 15), which the screenshots confirm."""

GROUP_CLIENT = (2, 15)

GROUPS = {
    "captureGroup": (8, 8),
    "startupGroup": (331, 8),
    "picturesGroup": (8, 102),
    "resultGroup": (331, 102),
}

# name: (group or None, left, top, width, height)
CONTROLS = {
    "printScreenRadio": ("captureGroup", 16, 11, 138, 19),
    "customKeyRadio": ("captureGroup", 16, 34, 150, 19),
    "captureKeyEdit": ("captureGroup", 257, 32, 38, 21),
    "startupBox": ("startupGroup", 16, 24, 144, 19),
    "saveButton": (None, 573, 224, 75, 25),
}

def control_point(name):
    """A point inside the control, relative to the dialog's client area: for
    check boxes and radio buttons the middle of the indicator at its left,
    for the rest the centre."""
    group, left, top, width, height = CONTROLS[name]
    if group is not None:
        gx, gy = GROUPS[group]
        left += gx + GROUP_CLIENT[0]
        top += gy + GROUP_CLIENT[1]
    if name.endswith(("Radio", "Box")):
        return left + 7, top + height // 2
    return left + width // 2, top + height // 2


def open_settings(session):
    """Opens the dialog from the tray menu; returns its window id."""
    session.open_tray_menu()
    session.key("t")
    return session.wait_window(name="^Settings$")


def click(session, dialog, name):
    info = session.window_info(dialog)
    x, y = control_point(name)
    session.click(info.x + x, info.y + y)


def set_key_box(session, dialog, name, text):
    """Replaces the text of a key box by typing."""
    click(session, dialog, name)
    session.key("ctrl+a", "BackSpace")
    if text:
        session.type_text(text)


def press_ok(session, dialog):
    click(session, dialog, "saveButton")
    session.wait_unmapped(dialog)
