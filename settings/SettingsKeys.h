/*
 * Names the sections and keys of the settings file as constants, so the reader and the writer of
 * each value cannot drift apart.
 */
#pragma once
#include <QString>

// Where each value lives in the settings file: the one place its section and
// key are spelled, for reading and writing alike.
struct SettingsKey {
    QString section;
    QString name;
};

namespace SettingsKeys {
// Section names; each key below takes its section from one of these, so renaming a section moves
// every key in it.
inline const QString hook = QStringLiteral("Hook");
inline const QString pictures = QStringLiteral("Pictures");
inline const QString result = QStringLiteral("Result");
inline const QString tools = QStringLiteral("Tools");
inline const QString history = QStringLiteral("History");

// These key strings are what existing files already hold. If one is changed, a stored value is no
// longer found and loading falls back to its default.
inline const SettingsKey usePrintScreen{hook, QStringLiteral("PRNTSCR")};
inline const SettingsKey modifiers{hook, QStringLiteral("MOD")};
inline const SettingsKey key{hook, QStringLiteral("key")};

inline const SettingsKey upload{pictures, QStringLiteral("upload")};
inline const SettingsKey save{pictures, QStringLiteral("save")};
inline const SettingsKey uploadBtn1{pictures, QStringLiteral("upload_btn1")};
inline const SettingsKey uploadBtn2{pictures, QStringLiteral("upload_btn2")};
inline const SettingsKey imagesDir{pictures, QStringLiteral("images_dir")};
inline const SettingsKey clientId{pictures, QStringLiteral("client_id")};
inline const SettingsKey apiUrl{pictures, QStringLiteral("api_url")};
inline const SettingsKey caFile{pictures, QStringLiteral("ca_file")};

inline const SettingsKey useClipboard{result, QStringLiteral("use_clipboard")};
inline const SettingsKey linkToClipboard{result, QStringLiteral("link_to_clipboard")};
inline const SettingsKey imageToClipboard{result, QStringLiteral("image_to_clipboard")};
inline const SettingsKey autohide{result, QStringLiteral("autohide")};

inline const SettingsKey keepHistory{history, QStringLiteral("keep")};

inline const SettingsKey colorX{tools, QStringLiteral("color_x")};
// This value is stored under the key volume, not under the member's name; only the string matters
// in the file.
inline const SettingsKey strokeWidth{tools, QStringLiteral("volume")};
inline const SettingsKey prevTool{tools, QStringLiteral("prev")};
}  // namespace SettingsKeys
