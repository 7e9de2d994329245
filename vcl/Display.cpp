// Whether this process can reach a display server before Qt tries: QApplication
// aborts the process when it can't connect.
#include "vcl/Forms.h"

#include <X11/Xlib.h>
#include <cstdlib>
#include <string>

namespace vcl {

AnsiString DisplayUnavailable()
{
    // Platforms other than X11 and Wayland (offscreen, vnc, ...) need no display server.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    std::string platforms = platform ? platform : "";
    if (!platforms.empty() && platforms.find("xcb") == std::string::npos &&
        platforms.find("wayland") == std::string::npos)
        return "";
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        if (wayland && *wayland && platforms.find("xcb") == std::string::npos)
            return "";
        return "no display to show the window on: DISPLAY is not set";
    }
    if (platforms.find("wayland") == 0 && wayland && *wayland)
        return "";
    Display* connection = XOpenDisplay(nullptr);
    if (!connection)
        return std::string("cannot connect to the display ") + display;
    XCloseDisplay(connection);
    return "";
}

} // namespace vcl
