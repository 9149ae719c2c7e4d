#include "wl_tool.h"

#include <poll.h>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

void tool_fail(const char* format, ...) {
    va_list args;
    va_start(args, format);
    fprintf(stderr, "%s: ", tool_name);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    va_end(args);
    exit(1);
}

int64_t tool_now_ns(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

static void synced(void* data, struct wl_callback* callback, uint32_t serial) {
    (void)serial;
    *static_cast<bool*>(data) = true;
    wl_callback_destroy(callback);
}

static const struct wl_callback_listener sync_listener = {.done = synced};

void tool_roundtrip(struct wl_display* display) {
    bool done = false;
    struct wl_callback* callback = wl_display_sync(display);
    wl_callback_add_listener(callback, &sync_listener, &done);
    const int64_t deadline = tool_now_ns() / 1000000 + TOOL_ROUNDTRIP_MS;
    const int fd = wl_display_get_fd(display);
    while (!done) {
        while (wl_display_prepare_read(display) != 0) {
            if (wl_display_dispatch_pending(display) < 0)
                tool_fail("the connection to the compositor failed: %s", strerror(errno));
        }
        if (done) {
            wl_display_cancel_read(display);
            break;
        }
        while (wl_display_flush(display) < 0) {
            if (errno != EAGAIN) {
                wl_display_cancel_read(display);
                tool_fail("could not write to the compositor: %s", strerror(errno));
            }
            struct pollfd out = {fd, POLLOUT, 0};
            const int64_t left = deadline - tool_now_ns() / 1000000;
            if (left <= 0 || poll(&out, 1, (int)left) <= 0) {
                wl_display_cancel_read(display);
                tool_fail("the compositor took no requests for %d ms", TOOL_ROUNDTRIP_MS);
            }
        }
        struct pollfd in = {fd, POLLIN, 0};
        const int64_t left = deadline - tool_now_ns() / 1000000;
        const int ready = left > 0 ? poll(&in, 1, (int)left) : 0;
        if (ready <= 0) {
            wl_display_cancel_read(display);
            if (ready < 0 && errno == EINTR)
                continue;
            tool_fail("the compositor did not answer within %d ms", TOOL_ROUNDTRIP_MS);
        }
        if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0)
            tool_fail("the connection to the compositor failed: %s", strerror(errno));
    }
    const int error = wl_display_get_error(display);
    if (error)
        tool_fail("the compositor ended the connection (error %d)", error);
}

/* --- outputs ----------------------------------------------------------- */

static void xdg_position(void* data, struct zxdg_output_v1* xdg, int32_t x, int32_t y) {
    (void)xdg;
    struct tool_output* o = static_cast<struct tool_output*>(data);
    o->x = x;
    o->y = y;
}

static void xdg_size(void* data, struct zxdg_output_v1* xdg, int32_t width, int32_t height) {
    (void)xdg;
    struct tool_output* o = static_cast<struct tool_output*>(data);
    o->width = width;
    o->height = height;
    o->sized = width > 0 && height > 0;
}

static void xdg_done(void* data, struct zxdg_output_v1* xdg) {
    (void)data;
    (void)xdg;
}

static void xdg_name(void* data, struct zxdg_output_v1* xdg, const char* name) {
    (void)xdg;
    struct tool_output* o = static_cast<struct tool_output*>(data);
    snprintf(o->name, sizeof o->name, "%s", name);
}

static void xdg_description(void* data, struct zxdg_output_v1* xdg, const char* description) {
    (void)data;
    (void)xdg;
    (void)description;
}

static const struct zxdg_output_v1_listener xdg_listener = {
    .logical_position = xdg_position,
    .logical_size = xdg_size,
    .done = xdg_done,
    .name = xdg_name,
    .description = xdg_description,
};

static void describe(struct tool_outputs* outputs, struct tool_output* o) {
    if (outputs->manager && o->output && !o->xdg) {
        o->xdg = zxdg_output_manager_v1_get_xdg_output(outputs->manager, o->output);
        zxdg_output_v1_add_listener(o->xdg, &xdg_listener, o);
    }
}

static void forget(struct tool_outputs* outputs, struct tool_output* o) {
    if (outputs->forgetting)
        outputs->forgetting(o);
    if (o->xdg)
        zxdg_output_v1_destroy(o->xdg);
    if (o->output)
        wl_output_destroy(o->output);
    memset(o, 0, sizeof *o);
}

bool tool_outputs_global(struct tool_outputs* outputs, struct wl_registry* registry, uint32_t name,
                         const char* interface, uint32_t version) {
    if (strcmp(interface, wl_output_interface.name) == 0) {
        for (int i = 0; i < TOOL_MAX_OUTPUTS; ++i) {
            struct tool_output* o = &outputs->list[i];
            if (!o->output) {
                o->global = name;
                o->output = static_cast<wl_output*>(
                    wl_registry_bind(registry, name, &wl_output_interface, version < 3 ? version : 3));
                describe(outputs, o);
                break;
            }
        }
        return true;
    }
    /* Names came with version 2. */
    if (strcmp(interface, zxdg_output_manager_v1_interface.name) == 0 && version >= 2) {
        if (!outputs->manager) {
            outputs->manager = static_cast<zxdg_output_manager_v1*>(
                wl_registry_bind(registry, name, &zxdg_output_manager_v1_interface, version < 3 ? version : 3));
            for (int i = 0; i < TOOL_MAX_OUTPUTS; ++i)
                describe(outputs, &outputs->list[i]);
        }
        return true;
    }
    return false;
}

void tool_outputs_global_removed(struct tool_outputs* outputs, uint32_t name) {
    for (int i = 0; i < TOOL_MAX_OUTPUTS; ++i)
        if (outputs->list[i].output && outputs->list[i].global == name)
            forget(outputs, &outputs->list[i]);
}

struct tool_output* tool_outputs_find(struct tool_outputs* outputs, const char* name) {
    for (int i = 0; i < TOOL_MAX_OUTPUTS; ++i) {
        struct tool_output* o = &outputs->list[i];
        if (o->output && o->sized && strcmp(o->name, name) == 0)
            return o;
    }
    return NULL;
}

void tool_outputs_destroy(struct tool_outputs* outputs) {
    for (int i = 0; i < TOOL_MAX_OUTPUTS; ++i)
        if (outputs->list[i].output)
            forget(outputs, &outputs->list[i]);
    if (outputs->manager)
        zxdg_output_manager_v1_destroy(outputs->manager);
    outputs->manager = NULL;
}
