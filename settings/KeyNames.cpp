#include "settings/KeyNames.h"

#include <array>

namespace {

struct KeyName {
    const char* name;
    uint16_t code;
};

// F1 (112) to F12 (123) follow each other, as the virtual-key codes do.
constexpr std::array<KeyName, 17> keyTable{{
    {"ENTER", 13},  {"SHIFT", 16},  {"CTRL", 17},   {"ALT", 18},   {"SPACE", 32},
    {"F1", 112},    {"F2", 113},    {"F3", 114},    {"F4", 115},   {"F5", 116},
    {"F6", 117},    {"F7", 118},    {"F8", 119},    {"F9", 120},   {"F10", 121},
    {"F11", 122},   {"F12", 123},
}};

}  // namespace

uint16_t keyNameToCode(const QString& text) {
    // Characters outside Latin-1 become "?", as any conversion to an 8-bit
    // string would make them; only the ASCII letters change case, so that a
    // Latin-1 letter keeps the code the user typed.
    QByteArray bytes = text.toLatin1();
    for (char& c : bytes)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    for (const KeyName& entry : keyTable)
        if (bytes == entry.name)
            return entry.code;
    return bytes.isEmpty() ? 0 : static_cast<uint8_t>(bytes.at(0));
}

QString keyCodeToName(uint16_t code) {
    for (const KeyName& entry : keyTable)
        if (entry.code == code)
            return QString::fromLatin1(entry.name);
    return QString(QChar(static_cast<char16_t>(code & 0xFF)));
}
