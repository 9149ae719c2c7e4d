#pragma once

struct xcb_connection_t;

namespace X11Connection {
// The connection Qt's xcb platform opened to the X server, which every X
// request of the program goes through. Null before the application object
// exists and under any other platform plugin (offscreen keeps the X11
// native interface but hands out no connection).
xcb_connection_t* current();
}  // namespace X11Connection
