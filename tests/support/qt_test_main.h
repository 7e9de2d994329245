// The one entry of the test programs that run Qt: what a program needs beyond
// the application object it registers here, with one static object in its own
// source.
#pragma once

#include <functional>

namespace testsupport {

struct QtTestProgram {
    // Runs once the application exists, before any test (a framework's own
    // start-up, as the program's entry does it).
    std::function<void()> start = {};
    // Use the display the environment names (a private X server) instead of
    // the offscreen platform.
    bool onRealDisplay = false;
};

class RegisterQtTestProgram {
public:
    explicit RegisterQtTestProgram(QtTestProgram program);
};

} // namespace testsupport
