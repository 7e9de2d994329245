// A program that starts Qt, run with a warning of Qt's own as it starts (a
// style that does not exist), once with its standard error read and once with
// a standard error nobody reads: a layer passes such warnings on, and must
// never wait for the reader to do so.
#pragma once

#include "child_process.h"

namespace testsupport {

// The first line of the warning, as Qt words it.
inline constexpr const char* StartWarning = "QApplication: invalid style override 'nosuch' passed, ignoring it.\n";

struct StartWarningRuns {
    ChildOutcome read;   // standard error read
    ChildOutcome unread; // standard error full, and never read
};

// Runs the program of setup (on Qt's offscreen platform) both ways, each
// within a few seconds.
StartWarningRuns runWithAStartWarning(ChildProcess::Setup setup);

} // namespace testsupport
