// The framework's program entry as a whole program: what Qt says as it starts
// is passed on, and never holds the program up.
#include "start_warning.h"

#include <gtest/gtest.h>

using namespace testsupport;

// Qt's start-up warnings are passed on by the layer's trace write: on standard
// error as Qt words them, and never waiting for a reader that has stopped reading.
TEST(MfcEntry, PassesOnQtsStartUpWarningsAndNeverWaitsForStandardError)
{
    expectStartWarningPassedOnWithoutWaiting({.argv = {MFC_ENTRY_PROBE}}, 3);
}
