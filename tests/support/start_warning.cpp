#include "start_warning.h"

#include "files.h"

namespace testsupport {

StartWarningRuns runWithAStartWarning(ChildProcess::Setup setup)
{
    TempDir runtime; // Qt asks for a private runtime folder, and warns without one
    setup.environment["QT_QPA_PLATFORM"] = "offscreen";
    setup.environment["XDG_RUNTIME_DIR"] = runtime.path().string();
    setup.environment["QT_STYLE_OVERRIDE"] = "nosuch";
    StartWarningRuns runs;
    runs.read = runChild(setup, 10s);
    setup.errorUnread = true;
    runs.unread = runChild(setup, 10s);
    return runs;
}

} // namespace testsupport
