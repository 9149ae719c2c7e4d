#pragma once
#include <QString>
#include <cstdint>

// The configuration as loaded from the settings file and the autostart
// entry: a plain value. The store owns the one in force; the settings dialog
// edits a copy of it, and everyone else reads it from the store or from the
// store's settingsChanged signal.
struct Settings {
    bool autohide = false;
    QString imagesDir;
    bool linkToClipboard = true;
    bool imageToClipboard = false;
    uint16_t key = 80;
    uint8_t modifiers = 1;  // hot-key modifier flags: 1 ALT, 2 CTRL, 4 SHIFT
    bool save = false;
    bool upload = true;
    int32_t uploadBtn1 = 0;  // upload key modifier index: 0 none, 1 ALT, 2 CTRL, 3 SHIFT
    uint16_t uploadBtn2 = 13;
    bool useClipboard = true;
    bool usePrintScreen = true;
    bool startup = false;
    QString clientId;  // read only, never written
    QString apiUrl;    // read only, never written
    QString caFile;    // read only, never written
    bool keepHistory = false;  // read only, never written

    bool operator==(const Settings&) const = default;
};

// Whether two configurations grab different capture hot keys: PRNTSCR, MOD
// or key differ.
bool hotkeyDiffers(const Settings& a, const Settings& b);

// The editor's values kept in section "Tools". The editor owns them while it
// runs; the store writes them when the editor hands them over.
struct ToolValues {
    int32_t colorX = 209;      // left position of the colour marker
    int32_t strokeWidth = 2;   // stroke width step
    int32_t prev = 1;          // last annotation tool

    bool operator==(const ToolValues&) const = default;
};
