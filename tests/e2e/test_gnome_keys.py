"""The capture key on GNOME 43, whose portal has no global shortcuts: with
the user's consent (the settings dialog's "Add the capture key to GNOME")
the program adds one of GNOME's own custom keyboard shortcuts, running
`clipvane --capture`, and takes it out again ("Remove it"); every other
entry of GNOME's list stays as it was. gnome-settings-daemon's media-keys
part (gsd-media-keys), which runs those shortcuts in a real session, runs in
the headless session too, so a press of the bound key through Mutter's
RemoteDesktop opens the editor.

What GNOME holds is read back with gsettings, as the test user, on the
session's own bus (the session's dconf database)."""

import os
import signal
import subprocess
import unittest

from gnome_harness import Session, SessionTestCase, _tool
from harness import WaitTimeout, holds_for, stop_process, wait_until
from shared_session import ProgramCaseHelpers
from test_wayland_sway import save_only_ini

MEDIA_KEYS = "/usr/libexec/gsd-media-keys"
LIST = ("org.gnome.settings-daemon.plugins.media-keys", "custom-keybindings")
ENTRY_SCHEMA = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding"
OURS = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/clipvane/"
# The user's own shortcuts, which must come through untouched: a usual one
# and one whose path GNOME would never make.
THEIRS = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/"
ODD = "/odd/it's \\ here/"
THEIR_LIST = "['%s', \"%s\"]" % (THEIRS, ODD.replace("\\", "\\\\"))
SETTINGS_TITLE = "Settings"
ADDING = "adding it to GNOME's custom shortcuts"
REMOVING = "taking ours out of GNOME's custom shortcuts"


def ini_with_key(modifiers, key):
    def ini(session):
        return save_only_ini(session) + "[Hook]\r\nPRNTSCR=0\r\nMOD=%d\r\nkey=%d\r\n" % (modifiers, key)
    return ini


