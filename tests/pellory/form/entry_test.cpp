// The program entry as a whole program: an exception escaping its calls is shown
// (an empty message for one that is not an Exception) and the exit code is still
// 0; without a display it says so in one line instead of aborting; what Qt
// says as it starts is passed on, and never holds it up.
#include "child_process.h"
#include "start_warning.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace testsupport;
using ::testing::MatchesRegex;

TEST(PelloryEntry, ShowsAnExceptionThatEscapesItsCallsAndReturns0)
{
    struct Case {
        const char* raises;
        const char* shown;
    };
    for (const Case& escaping :
         {Case{"Exception", "box: [the form could not be created] title: [pellory_entry_probe]\n"},
          Case{"other", "box: [] title: [pellory_entry_probe]\n"}}) {
        SCOPED_TRACE(escaping.raises);
        const ChildOutcome entry =
            runChild({.argv = {PELLORY_ENTRY_PROBE},
                      .environment = {{"QT_QPA_PLATFORM", "offscreen"}, {"PELLORY_ENTRY_RAISES", escaping.raises}}});
        EXPECT_EQ(entry.exitCode, 0);
        EXPECT_EQ(entry.out, escaping.shown);
    }
}

TEST(PelloryEntry, WithoutADisplaySaysSoInOneLineAndFails)
{
    struct Case {
        const char* display;
        const char* message;
    };
    for (const Case& missing :
         {Case{nullptr, "Pellory: no display to show its window on (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                        "start it from a desktop session, or under a virtual display "
                        "such as xvfb-run\n"},
          Case{":4711", "Pellory: cannot connect to the display :4711\n"}}) {
        SCOPED_TRACE(missing.display ? missing.display : "unset");
        ChildProcess::Setup setup{
            .argv = {PELLORY_PROGRAM},
            .environment = {{"QT_QPA_PLATFORM", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}}};
        setup.environment["DISPLAY"] = missing.display ? std::optional<std::string>(missing.display) : std::nullopt;
        const ChildOutcome pellory = runChild(setup);
        EXPECT_EQ(pellory.exitCode, 1);
        EXPECT_EQ(pellory.err, missing.message);
    }
}

// Qt's start-up warnings are passed on by the layer's trace write: on standard
// error as Qt words them, and never waiting for a reader that has stopped reading.
TEST(PelloryEntry, PassesOnQtsStartUpWarningsAndNeverWaitsForStandardError)
{
    expectStartWarningPassedOnWithoutWaiting(
        {.argv = {PELLORY_ENTRY_PROBE}, .environment = {{"PELLORY_ENTRY_ENDS", "1"}}}, 3);
}
