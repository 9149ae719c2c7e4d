/*
 * Watches one pixel of an output of a wlroots compositor and says when it
 * changes, for timing how soon a window shows (bench/
 * wayland_capture_latency.py). Polling grim costs a whole process and a
 * copy of the output a read; this keeps one screencopy session instead and
 * asks for a copy of the single pixel each time the output is damaged
 * (copy_with_damage), so it sleeps while the screen stands still.
 *
 *   wl_screen_watch OUTPUT X Y
 *
 * writes one line at the start and one for every change of the pixel at
 * X,Y of OUTPUT (from its top left corner):
 *
 *   SECONDS RRGGBB
 *
 * SECONDS is the compositor's time of the frame that showed the value
 * (CLOCK_MONOTONIC, as Python's time.monotonic() reads it). It runs until
 * its standard input ends; a failure writes one line to standard error and
 * ends it with status 1.
 */
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "wl_tool.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"

const char* tool_name = "wl_screen_watch";

static struct wl_display* display;
static struct wl_shm* shm;
static struct zwlr_screencopy_manager_v1* manager;
static uint32_t manager_version;
static struct tool_outputs outputs;

/* One frame's state, renewed for every copy. */
static struct {
    struct zwlr_screencopy_frame_v1* frame;
    uint32_t format, width, height, stride;
    bool described, copied, failed;
    bool y_invert;
    uint64_t sec;
    uint32_t nsec;
} frame;

/* The buffer, kept while the frames ask for the same one. */
static struct {
    struct wl_buffer* buffer;
    uint8_t* data;
    size_t size;
    uint32_t format, width, height, stride;
} buffer;

