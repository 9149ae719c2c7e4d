#pragma once
// Pictures and cursors of the program's own, drawn by code.
