#pragma once

namespace zsys {

// Asks the desktop to show itself with every window minimised (the window manager's "show
// desktop"). False where the desktop has no such command: no X11 display (offscreen, Wayland
// without X), or a window manager that does not offer it.
bool showDesktop();

}  // namespace zsys