static void global_added(void* data, struct wl_registry* reg, uint32_t name, const char* interface,
                         uint32_t version) {
    (void)data;
    if (tool_outputs_global(&outputs, reg, name, interface, version))
        return;
    if (strcmp(interface, wl_shm_interface.name) == 0 && !shm) {
        shm = static_cast<wl_shm*>(wl_registry_bind(reg, name, &wl_shm_interface, 1));
    } else if (strcmp(interface, zwlr_screencopy_manager_v1_interface.name) == 0 && !manager) {
        manager_version = version < 3 ? version : 3;
        manager = static_cast<zwlr_screencopy_manager_v1*>(
            wl_registry_bind(reg, name, &zwlr_screencopy_manager_v1_interface, manager_version));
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

static void frame_buffer(void* data, struct zwlr_screencopy_frame_v1* f, uint32_t format, uint32_t width,
                         uint32_t height, uint32_t stride) {
    (void)data;
    (void)f;
    frame.format = format;
    frame.width = width;
    frame.height = height;
    frame.stride = stride;
    /* Before version 3 this event is the last of the description. */
    if (manager_version < 3)
        frame.described = true;
}

static void frame_flags(void* data, struct zwlr_screencopy_frame_v1* f, uint32_t flags) {
    (void)data;
    (void)f;
    frame.y_invert = flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT;
}

static void frame_ready(void* data, struct zwlr_screencopy_frame_v1* f, uint32_t sec_hi, uint32_t sec_lo,
                        uint32_t nsec) {
    (void)data;
    (void)f;
    frame.sec = ((uint64_t)sec_hi << 32) | sec_lo;
    frame.nsec = nsec;
    frame.copied = true;
}

static void frame_failed(void* data, struct zwlr_screencopy_frame_v1* f) {
    (void)data;
    (void)f;
    frame.failed = true;
}

static void frame_damage(void* data, struct zwlr_screencopy_frame_v1* f, uint32_t x, uint32_t y, uint32_t w,
                         uint32_t h) {
    (void)data;
    (void)f;
    (void)x;
    (void)y;
    (void)w;
    (void)h;
}

static void frame_dmabuf(void* data, struct zwlr_screencopy_frame_v1* f, uint32_t format, uint32_t w,
                         uint32_t h) {
    (void)data;
    (void)f;
    (void)format;
    (void)w;
    (void)h;
}

static void frame_buffer_done(void* data, struct zwlr_screencopy_frame_v1* f) {
    (void)data;
    (void)f;
    frame.described = true;
}

static const struct zwlr_screencopy_frame_v1_listener frame_listener = {
    .buffer = frame_buffer,
    .flags = frame_flags,
    .ready = frame_ready,
    .failed = frame_failed,
    .damage = frame_damage,
    .linux_dmabuf = frame_dmabuf,
    .buffer_done = frame_buffer_done,
};

static void make_buffer(void) {
    if (buffer.buffer && buffer.format == frame.format && buffer.width == frame.width &&
        buffer.height == frame.height && buffer.stride == frame.stride)
        return;
    if (buffer.buffer) {
        wl_buffer_destroy(buffer.buffer);
        munmap(buffer.data, buffer.size);
        buffer.buffer = NULL;
    }
    if (frame.width == 0 || frame.height == 0 || frame.width > 16 || frame.height > 16 ||
        frame.stride < frame.width * 4 || frame.stride > 4096)
        tool_fail("a frame of %ux%u, stride %u, for a single pixel", frame.width, frame.height, frame.stride);
    buffer.size = (size_t)frame.stride * frame.height;
    const int fd = memfd_create("wl_screen_watch", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, (off_t)buffer.size) < 0)
        tool_fail("no shared memory: %s", strerror(errno));
    void* mapped = mmap(nullptr, buffer.size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED)
        tool_fail("no shared memory: %s", strerror(errno));
    buffer.data = static_cast<uint8_t*>(mapped);
    struct wl_shm_pool* pool = wl_shm_create_pool(shm, fd, (int32_t)buffer.size);
    buffer.buffer = wl_shm_pool_create_buffer(pool, 0, (int32_t)frame.width, (int32_t)frame.height,
                                              (int32_t)frame.stride, frame.format);
    wl_shm_pool_destroy(pool);
    close(fd);
    buffer.format = frame.format;
    buffer.width = frame.width;
    buffer.height = frame.height;
    buffer.stride = frame.stride;
}

/* The pixel as 0xRRGGBB, from the formats a wlroots compositor offers. */
static uint32_t read_pixel(void) {
    const uint8_t* p = buffer.data;
    switch (buffer.format) {
    case WL_SHM_FORMAT_XRGB8888:
    case WL_SHM_FORMAT_ARGB8888: return (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
    case WL_SHM_FORMAT_XBGR8888:
    case WL_SHM_FORMAT_ABGR8888: return (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
    default: tool_fail("pixels of format 0x%x cannot be read", buffer.format);
    }
}

/* Dispatches until the frame is copied or failed, or standard input ends
   (returns false then). Unbounded on purpose: a still screen sends nothing. */
static bool wait_frame(bool (*done)(void)) {
    const int fd = wl_display_get_fd(display);
    while (!done()) {
        while (wl_display_prepare_read(display) != 0) {
            if (wl_display_dispatch_pending(display) < 0)
                tool_fail("the connection to the compositor failed: %s", strerror(errno));
        }
        if (done()) {
            wl_display_cancel_read(display);
            break;
        }
        if (wl_display_flush(display) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(display);
            tool_fail("could not write to the compositor: %s", strerror(errno));
        }
        struct pollfd fds[2] = {{fd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            wl_display_cancel_read(display);
            if (errno == EINTR)
                continue;
            tool_fail("poll: %s", strerror(errno));
        }
        if (fds[1].revents) {
            char sink[256];
            if (read(STDIN_FILENO, sink, sizeof sink) <= 0) {
                wl_display_cancel_read(display);
                return false;
            }
        }
        if (fds[0].revents) {
            if (wl_display_read_events(display) < 0)
                tool_fail("the connection to the compositor failed: %s", strerror(errno));
        } else {
            wl_display_cancel_read(display);
        }
        if (wl_display_dispatch_pending(display) < 0)
            tool_fail("the connection to the compositor failed: %s", strerror(errno));
    }
    return true;
}

static bool frame_described(void) { return frame.described || frame.failed; }
static bool frame_finished(void) { return frame.copied || frame.failed; }

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: wl_screen_watch OUTPUT X Y\n");
        return 2;
    }
    char* end = NULL;
    const long x = strtol(argv[2], &end, 10);
    const bool x_ok = *end == '\0' && end != argv[2];
    const long y = strtol(argv[3], &end, 10);
    if (!x_ok || *end != '\0' || end == argv[3] || x < 0 || y < 0 || x > 100000 || y > 100000) {
        fprintf(stderr, "wl_screen_watch: not a point: %s %s\n", argv[2], argv[3]);
        return 2;
    }

    display = wl_display_connect(NULL);
    if (!display)
        tool_fail("cannot connect to the Wayland display");
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    tool_roundtrip(display);
    if (!manager || !shm)
        tool_fail("the compositor offers no zwlr_screencopy_manager_v1 or wl_shm");
    if (!outputs.manager)
        tool_fail("the compositor offers no zxdg_output_manager_v1 of version 2 or later");
    tool_roundtrip(display);
    struct tool_output* output = tool_outputs_find(&outputs, argv[1]);
    if (!output)
        tool_fail("no output %s", argv[1]);
    if (x >= output->width || y >= output->height)
        tool_fail("%ld,%ld lies outside %s (%dx%d)", x, y, output->name, output->width, output->height);

    bool first = true;
    uint32_t last = 0;
    for (;;) {
        memset(&frame, 0, sizeof frame);
        frame.frame = zwlr_screencopy_manager_v1_capture_output_region(manager, 0, output->output, (int32_t)x,
                                                                         (int32_t)y, 1, 1);
        zwlr_screencopy_frame_v1_add_listener(frame.frame, &frame_listener, NULL);
        if (!wait_frame(frame_described))
            break;
        if (frame.failed)
            tool_fail("the compositor would not copy %s", output->name);
        make_buffer();
        /* The first copy is of the screen as it stands; each later one
           waits for the output to change. */
        if (manager_version >= 2)
            zwlr_screencopy_frame_v1_copy_with_damage(frame.frame, buffer.buffer);
        else
            zwlr_screencopy_frame_v1_copy(frame.frame, buffer.buffer);
        if (!wait_frame(frame_finished))
            break;
        if (frame.failed)
            tool_fail("a copy of %s failed", output->name);
        const uint32_t value = read_pixel();
        if (first || value != last) {
            printf("%llu.%09u %06x\n", (unsigned long long)frame.sec, frame.nsec, value);
            fflush(stdout);
        }
        first = false;
        last = value;
        zwlr_screencopy_frame_v1_destroy(frame.frame);
        if (manager_version < 2)
            usleep(5000);
    }
    return 0;
}
