"""Reaching the settings dialog's controls from the keyboard, as a user
without a mouse would.

The dialog lays its controls out to fit the font and the DPI, so their
places are not fixed; their order is. Each showing starts with the focus on
the checked button of the capture pair; Tab then visits the controls in the
order below (a pair of radio buttons is one stop, at its checked button), and
Up or Down inside a pair checks the first or the second button."""

from harness import wait_until

# Logical stops in the order Tab visits them.
TAB_ORDER = [
    "captureRadio", "captureModifierCombo", "captureKeyEdit", "startupBox",
    "uploadBox", "uploadModifierCombo", "uploadKeyEdit", "saveBox",
    "imagesDirEdit", "folderButton", "clipboardBox", "resultRadio",
    "autohideBox", "saveButton", "cancelButton",
]

# A radio button: its pair's stop, and the key that checks it.
RADIOS = {
    "printScreenRadio": ("captureRadio", "Up"),
    "customKeyRadio": ("captureRadio", "Down"),
    "linkToClipboardRadio": ("resultRadio", "Left"),
    "imageToClipboardRadio": ("resultRadio", "Right"),
}

# Where the focus is in each open dialog, by window id: an index into
# TAB_ORDER. A dialog not listed has just been shown.
_focus = {}


def opened(dialog):
    """Notes that the dialog has just been shown (focus on its first stop)."""
    _focus[dialog] = 0


def open_settings(session):
    """Opens the dialog from the tray menu; returns its window id."""
    session.open_tray_menu()
    session.key("t")
    dialog = session.wait_window(name="^Settings$")
    opened(dialog)
    return dialog


def focus(session, dialog, name):
    """Moves the keyboard focus to a control (or a radio pair) by Tab, after
    giving the dialog the keyboard (a box closed over it may have left it
    elsewhere)."""
    if session.focused_window() != dialog:
        session.run("xdotool", "windowfocus", str(dialog))
        wait_until(lambda: session.focused_window() == dialog, timeout=5,
                   message="the settings dialog to take the keyboard")
    stop = RADIOS[name][0] if name in RADIOS else name
    target = TAB_ORDER.index(stop)
    steps = (target - _focus.get(dialog, 0)) % len(TAB_ORDER)
    if steps:
        session.key(*(["Tab"] * steps))
    _focus[dialog] = target


def click(session, dialog, name):
    """What a click on the control does: checks a radio button, toggles a
    check box, presses a button."""
    focus(session, dialog, name)
    if name in RADIOS:
        session.key(RADIOS[name][1])
    else:
        session.key("space")


def set_key_box(session, dialog, name, text):
    """Replaces the text of a key box by typing."""
    focus(session, dialog, name)
    session.key("ctrl+a", "BackSpace")
    if text:
        session.type_text(text)


def press_ok(session, dialog):
    click(session, dialog, "saveButton")
    session.wait_unmapped(dialog)
    _focus.pop(dialog, None)
