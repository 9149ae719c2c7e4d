#pragma once
#include <cstdint>

// The editor's tools. The values are the codes the settings file stores as
// "prev", so they never change.
enum class Tool : int32_t {
    None = 0,  // selection mode: no annotation tool in force
    Text = 1,
    Pencil = 2,
    Arrow = 3,
    Line = 4,
    Ellipse = 5,
    Rectangle = 6,
    Scissors = 7,
    Pixelate = 8,
};

// A code read from the settings file. A hand-edited file may hold a code no
// tool has; it is kept as it stands (a tool without a button that draws
// nothing and is written back unchanged), so the file's bytes survive a run.
constexpr Tool toolFromCode(int32_t code) { return static_cast<Tool>(code); }
constexpr int32_t toolCode(Tool tool) { return static_cast<int32_t>(tool); }
