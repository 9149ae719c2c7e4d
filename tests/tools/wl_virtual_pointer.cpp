/*
 * A pointer device for the end-to-end tests on wlroots compositors: moves,
 * presses and releases through zwlr_virtual_pointer_v1, so that a test can
 * drag across a window as a hand on a mouse would. sway's own cursor
 * commands warp the cursor and click, but a button held across moves (a
 * drag) cannot be made with them.
 *
 *   wl_virtual_pointer [COMMAND]...
 *
 * runs each argument as one command; without arguments, one command a line
 * from standard input, until its end. Commands:
 *
 *   outputs            one line an output: NAME X Y WIDTH HEIGHT (its
 *                      logical place in the compositor's layout)
 *   move X Y           to X,Y of the layout (all outputs together)
 *   move X Y OUTPUT    to X,Y of output OUTPUT, counted from its top left
 *   move X Y OUTPUT N  the same in Nths of a logical pixel (N from 1 to 16):
 *                      with N 2, the device pixels of an output at scale 2
 *   press [BUTTON]     BUTTON: left (the default), right, middle or a
 *   release [BUTTON]   Linux input code
 *   click [BUTTON]     press and release
 *
 * Each motion or button is followed by a frame and a round trip, so that
 * when a command's "ok" line is written the compositor has handled it (and
 * sent its events on to the window under the pointer). A round trip that
 * takes longer than five seconds fails. Any failure writes one line to
 * standard error and ends the program with status 1; a command it does not
 * know, with status 2. The buttons are the last device's: press and release
 * go to the device of the last move.
 */
#include <linux/input-event-codes.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "wl_tool.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

enum { MAX_LINE = 512 };
/* Coordinates a test could mean: far beyond any output, never negative. */
#define MAX_COORDINATE 100000L

const char* tool_name = "wl_virtual_pointer";

static struct wl_display* display;
static struct wl_registry* registry;
static struct zwlr_virtual_pointer_manager_v1* manager;
static uint32_t manager_version;
static struct tool_outputs outputs;
/* The device tied to each output, by its index in outputs.list. */
static struct zwlr_virtual_pointer_v1* output_pointers[TOOL_MAX_OUTPUTS];
static struct zwlr_virtual_pointer_v1* layout_pointer;
/* Where press and release go: the device of the last move. */
static struct zwlr_virtual_pointer_v1* current;

static void forgetting(struct tool_output* output) {
    struct zwlr_virtual_pointer_v1** pointer = &output_pointers[output - outputs.list];
    if (*pointer && current == *pointer)
        current = NULL;
    if (*pointer)
        zwlr_virtual_pointer_v1_destroy(*pointer);
    *pointer = NULL;
}

static void global_added(void* data, struct wl_registry* reg, uint32_t name, const char* interface,
                         uint32_t version) {
    (void)data;
    if (tool_outputs_global(&outputs, reg, name, interface, version))
        return;
    if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0 && !manager) {
        manager_version = version < 2 ? version : 2;
        manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(reg, name, &zwlr_virtual_pointer_manager_v1_interface, manager_version));
    }
}

static void global_removed(void* data, struct wl_registry* reg, uint32_t name) {
    (void)data;
    (void)reg;
    tool_outputs_global_removed(&outputs, name);
}

static const struct wl_registry_listener registry_listener = {
    .global = global_added,
    .global_remove = global_removed,
};

/* --- commands ----------------------------------------------------------- */

static struct tool_output* output_named(const char* name) {
    struct tool_output* found = tool_outputs_find(&outputs, name);
    if (!found) {
        /* An output that came since the last round trip: its global came
           with that one, its description comes with the next. */
        tool_roundtrip(display);
        found = tool_outputs_find(&outputs, name);
    }
    return found;
}

static bool layout_box(int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
    int64_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
    for (int i = 0; i < TOOL_MAX_OUTPUTS; ++i) {
        const struct tool_output* o = &outputs.list[i];
        if (!o->output || !o->sized)
            continue;
        left = o->x < left ? o->x : left;
        top = o->y < top ? o->y : top;
        right = (int64_t)o->x + o->width > right ? (int64_t)o->x + o->width : right;
        bottom = (int64_t)o->y + o->height > bottom ? (int64_t)o->y + o->height : bottom;
    }
    if (right <= left || bottom <= top)
        return false;
    *x = (int32_t)left;
    *y = (int32_t)top;
    *width = (int32_t)(right - left);
    *height = (int32_t)(bottom - top);
    return true;
}

static uint32_t event_time(void) { return (uint32_t)(tool_now_ns() / 1000000); }

static bool parse_coordinate(const char* text, long* value) {
    char* end = NULL;
    errno = 0;
    const long v = strtol(text, &end, 10);
    if (errno || end == text || *end || v < 0 || v > MAX_COORDINATE)
        return false;
    *value = v;
    return true;
}

static int parse_button(const char* text) {
    if (!text || strcmp(text, "left") == 0)
        return BTN_LEFT;
    if (strcmp(text, "right") == 0)
        return BTN_RIGHT;
    if (strcmp(text, "middle") == 0)
        return BTN_MIDDLE;
    char* end = NULL;
    errno = 0;
    const long code = strtol(text, &end, 0);
    if (errno || end == text || *end || code < BTN_MISC || code > BTN_TASK)
        return -1;
    return (int)code;
}

