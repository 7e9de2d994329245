// A program that starts Qt, run with a warning of Qt's own as it starts (a
// style that does not exist), once with its standard error read and once with
// a standard error nobody reads: a layer passes such warnings on, and must
// never wait for the reader to do so.
#pragma once

#include "child_process.h"

namespace testsupport {

// Runs the program of setup (on Qt's offscreen platform) both ways, each
// within a few seconds, and expects each to end with exitCode, and the
// warning, as Qt words it, on the standard error that is read.
void expectStartWarningPassedOnWithoutWaiting(ChildProcess::Setup setup, int exitCode);

} // namespace testsupport
