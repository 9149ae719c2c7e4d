/*
 * What the tests' small Wayland clients share: failing with one line, the
 * monotonic clock, a round trip with a time limit, and the outputs known
 * by their names and logical places (xdg-output).
 */
#pragma once

#include <cstdint>
#include <wayland-client.h>

#include "xdg-output-unstable-v1-client-protocol.h"

enum { TOOL_MAX_OUTPUTS = 16, TOOL_MAX_NAME = 64, TOOL_ROUNDTRIP_MS = 5000 };

struct tool_output {
    uint32_t global;
    struct wl_output* output;
    struct zxdg_output_v1* xdg;
    char name[TOOL_MAX_NAME];
    int32_t x, y, width, height;
    bool sized;
};

struct tool_outputs {
    struct tool_output list[TOOL_MAX_OUTPUTS];
    struct zxdg_output_manager_v1* manager;
    /* Called before an output that went away is forgotten. */
    void (*forgetting)(struct tool_output* output);
};

/* Writes "PROGRAM: message" to standard error and ends with status 1. */
[[noreturn]] void tool_fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
extern const char* tool_name;

int64_t tool_now_ns(void);

/* wl_display_roundtrip that fails after TOOL_ROUNDTRIP_MS. */
void tool_roundtrip(struct wl_display* display);

/* For the registry's listener: takes wl_output and zxdg_output_manager_v1
   globals (returning true), leaves others to the caller. */
bool tool_outputs_global(struct tool_outputs* outputs, struct wl_registry* registry, uint32_t name,
                         const char* interface, uint32_t version);
void tool_outputs_global_removed(struct tool_outputs* outputs, uint32_t name);
/* The output of that name, with its place known; NULL when none. */
struct tool_output* tool_outputs_find(struct tool_outputs* outputs, const char* name);
void tool_outputs_destroy(struct tool_outputs* outputs);