static void move(long x, long y, const char* output_name, long per_pixel) {
    uint32_t x_extent, y_extent;
    /* The outputs as they stand now: one may have been scaled, moved or
       added since the last command. */
    tool_roundtrip(display);
    if (output_name) {
        struct tool_output* o = output_named(output_name);
        if (!o)
            tool_fail("no output %s", output_name);
        if (x >= o->width * per_pixel || y >= o->height * per_pixel)
            tool_fail("%ld,%ld lies outside %s (%dx%d, %ld to a pixel)", x, y, o->name, o->width, o->height,
                      per_pixel);
        struct zwlr_virtual_pointer_v1** pointer = &output_pointers[o - outputs.list];
        if (!*pointer) {
            if (manager_version < 2)
                tool_fail("the compositor's virtual pointers cannot be tied to an output (version %u)",
                          manager_version);
            *pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer_with_output(manager, NULL, o->output);
        }
        current = *pointer;
        /* The compositor places the pointer at x / x_extent of the output's
           logical width: an extent of N widths gives Nths of a pixel. */
        x_extent = (uint32_t)(o->width * per_pixel);
        y_extent = (uint32_t)(o->height * per_pixel);
    } else {
        int32_t left, top, width, height;
        if (!layout_box(&left, &top, &width, &height))
            tool_fail("the compositor shows no output");
        x -= left;
        y -= top;
        if (x < 0 || y < 0 || x >= width || y >= height)
            tool_fail("%ld,%ld lies outside the layout", x + left, y + top);
        if (!layout_pointer)
            layout_pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, NULL);
        current = layout_pointer;
        x_extent = (uint32_t)width;
        y_extent = (uint32_t)height;
    }
    zwlr_virtual_pointer_v1_motion_absolute(current, event_time(), (uint32_t)x, (uint32_t)y, x_extent, y_extent);
    zwlr_virtual_pointer_v1_frame(current);
    tool_roundtrip(display);
}

static void button(int code, bool down) {
    if (!current) {
        /* No move yet: the button goes where the cursor already is. */
        if (!layout_pointer)
            layout_pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, NULL);
        current = layout_pointer;
    }
    zwlr_virtual_pointer_v1_button(current, event_time(), (uint32_t)code,
                                   down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(current);
    tool_roundtrip(display);
}

static void list_outputs(void) {
    tool_roundtrip(display);
    for (int i = 0; i < TOOL_MAX_OUTPUTS; ++i) {
        const struct tool_output* o = &outputs.list[i];
        if (o->output && o->sized)
            printf("%s %d %d %d %d\n", o->name[0] ? o->name : "-", o->x, o->y, o->width, o->height);
    }
}

static void usage_error(const char* command) {
    fprintf(stderr, "wl_virtual_pointer: not a command: %s\n", command);
    exit(2);
}

/* Runs one command line; words are split at blanks. */
static void run(const char* line) {
    char copy[MAX_LINE];
    if (strlen(line) >= sizeof copy)
        usage_error("(a line too long)");
    strcpy(copy, line);
    char* words[5];
    int count = 0;
    char* save = NULL;
    for (char* w = strtok_r(copy, " \t\r\n", &save); w; w = strtok_r(NULL, " \t\r\n", &save)) {
        if (count == 5)
            usage_error(line);
        words[count++] = w;
    }
    if (count == 0)
        return;
    const char* verb = words[0];
    if (strcmp(verb, "outputs") == 0 && count == 1) {
        list_outputs();
    } else if (strcmp(verb, "move") == 0 && (count >= 3 && count <= 5)) {
        long x, y, per_pixel = 1;
        if (!parse_coordinate(words[1], &x) || !parse_coordinate(words[2], &y))
            usage_error(line);
        if (count == 5 && (!parse_coordinate(words[4], &per_pixel) || per_pixel < 1 || per_pixel > 16))
            usage_error(line);
        move(x, y, count >= 4 ? words[3] : NULL, per_pixel);
    } else if ((strcmp(verb, "press") == 0 || strcmp(verb, "release") == 0 || strcmp(verb, "click") == 0) &&
               count <= 2) {
        const int code = parse_button(count == 2 ? words[1] : NULL);
        if (code < 0)
            usage_error(line);
        if (strcmp(verb, "release") != 0)
            button(code, true);
        if (strcmp(verb, "press") != 0)
            button(code, false);
    } else {
        usage_error(line);
    }
    puts("ok");
    fflush(stdout);
}

int main(int argc, char** argv) {
    display = wl_display_connect(NULL);
    if (!display)
        tool_fail("cannot connect to the Wayland display (WAYLAND_DISPLAY=%s)",
             getenv("WAYLAND_DISPLAY") ? getenv("WAYLAND_DISPLAY") : "");
    registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    outputs.forgetting = forgetting;
    tool_roundtrip(display);
    if (!manager)
        tool_fail("the compositor offers no zwlr_virtual_pointer_manager_v1");
    if (!outputs.manager)
        tool_fail("the compositor offers no zxdg_output_manager_v1 of version 2 or later");
    /* The outputs' descriptions. */
    tool_roundtrip(display);

    if (argc > 1) {
        for (int i = 1; i < argc; ++i)
            run(argv[i]);
    } else {
        char line[MAX_LINE];
        while (fgets(line, sizeof line, stdin)) {
            if (!strchr(line, '\n') && !feof(stdin))
                usage_error("(a line too long)");
            run(line);
        }
    }

    tool_outputs_destroy(&outputs);
    if (layout_pointer)
        zwlr_virtual_pointer_v1_destroy(layout_pointer);
    zwlr_virtual_pointer_manager_v1_destroy(manager);
    wl_registry_destroy(registry);
    tool_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
