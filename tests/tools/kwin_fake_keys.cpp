// Key presses on KWin for the end-to-end tests, through KWin's own fake
// input protocol (org_kde_kwin_fake_input, from plasma-wayland-protocols):
// a headless KWin has no keyboard, and it offers no virtual-keyboard
// protocol that wtype could use.
//
// KWin hands the interface only to executables whose desktop entry lists
// it in X-KDE-Wayland-Interfaces, naming the executable by its absolute
// path in Exec; the KWin harness writes that entry.
//
// The tool stays connected and reads one line at a time from its standard
// input: key chords separated by blanks ("ctrl+a Return"), each pressed and
// released in turn. It answers each line with "ok" once KWin has handled
// the presses (a roundtrip), or "error: ..." for a line it cannot type. A
// keyboard made for each line would come and go under the program being
// typed at, whose first key could then be lost; one made for the session
// stays.
//
//     kwin_fake_keys        (WAYLAND_DISPLAY names KWin's socket)

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>
#include <linux/input-event-codes.h>
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>
#include "fake-input-client-protocol.h"

namespace {

org_kde_kwin_fake_input* fakeInput = nullptr;

void global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
        fakeInput = static_cast<org_kde_kwin_fake_input*>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
}
void globalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener registryListener = {global, globalRemove};

// Key names as xdotool and wtype write them, to Linux key codes.
const std::map<std::string, int>& keyCodes() {
    static const std::map<std::string, int> codes = [] {
        std::map<std::string, int> m = {
            {"ctrl", KEY_LEFTCTRL},   {"control", KEY_LEFTCTRL}, {"shift", KEY_LEFTSHIFT},
            {"alt", KEY_LEFTALT},     {"super", KEY_LEFTMETA},   {"logo", KEY_LEFTMETA},
            {"Return", KEY_ENTER},    {"Escape", KEY_ESC},       {"Print", KEY_SYSRQ},
            {"Tab", KEY_TAB},         {"space", KEY_SPACE},      {"BackSpace", KEY_BACKSPACE},
            {"Delete", KEY_DELETE},   {"Left", KEY_LEFT},        {"Right", KEY_RIGHT},
            {"Up", KEY_UP},           {"Down", KEY_DOWN},        {"Home", KEY_HOME},
            {"End", KEY_END},
        };
        const char* letters = "qwertyuiop";
        const int letterCodes[] = {KEY_Q, KEY_W, KEY_E, KEY_R, KEY_T, KEY_Y, KEY_U, KEY_I, KEY_O, KEY_P};
        for (int i = 0; letters[i]; ++i)
            m[std::string(1, letters[i])] = letterCodes[i];
        const char* middle = "asdfghjkl";
        const int middleCodes[] = {KEY_A, KEY_S, KEY_D, KEY_F, KEY_G, KEY_H, KEY_J, KEY_K, KEY_L};
        for (int i = 0; middle[i]; ++i)
            m[std::string(1, middle[i])] = middleCodes[i];
        const char* bottom = "zxcvbnm";
        const int bottomCodes[] = {KEY_Z, KEY_X, KEY_C, KEY_V, KEY_B, KEY_N, KEY_M};
        for (int i = 0; bottom[i]; ++i)
            m[std::string(1, bottom[i])] = bottomCodes[i];
        const int digitCodes[] = {KEY_0, KEY_1, KEY_2, KEY_3, KEY_4, KEY_5, KEY_6, KEY_7, KEY_8, KEY_9};
        for (int i = 0; i < 10; ++i)
            m[std::string(1, char('0' + i))] = digitCodes[i];
        return m;
    }();
    return codes;
}

// The codes of a chord ("ctrl+shift+a"), modifiers first; empty when a
// name is unknown.
std::vector<int> chordCodes(const std::string& chord) {
    std::vector<int> codes;
    size_t start = 0;
    while (start <= chord.size()) {
        size_t end = chord.find('+', start);
        if (end == std::string::npos)
            end = chord.size();
        const auto found = keyCodes().find(chord.substr(start, end - start));
        if (found == keyCodes().end())
            return {};
        codes.push_back(found->second);
        start = end + 1;
    }
    return codes;
}

void key(int code, bool pressed) {
    org_kde_kwin_fake_input_keyboard_key(fakeInput, uint32_t(code), pressed ? 1 : 0);
}

}  // namespace

int main() {
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "kwin_fake_keys: no Wayland display\n");
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, nullptr);
    if (wl_display_roundtrip(display) < 0 || !fakeInput) {
        std::fprintf(stderr,
                     "kwin_fake_keys: the compositor offers no org_kde_kwin_fake_input of version 4 to this "
                     "executable (does a desktop entry grant it by X-KDE-Wayland-Interfaces?)\n");
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(fakeInput, "Clipvane end-to-end tests", "types at the program under test");
    if (wl_display_roundtrip(display) < 0) {
        std::fprintf(stderr, "kwin_fake_keys: the compositor closed the connection\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    char line[4096];
    while (std::fgets(line, sizeof line, stdin)) {
        // "pointer X Y": the pointer to that point of the desktop, which
        // also makes its output KWin's active one.
        double x = 0, y = 0;
        if (std::sscanf(line, "pointer %lf %lf", &x, &y) == 2) {
            org_kde_kwin_fake_input_pointer_motion_absolute(fakeInput, wl_fixed_from_double(x), wl_fixed_from_double(y));
            const bool lost = wl_display_roundtrip(display) < 0;
            std::printf(lost ? "error: the compositor closed the connection\n" : "ok\n");
            std::fflush(stdout);
            if (lost)
                return 1;
            continue;
        }
        std::vector<std::vector<int>> chords;
        std::string unknown;
        for (char* word = std::strtok(line, " \t\r\n"); word; word = std::strtok(nullptr, " \t\r\n")) {
            std::vector<int> codes = chordCodes(word);
            if (codes.empty())
                unknown = word;
            chords.push_back(std::move(codes));
        }
        if (!unknown.empty()) {
            std::printf("error: unknown key %s\n", unknown.c_str());
            std::fflush(stdout);
            continue;
        }
        bool broken = false;
        for (const std::vector<int>& codes : chords) {
            for (int code : codes)
                key(code, true);
            for (auto code = codes.rbegin(); code != codes.rend(); ++code)
                key(*code, false);
            // One chord at a time: the program reacts to each before the next.
            broken = broken || wl_display_roundtrip(display) < 0;
            usleep(30 * 1000);
        }
        std::printf(broken ? "error: the compositor closed the connection\n" : "ok\n");
        std::fflush(stdout);
        if (broken)
            return 1;
    }
    wl_display_disconnect(display);
    return 0;
}
