#pragma once

// Surface cursors the editor asks its widget for.
enum class SurfaceCursor { Cross, Arrow, IBeam, Pen, Drag, SizeAll, HandPoint };
