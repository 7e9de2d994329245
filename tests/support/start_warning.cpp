/*
 * Provokes a known Qt warning through the environment, then runs the same setup twice, changing
 * only whether standard error is read, so a hang in the second run points to the unread output.
 */
#include "start_warning.h"

#include "files.h"

#include <gtest/gtest.h>

namespace testsupport {

void expectStartWarningPassedOnWithoutWaiting(ChildProcess::Setup setup, int exitCode)
{
    TempDir runtime; // Qt asks for a private runtime folder, and warns without one
    setup.environment["QT_QPA_PLATFORM"] = "offscreen";
    setup.environment["XDG_RUNTIME_DIR"] = runtime.path().string();
    setup.environment["QT_STYLE_OVERRIDE"] = "nosuch";
    const ChildOutcome read = runChild(setup, 10s);
    EXPECT_TRUE(read.ended);
    EXPECT_EQ(read.exitCode, exitCode);
    // Only the beginning is compared, so the program may write more after the warning.
    EXPECT_TRUE(read.err.starts_with("QApplication: invalid style override 'nosuch' passed, ignoring it.\n"))
        << read.err;
    setup.errorUnread = true;
    const ChildOutcome unread = runChild(setup, 10s);
    EXPECT_TRUE(unread.ended) << "the start waited for standard error to be read";
    EXPECT_EQ(unread.exitCode, exitCode);
}

} // namespace testsupport
