#pragma once
#include <QString>
#include <cstdint>

// The codec between the text of a key box in the settings dialog and the
// virtual-key code stored in the INI file. Texts are 8-bit (Latin-1) strings:
// a character's code is its value, 0 to 255.

// Named keys ("ENTER", "F5", ...) give their code, ASCII letters matching
// without regard to case; any other text gives the code of its first
// character, and the empty text 0.
uint16_t keyNameToCode(const QString& text);

// The table's name for a named key; otherwise a text of exactly one character
// whose code is the low 8 bits of code (code 0 included).
QString keyCodeToName(uint16_t code);
