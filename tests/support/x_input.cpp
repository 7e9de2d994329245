/*
 * Drives xdotool as a child process and parses its output for window ids. findWindow repeats
 * windowsNamed until a match appears.
 */
#include "x_input.h"

#include "child_process.h"
#include "event_loop.h"

#include <gtest/gtest.h>

#include <sstream>

namespace testsupport {

std::string xdotool(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "xdotool");
    const ChildOutcome run = runChild({.argv = arguments});
    EXPECT_EQ(run.exitCode, 0) << arguments[1] << " failed";
    return run.out;
}

std::vector<std::string> windowsNamed(pid_t pid, const std::string& name)
{
    // The exit code is not checked here, so a search without matches simply gives an empty list.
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
        // The loop runs on after a match, so the last window listed wins.
        for (const std::string& window : windowsNamed(pid, name))
            if (window != besides)
                found = window;
        return !found.empty();
    });
    return found;
}

} // namespace testsupport
