<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1">
<context>
    <name>AutostartEntry</name>
    <message>
        <source>Clipvane cannot start at log-on from this folder: its path (%1) contains characters a desktop entry cannot hold. Move the program to another folder.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>Clipvane, a screenshot tool in the tray: Print Screen freezes a monitor and opens an editor over
it; Enter uploads the selection and copies the link.
Only one copy runs per user and display: a later start hands its request over to it and ends.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show this help and exit.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show the version and exit.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Capture a monitor and open the editor, starting Clipvane first when it is not running.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>With --capture: the monitor to capture, 0 for the first, 1 for the second (the tray menu&apos;s &quot;monitor 2&quot;) and so on; -1, the default, for the one under the pointer.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>index</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open the settings dialog.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open the upload history.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unexpected argument &apos;%1&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--capture, --settings and --history go one at a time</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--monitor is given more than once</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--monitor goes with --capture</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--monitor takes -1 or a monitor index from 0 to %1, not &apos;%2&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Usage: clipvane [options]</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DeleteConfirmation</name>
    <message>
        <source>Delete this picture from the image host? The link will stop working.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DeliveryService</name>
    <message>
        <source>Your image could not be saved.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your image has been saved to directory.
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your image could not be saved to &quot;%1&quot; (%2), so it was saved to %3 instead.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your image could not be saved anywhere: %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There was no link in the reply.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DeliveryWarnings</name>
    <message>
        <source>Sorry. Something went wrong</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Export</name>
    <message>
        <source>its name is not valid UTF-8 text, so it cannot be found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unable to create file &quot;%1&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no folder is set</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>too many pictures were saved there in the same second</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>HistoryFile</name>
    <message>
        <source>The stored upload history could not be read (%1).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it is too large</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it is not readable JSON</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it holds no list of rows</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>some of its rows are damaged</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The stored upload history at %1 is damaged (%2) and could not be moved aside.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The stored upload history was damaged (%1); it was moved to %2 and the rows that could be read were kept.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the folder %1 could not be made</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>HotkeyController</name>
    <message>
        <source>In sway, add to its config:  bindsym Print exec clipvane --capture</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>In Plasma: System Settings, Shortcuts, Add Command, with the command  clipvane --capture</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>In GNOME: Settings, Keyboard, Custom Shortcuts, with the command  clipvane --capture</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bind the command  clipvane --capture  to a key in the desktop&apos;s keyboard settings.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This desktop gives programs no global hot key, so the capture key of the settings does nothing here.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Capture the screen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Change it in Plasma: System Settings, Shortcuts, under clipvane.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Change it in the desktop&apos;s keyboard shortcut settings.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The capture key is registered with the desktop, which has put it on no key yet; the key set here does not change it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The capture key is registered with the desktop, which holds it on %1; the key set here no longer changes it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clipvane&apos;s capture shortcut is in GNOME&apos;s keyboard settings, on no key.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>GNOME captures with Clipvane on %1: a custom shortcut Clipvane added to GNOME&apos;s keyboard settings, running  clipvane --capture.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The key set here does not change it: change it in GNOME&apos;s Settings, Keyboard, Custom Shortcuts, or remove it here and add it again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clipvane can add the key set above to GNOME&apos;s own keyboard shortcuts, running  clipvane --capture. Print Screen is GNOME&apos;s own screenshot key: in its place Ctrl+Print, or Super+Shift+S.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is GNOME&apos;s own key, so the capture key is on %2 instead.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is GNOME&apos;s own key already (%2), so nothing was added: choose another key above and add it again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>GNOME&apos;s keyboard shortcuts could not be changed: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The key set above has no name in GNOME: choose another and add it again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clipvane: capture the screen</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LinkPopup</name>
    <message>
        <source>Clipvane result</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Link copied to clipboard.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copying the link...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Link not copied yet.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ScreenshotAccess</name>
    <message>
        <source>GNOME lets Clipvane take screenshots.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>GNOME refuses screenshots to Clipvane.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>GNOME has not yet allowed Clipvane to take screenshots.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>GNOME&apos;s permission to take screenshots is not known.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Waiting for your answer in GNOME&apos;s question...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No capture: GNOME has not yet been asked whether programs may take screenshots. Open Clipvane&apos;s settings and press Allow screenshots.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No capture: GNOME refuses screenshots to Clipvane. The answer holds for every program installed outside Flatpak, and GNOME Settings has no switch for it. To be asked again, run this command in a terminal, then press Allow screenshots in Clipvane&apos;s settings:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No capture: the desktop did not hand over a picture of the screen in time. Try again; if it keeps happening, the desktop&apos;s screenshot service may need a new login.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No capture: Clipvane could not read the screen. Try again; the program&apos;s log says more.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No capture: Clipvane could not read the screen (%1). Try again; the program&apos;s log says more.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clipvane: no capture</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ScreenshotPermissionWindow</name>
    <message>
        <source>Clipvane: allow screenshots</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Allow screenshots</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not now</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Press Allow screenshots, then choose Allow in the question GNOME shows. GNOME keeps the answer: after that, captures from your shortcut and the tray work without asking.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>GNOME asks before a program may take screenshots, and Clipvane takes one for every capture.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>That capture did not happen: GNOME has not yet been asked whether programs may take screenshots.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Waiting for your answer in GNOME&apos;s question...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Screenshots are allowed. Captures from your shortcut and the tray now work.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>GNOME keeps the answer Deny, so Clipvane cannot capture the screen. The answer holds for every program installed outside Flatpak, and GNOME Settings has no switch for it. To be asked again, run this command in a terminal, then press Allow screenshots:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Screenshots were not allowed. Press Allow screenshots to be asked again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>GNOME did not pass on an answer in time. If its question is still open, answer it, then press Allow screenshots again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The question could not be asked: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SettingsDialog</name>
    <message>
        <source>Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Capture screen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Snapshot on PrintScreen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Custom snapshot shortcut:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ALT</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CTRL</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SHIFT</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Startup</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Launch on system startup</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pictures</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Upload image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Result</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy result to clipboard</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy link to clipboard</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy image to clipboard</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Automatically hide result window</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ok</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select a directory</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Allow screenshots</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add the capture &amp;key to GNOME</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Remove it</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SettingsStore</name>
    <message>
        <source>Unable to create file &quot;%1&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to set data for value &quot;Clipvane&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to delete value &quot;Clipvane&quot;</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SingleInstance</name>
    <message>
        <source>; nothing was captured</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>; the settings were not opened</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>; the history was not opened</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the running copy (pid %1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the running copy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no private folder for the program&apos;s socket</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>another copy is starting and does not get on with it%1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot make the lock file %1.lock</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the running copy did not take the connection within %1 second%2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot reach the running copy (%1)%2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot listen on %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the program&apos;s socket %1 is served by another user%2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 did not take the request%2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 closed the connection without answering%2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 did not answer within %2 seconds%3.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 refused the request%2.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>StartupEnvironment</name>
    <message>
        <source>clipvane: needs an X11 display (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>DISPLAY is not set</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>clipvane: needs a Wayland display (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>WAYLAND_DISPLAY is not set</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ToolsPanel</name>
    <message>
        <source>Pixelate (Ctrl+8)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TrayController</name>
    <message>
        <source>Clipvane, a screenshot tool by the Clipvane developers.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TrayMenu</name>
    <message>
        <source>&amp;Print screen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Print screen (monitor %1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;History</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Se&amp;ttings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TrayMissingNotice</name>
    <message>
        <source>Clipvane: no system tray</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clipvane is running, but this desktop has no system tray, so its icon and menu cannot be shown.

%1 still captures the screen.
To change the settings, run:  clipvane --settings
The upload history:  clipvane --history
A capture from a launcher or a script:  clipvane --capture</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Print Screen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clipvane is running, but this desktop has no system tray, so its icon and menu cannot be shown.

%1
To change the settings, run:  clipvane --settings
The upload history:  clipvane --history
A capture from a launcher or a script:  clipvane --capture</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clipvane is running, but GNOME shows no tray icons without an extension (such as &quot;AppIndicator and KStatusNotifierItem Support&quot;), so its icon and menu cannot be shown.

%1
A capture from GNOME&apos;s launcher: the &quot;Capture the Screen&quot; action of Clipvane&apos;s icon (right-click it in the dash or the app grid).
To change the settings, run:  clipvane --settings
The upload history:  clipvane --history
A capture from a script:  clipvane --capture</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 still captures the screen.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>UploadClient</name>
    <message>
        <source>The image host&apos;s reply could not be read</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The image host sent no link in the reply</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clipvane has no usable delete code for this picture.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The image host is busy; try again later</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The image host does not know this picture; it may have been deleted already</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The image host could not delete it just now</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The image host refused to delete it</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>UploadHistory</name>
    <message>
        <source>Date</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Link</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The upload history could not be written to %1 (%2).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> (deleted)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>UploadHistoryWindow</name>
    <message>
        <source>History</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete from image host</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clear history</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>UploadMessages</name>
    <message>
        <source>The upload was cancelled.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The upload address &quot;%1&quot; is not an https:// address, so nothing was sent.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The image host did not answer in time</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The image host could not be reached (connection refused).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The image host could not be reached (no route to it). Is the computer online?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The image host could not be reached.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The image host&apos;s name could not be found. Is the computer online?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The proxy&apos;s name could not be found. Is the computer online?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The image host&apos;s certificate could not be verified.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The certificate file named as ca_file could not be read.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A secure connection to the image host could not be made.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The image host redirected the upload to an address that is not secure</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The image host redirected the upload too many times</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The image host closed the connection without answering.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The connection to the image host broke off</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The image host&apos;s reply was too large to read</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The image host&apos;s answer could not be understood</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The upload address is not a valid address, so nothing was sent.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There was not enough memory for the upload.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The upload failed (network error %1, HTTP %2).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The upload failed (network error %1).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The image host redirected the upload to another address (%1), which Clipvane does not follow.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>; it may have been uploaded anyway.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The image host did not answer in time after receiving the picture</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The upload stalled part of the way through the picture</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The image host closed the connection without answering after it received the picture</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The connection to the image host broke off after it received the picture</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The connection to the image host broke off while the picture was being sent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> It may have been uploaded anyway.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The image host is busy and asked to wait</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> %1 minutes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> %1 seconds</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> a second</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> before the next upload</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The image host could not take the upload</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The image host refused the upload</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No client_id is set: add your image host client id as client_id in the [Pictures] section of clipvane.ini.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The picture was not deleted from the image host.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>WaylandDisplay</name>
    <message>
        <source>WAYLAND_DISPLAY is not set</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>XDG_RUNTIME_DIR is not set, so Wayland display %1 cannot be found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the path of Wayland display %1 is too long</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot connect to Wayland display %1 (%2)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>X11Display</name>
    <message>
        <source>DISPLAY is not set</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>DISPLAY %1 is not a display name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>display %1 has no such screen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot connect to display %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>clipvane: %1
Try &apos;clipvane --help&apos; for the options.
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>clipvane: there is no monitor %1: this display has %2 (0 to %3, or -1 for the one under the pointer)
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>clipvane: %1
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>clipvane: %1; later starts will run as copies of their own
</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
