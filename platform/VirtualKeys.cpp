/*
 * Translates between vk codes, X keysyms, the key names xkbcommon uses, and Qt key events.
 * Letters, main-keyboard digits and F1 to F24 are worked out by arithmetic. Every other key goes
 * through one table, which toKeysym reads forward and fromKeysym reads backward. ofKeyEvent picks
 * a vk for a pressed key by trying, in order, a digit on the key's layout levels, the native
 * keysym, a US shifted-digit guess, and finally Qt's key code.
 */
#include "platform/VirtualKeys.h"

#include <Qt>
#include <X11/keysym.h>
#include <array>
#include <utility>
#include <vector>

#include "platform/X11Keymap.h"

namespace VirtualKeys {
namespace {

// Keys other than letters and main-keyboard digits, which map to themselves.
constexpr std::array<std::pair<uint16_t, uint32_t>, 60> table{{
    {8, XK_BackSpace},    {9, XK_Tab},          {13, XK_Return},      {16, XK_Shift_L},
    {17, XK_Control_L},   {18, XK_Alt_L},       {19, XK_Pause},       {20, XK_Caps_Lock},
    {27, XK_Escape},      {32, XK_space},       {33, XK_Prior},       {34, XK_Next},
    {35, XK_End},         {36, XK_Home},        {37, XK_Left},        {38, XK_Up},
    {39, XK_Right},       {40, XK_Down},        {44, XK_Print},       {45, XK_Insert},
    {46, XK_Delete},      {96, XK_KP_0},        {97, XK_KP_1},        {98, XK_KP_2},
    {99, XK_KP_3},        {100, XK_KP_4},       {101, XK_KP_5},       {102, XK_KP_6},
    {103, XK_KP_7},       {104, XK_KP_8},       {105, XK_KP_9},       {106, XK_KP_Multiply},
    {107, XK_KP_Add},     {109, XK_KP_Subtract}, {110, XK_KP_Decimal}, {111, XK_KP_Divide},
    {144, XK_Num_Lock},   {145, XK_Scroll_Lock}, {186, XK_semicolon},  {187, XK_equal},
    {188, XK_comma},      {189, XK_minus},      {190, XK_period},     {191, XK_slash},
    {192, XK_grave},      {219, XK_bracketleft}, {220, XK_backslash},  {221, XK_bracketright},
    {222, XK_apostrophe}, {93, XK_Menu},        {16, XK_Shift_R},     {17, XK_Control_R},
    {18, XK_Alt_R},       {13, XK_KP_Enter},    {91, XK_Super_L},     {92, XK_Super_R},
    {18, XK_Meta_L},      {36, XK_KP_Home},     {46, XK_KP_Delete},   {45, XK_KP_Insert},
}};

}  // namespace

uint32_t toKeysym(uint16_t vk) {
    // Digit codes are the ASCII digits, so '7' gives XK_7.
    if ((vk >= '0' && vk <= '9'))
        return XK_0 + (vk - '0');
    // Letter codes are uppercase ASCII but map to the lowercase keysym, so 'C' gives XK_c.
    if (vk >= 'A' && vk <= 'Z')
        return XK_a + (vk - 'A');
    // For example, 115 gives XK_F4.
    if (vk >= 112 && vk <= 135)  // F1 to F24
        return XK_F1 + (vk - 112);
    // A code listed twice, such as 16 for both Shift keys or 13 for Return and keypad Enter, gets
    // its first keysym. An unknown code gives 0.
    for (const auto& [code, sym] : table)
        if (code == vk)
            return sym;  // the first entry of a code is its usual key
    return 0;
}

const char* xdgKeyName(uint16_t vk) {
    static constexpr const char* letters[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m",
                                              "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z"};
    static constexpr const char* digits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    static constexpr const char* functionKeys[] = {"F1",  "F2",  "F3",  "F4",  "F5",  "F6",  "F7",  "F8",
                                                   "F9",  "F10", "F11", "F12", "F13", "F14", "F15", "F16",
                                                   "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24"};
    // The names xkbcommon gives the keysyms of the table above; modifier
    // and lock keys are left out on purpose.
    static constexpr std::pair<uint32_t, const char*> names[] = {
        {XK_BackSpace, "BackSpace"},     {XK_Tab, "Tab"},
        {XK_Return, "Return"},           {XK_Pause, "Pause"},
        {XK_Escape, "Escape"},           {XK_space, "space"},
        {XK_Prior, "Page_Up"},           {XK_Next, "Page_Down"},
        {XK_End, "End"},                 {XK_Home, "Home"},
        {XK_Left, "Left"},               {XK_Up, "Up"},
        {XK_Right, "Right"},             {XK_Down, "Down"},
        {XK_Print, "Print"},             {XK_Insert, "Insert"},
        {XK_Delete, "Delete"},           {XK_KP_0, "KP_0"},
        {XK_KP_1, "KP_1"},               {XK_KP_2, "KP_2"},
        {XK_KP_3, "KP_3"},               {XK_KP_4, "KP_4"},
        {XK_KP_5, "KP_5"},               {XK_KP_6, "KP_6"},
        {XK_KP_7, "KP_7"},               {XK_KP_8, "KP_8"},
        {XK_KP_9, "KP_9"},               {XK_KP_Multiply, "KP_Multiply"},
        {XK_KP_Add, "KP_Add"},           {XK_KP_Subtract, "KP_Subtract"},
        {XK_KP_Decimal, "KP_Decimal"},   {XK_KP_Divide, "KP_Divide"},
        {XK_Scroll_Lock, "Scroll_Lock"}, {XK_semicolon, "semicolon"},
        {XK_equal, "equal"},             {XK_comma, "comma"},
        {XK_minus, "minus"},             {XK_period, "period"},
        {XK_slash, "slash"},             {XK_grave, "grave"},
        {XK_bracketleft, "bracketleft"}, {XK_backslash, "backslash"},
        {XK_bracketright, "bracketright"}, {XK_apostrophe, "apostrophe"},
        {XK_Menu, "Menu"},
    };
    if (vk >= 'A' && vk <= 'Z')
        return letters[vk - 'A'];
    if (vk >= '0' && vk <= '9')
        return digits[vk - '0'];
    if (vk >= 112 && vk <= 135)
        return functionKeys[vk - 112];
    // Other keys go through toKeysym and then the names list. A keysym that is not named there,
    // such as XK_Shift_L for 16, gives nullptr.
    const uint32_t sym = toKeysym(vk);
    for (const auto& [keysym, name] : names)
        if (sym != 0 && keysym == sym)
            return name;
    return nullptr;
}

// This reverses toKeysym. Both XK_a and XK_A give 'A', and keysyms that share a code give that
// code, so XK_Shift_R gives 16. An unknown keysym gives 0.
uint16_t fromKeysym(uint32_t sym) {
    if (sym >= XK_0 && sym <= XK_9)
        return static_cast<uint16_t>('0' + (sym - XK_0));
    if (sym >= XK_a && sym <= XK_z)
        return static_cast<uint16_t>('A' + (sym - XK_a));
    if (sym >= XK_A && sym <= XK_Z)
        return static_cast<uint16_t>('A' + (sym - XK_A));
    if (sym >= XK_F1 && sym <= XK_F24)
        return static_cast<uint16_t>(112 + (sym - XK_F1));
    for (const auto& [code, sym2] : table)
        if (sym2 == sym)
            return code;
    return 0;
}

}  // namespace VirtualKeys

