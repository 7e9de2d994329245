// Real input to real programs under a real X server (tests/support/with-xvfb.sh),
// through xdotool, and the windows to send it to.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

// Runs xdotool with the arguments; a failure fails the test. Its output.
std::string xdotool(std::vector<std::string> arguments);

// The visible windows of the program pid whose name matches the pattern
// (xdotool matches the window class too), as they are now.
std::vector<std::string> windowsNamed(pid_t pid, const std::string& name);

// A visible window of the program pid whose name matches the pattern (xdotool
// matches the window class too), other than 'besides'; waits for it, bounded.
// Empty when none came.
std::string findWindow(pid_t pid, const std::string& name, const std::string& besides = "");

// Where a window is on the screen.
struct ScreenRect {
    int x = 0, y = 0, width = 0, height = 0;
};
ScreenRect windowGeometry(const std::string& window);

// Clicks into the text field of 'window' at (x, y) of the screen and types
// 'text' over all it held.
void typeIntoField(const std::string& window, int x, int y, const std::string& text);

} // namespace testsupport
