// The framework's program entry as a whole program: what Qt says as it starts
// is passed on, and never holds the program up.
#include "start_warning.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace testsupport;
using ::testing::StartsWith;

// Qt's start-up warnings are passed on by the layer's trace write: on standard
// error as Qt words them, and never waiting for a reader that has stopped reading.
TEST(MfcEntry, PassesOnQtsStartUpWarningsAndNeverWaitsForStandardError)
{
    const StartWarningRuns runs = runWithAStartWarning({.argv = {MFC_ENTRY_PROBE}});
    EXPECT_TRUE(runs.read.ended);
    EXPECT_EQ(runs.read.exitCode, 3);
    EXPECT_THAT(runs.read.err, StartsWith(StartWarning));
    EXPECT_TRUE(runs.unread.ended) << "the start waited for standard error to be read";
    EXPECT_EQ(runs.unread.exitCode, 3);
}