namespace VirtualKeys {

// The first level carrying a digit wins. For example, a French key whose levels are ampersand and
// then 1 gives '1'. A key with no digit gives 0.
uint16_t digitOfKeyLevels(std::span<const uint32_t> levels) {
    for (const uint32_t sym : levels)
        if (sym >= XK_0 && sym <= XK_9)
            return static_cast<uint16_t>('0' + (sym - XK_0));
    return 0;
}

// Keypad keys, and events with no scan code, skip the keymap look-up and pass no levels.
uint16_t ofKeyEvent(int qtKey, bool keypad, uint32_t nativeVirtualKey, uint32_t nativeScanCode) {
    // The keypad keeps its own codes, so its keys need no look-up.
    if (nativeScanCode != 0 && !keypad) {
        const std::vector<uint32_t> levels = X11Keymap::keyLevels(nativeScanCode);
        return ofKeyEventWithLevels(qtKey, keypad, nativeVirtualKey, levels);
    }
    return ofKeyEventWithLevels(qtKey, keypad, nativeVirtualKey, {});
}

uint16_t ofKeyEventWithLevels(int qtKey, bool keypad, uint32_t nativeVirtualKey, std::span<const uint32_t> levels) {
    // A digit on the physical key takes priority over whatever keysym the active modifiers
    // produced. So a key that types a symbol unshifted and a digit shifted still gives the digit's
    // code.
    if (!keypad)
        if (const uint16_t digit = digitOfKeyLevels(levels))
            return digit;
    if (nativeVirtualKey != 0) {
        if (const uint16_t vk = fromKeysym(nativeVirtualKey))
            return vk;
        // Without the key's levels, a shifted digit of the US layout is the
        // best guess at its key; with them, a key that carries no digit is
        // no digit key (the French "!" key is not "1").
        if (levels.empty()) {
            static constexpr uint32_t shiftedDigits[] = {XK_parenright, XK_exclam,      XK_at,          XK_numbersign,
                                                         XK_dollar,     XK_percent,     XK_asciicircum, XK_ampersand,
                                                         XK_asterisk,   XK_parenleft};
            // The array index is the digit: XK_exclam at index 1 gives '1', and XK_parenright at
            // index 0 gives '0'.
            for (uint16_t d = 0; d < 10; ++d)
                if (shiftedDigits[d] == nativeVirtualKey)
                    return static_cast<uint16_t>('0' + d);
        }
    }
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return static_cast<uint16_t>(keypad ? 96 + (qtKey - Qt::Key_0) : '0' + (qtKey - Qt::Key_0));
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return static_cast<uint16_t>('A' + (qtKey - Qt::Key_A));
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return static_cast<uint16_t>(112 + (qtKey - Qt::Key_F1));
    // This is the last resort for keys that neither the levels nor the keysym settled. Return and
    // Enter both give 13, and any key not listed gives 0.
    switch (qtKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab: return 9;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Alt: return 18;
    case Qt::Key_Print: return VK_SNAPSHOT;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return 46;
    case Qt::Key_Home: return 36;
    case Qt::Key_End: return 35;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    default: return 0;
    }
}

}  // namespace VirtualKeys
