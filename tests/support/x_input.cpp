/*
 * Drives other programs' windows by running xdotool as a child process and parsing the text it
 * prints; window ids stay strings throughout, passed from the searches to the geometry and typing
 * calls.
 */
#include "x_input.h"

#include "child_process.h"
#include "event_loop.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace testsupport {

std::string xdotool(std::vector<std::string> arguments)
{
    // With the program name in front, arguments[1] is the subcommand the failure message names, so
    // callers must pass at least one argument.
    arguments.insert(arguments.begin(), "xdotool");
    const ChildOutcome run = runChild({.argv = arguments});
    EXPECT_EQ(run.exitCode, 0) << arguments[1] << " failed";
    return run.out;
}

std::vector<std::string> windowsNamed(pid_t pid, const std::string& name)
{
    // Bypasses xdotool() so that a search with a failing exit code yields an empty list, not a
    // test failure: findWindow polls here before the window exists.
    std::istringstream lines(
        runChild({.argv = {"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid), "--name", name}}).out);
    std::vector<std::string> windows;
    for (std::string window; lines >> window;)
        windows.push_back(window);
    return windows;
}

std::string findWindow(pid_t pid, const std::string& name, const std::string& besides)
{
    std::string found;
    pumpUntil([&] {
        for (const std::string& window : windowsNamed(pid, name))
            if (window != besides)
                found = window;
        return !found.empty();
    });
    return found;
}

ScreenRect windowGeometry(const std::string& window)
{
    std::istringstream lines(xdotool({"getwindowgeometry", "--shell", window}));
    // "WIDTH=640" is stored as 640 under "WIDTH"; a key that was not printed reads as 0.
    std::map<std::string, int> values;
    for (std::string line; std::getline(lines, line);)
        if (const auto is = line.find('='); is != std::string::npos)
            values[line.substr(0, is)] = std::atoi(line.c_str() + is + 1);
    return {values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]};
}

void typeIntoField(const std::string& window, int x, int y, const std::string& text)
{
    xdotool({"windowfocus", "--sync", window});
    xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
    // Selects the old text, so that typing replaces it; the click must already have focused the
    // field.
    xdotool({"key", "ctrl+a"});
    xdotool({"type", "--delay", "5", text});
}

} // namespace testsupport
