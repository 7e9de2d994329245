// The program entry as a whole program: an exception escaping its calls is shown
// (an empty message for one that is not an Exception) and the exit code is still
// 0; without a window system it says why in one line instead of aborting;
// what Qt says as it starts is passed on, and never holds it up.
#include "child_process.h"
#include "start_warning.h"

#include <cstdlib>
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

// Run under a live display (with-xvfb.sh), which each case takes away or breaks.
TEST(PelloryEntry, WithoutAWindowSystemSaysWhyInOneLineAndFails)
{
    const char* live = std::getenv("DISPLAY");
    ASSERT_TRUE(live && *live) << "run under a display (tests/support/with-xvfb.sh)";
    struct Case {
        const char* display;  // nullptr: unset; "live": the one the test runs under
        const char* platform; // QT_QPA_PLATFORM, or nullptr: unset
        const char* message;
    };
    for (const Case& c :
         {Case{nullptr, nullptr,
               "Pellory: no display to show its window on (neither DISPLAY nor WAYLAND_DISPLAY is set); "
               "start it from a desktop session, or under a virtual display such as xvfb-run\n"},
          Case{":4711", nullptr, "Pellory: cannot connect to the display :4711\n"},
          // The display is there; what Qt lacks is the platform plugin it was asked for.
          Case{"live", "nonexistent",
               "Pellory: cannot start its window system: Could not find the Qt platform plugin \"nonexistent\" in "
               "\"\"\n"}}) {
        SCOPED_TRACE(c.message);
        ChildProcess::Setup setup{.argv = {PELLORY_PROGRAM}, .environment = {{"WAYLAND_DISPLAY", std::nullopt}}};
        auto set = [&](const char* name, const char* value) {
            setup.environment[name] = value ? std::optional<std::string>(value) : std::nullopt;
        };
        set("DISPLAY", c.display && std::string(c.display) == "live" ? live : c.display);
        set("QT_QPA_PLATFORM", c.platform);
        const ChildOutcome pellory = runChild(setup);
        EXPECT_EQ(pellory.exitCode, 1);
        EXPECT_EQ(pellory.err, c.message);
    }
}

// Qt's start-up warnings are passed on by the layer's trace write: on standard
// error as Qt words them, and never waiting for a reader that has stopped reading.
TEST(PelloryEntry, PassesOnQtsStartUpWarningsAndNeverWaitsForStandardError)
{
    expectStartWarningPassedOnWithoutWaiting(
        {.argv = {PELLORY_ENTRY_PROBE}, .environment = {{"PELLORY_ENTRY_ENDS", "1"}}}, 3);
}