class MediaKeysSession(Session):
    """The harness's GNOME session with gsd-media-keys running in it, as the
    test user, in a process group of its own."""

    media_keys = None

    def start(self):
        super().start()
        try:
            self.media_keys = subprocess.Popen(
                [MEDIA_KEYS], env=self.env, cwd=self.home, stdin=subprocess.DEVNULL,
                stdout=self._log("gsd-media-keys.log"), stderr=subprocess.STDOUT,
                start_new_session=True, **self._user_kwargs())
            # It grabs its keys through the shell once it has read its
            # settings; the shell lists them as it does.
            wait_until(lambda: self.media_keys.poll() is None and self._grabbed_keys() > 10,
                       timeout=30, interval=0.2, message="gsd-media-keys to grab its keys")
        except BaseException:
            self.stop()
            raise
        return self

    def _grabbed_keys(self):
        return self.eval("Object.keys(Main.wm._allowedKeybindings).length")

    def stop(self):
        if self.media_keys is not None:
            stop_process(self.media_keys)
            try:
                os.killpg(self.media_keys.pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass
            self.media_keys = None
        super().stop()

    def gsettings(self, *args):
        done = subprocess.run([_tool("gsettings")] + list(args), env=self.env, capture_output=True,
                              timeout=20, **self._user_kwargs())
        if done.returncode != 0:
            raise AssertionError("gsettings %r: %s" % (args, done.stderr.decode(errors="replace")))
        return done.stdout.decode("utf-8", "replace").strip()

    def entry(self, path, key):
        return self.gsettings("get", "%s:%s" % (ENTRY_SCHEMA, path), key)


@unittest.skipUnless(os.access(MEDIA_KEYS, os.X_OK), "gsd-media-keys is missing (Debian package gnome-settings-daemon)")
class GnomeKeysTest(ProgramCaseHelpers, SessionTestCase):
    session_class = MediaKeysSession
    session_options = {"ini": save_only_ini}

    def setUp(self):
        super().setUp()
        s = self.session
        # The user's own shortcuts are there before ours.
        s.gsettings("set", "%s:%s" % (ENTRY_SCHEMA, THEIRS), "name", "'Terminal'")
        s.gsettings("set", "%s:%s" % (ENTRY_SCHEMA, THEIRS), "command", "'gnome-terminal'")
        s.gsettings("set", "%s:%s" % (ENTRY_SCHEMA, THEIRS), "binding", "'<Super>t'")
        s.gsettings("set", *LIST, THEIR_LIST)
        self.addCleanup(self.close_windows)

    def wait_log(self, line, count=1):
        wait_until(lambda: self.log().count(line) >= count, timeout=20,
                   message="%r in the log (%d times)" % (line, count))

    def restart_with(self, ini):
        s = self.session
        s.write_ini(ini(s))
        s.restart_program()

    def wait_start(self, found="no custom shortcut of ours in GNOME"):
        """What the start found in GNOME's list, and the portal without
        global shortcuts: only then are the settings dialog's buttons
        there."""
        self.wait_log(found)
        self.wait_log("no global hot key")

    def press_in_settings(self, chord, said):
        """Opens the settings dialog and presses chord on it until the log
        says said once more. Qt takes a window for the active one a moment
        after the shell gives it the focus, and a mnemonic pressed in
        between is lost; one the program took is never pressed again."""
        s = self.session
        before = self.log().count(said)
        code, _, err = s.run_program("--settings")
        self.assertEqual(code, 0, err)
        s.wait_window(pid=s.program.pid, title=SETTINGS_TITLE, focused=True, timeout=10)
        for _ in range(5):
            s.key(chord)
            try:
                wait_until(lambda: self.log().count(said) > before, timeout=2, interval=0.1)
                return
            except WaitTimeout:
                pass
        self.fail("%s on the settings dialog: no %r in the log" % (chord, said))

    def assert_theirs_untouched(self):
        s = self.session
        self.assertEqual(s.entry(THEIRS, "name"), "'Terminal'")
        self.assertEqual(s.entry(THEIRS, "command"), "'gnome-terminal'")
        self.assertEqual(s.entry(THEIRS, "binding"), "'<Super>t'")

    def list_now(self):
        return self.session.gsettings("get", *LIST)

    def assert_key_captures(self, chord):
        """Presses chord until the editor shows: gsd-media-keys takes a new
        binding up a moment after GNOME's settings change, later on a
        loaded machine, and a press before that does nothing."""
        s = self.session
        for attempt in range(4):
            s.key(chord)
            try:
                s.wait_window(pid=s.program.pid, fullscreen=True, focused=True, timeout=5)
                break
            except WaitTimeout:
                if attempt == 3:
                    raise
        s.key("Escape")
        s.wait_no_window(pid=s.program.pid, timeout=5)

    def test_print_screen_goes_on_ctrl_print_which_captures_until_removed(self):
        s = self.session
        # The settings' key: Print Screen.
        self.restart_with(save_only_ini)
        self.wait_start()

        with self.subTest("Add: Print is GNOME's own, so the key goes on Ctrl+Print"):
            self.press_in_settings("alt+k", ADDING)
            self.wait_log("GNOME runs clipvane --capture on <Control>Print")
            self.assertEqual(self.list_now(), "['%s', \"%s\", '%s']"
                             % (THEIRS, ODD.replace("\\", "\\\\"), OURS))
            self.assertEqual(s.entry(OURS, "binding"), "'<Control>Print'")
            self.assertEqual(s.entry(OURS, "command"), "'%s --capture'" % s.binary)
            self.assertIn("Clipvane", s.entry(OURS, "name"))
            self.assert_theirs_untouched()
            self.close_windows()

        with self.subTest("GNOME runs the capture on the key"):
            self.assert_key_captures("ctrl+Print")

        with self.subTest("Remove takes out ours and nothing else"):
            self.press_in_settings("alt+r", REMOVING)
            self.wait_log("no custom shortcut of ours in GNOME", count=2)
            self.assertEqual(self.list_now(), THEIR_LIST)
            self.assertEqual(s.entry(OURS, "binding"), "''")
            self.assertEqual(s.entry(OURS, "command"), "''")
            self.assert_theirs_untouched()
            self.close_windows()

        with self.subTest("the key captures no more"):
            s.key("ctrl+Print")
            holds_for(lambda: not s.windows(pid=s.program.pid), duration=2.0,
                      message="no editor after the shortcut's removal")

    def test_a_key_gnome_holds_is_not_added_and_a_free_one_is(self):
        s = self.session
        # Alt+F4 closes windows in GNOME.
        self.restart_with(ini_with_key(1, 115))
        self.wait_start()
        self.press_in_settings("alt+k", ADDING)
        self.wait_log("<Alt>F4 is GNOME's already")
        self.assertEqual(self.list_now(), THEIR_LIST)
        self.assertEqual(s.entry(OURS, "binding"), "''")
        self.close_windows()

        # Ctrl+S is free: it is added as the settings name it, and captures.
        self.restart_with(ini_with_key(2, ord("S")))
        self.wait_start()
        self.press_in_settings("alt+k", ADDING)
        self.wait_log("GNOME runs clipvane --capture on <Control>s")
        self.assertEqual(s.entry(OURS, "binding"), "'<Control>s'")
        self.close_windows()
        self.assert_key_captures("ctrl+s")
        # A later start finds it there, and Remove takes it out.
        s.restart_program()
        self.wait_start(found="GNOME runs clipvane --capture on <Control>s")
        self.press_in_settings("alt+r", REMOVING)
        self.wait_log("no custom shortcut of ours in GNOME")
        self.assertEqual(self.list_now(), THEIR_LIST)
        self.assert_theirs_untouched()


if __name__ == "__main__":
    unittest.main()
