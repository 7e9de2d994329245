// Another program run by a test, as a child process: its arguments, its
// environment changed as the test asks, its standard output and error
// captured (the latter on a pipe or a pseudo-terminal). Every wait is bounded.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

using namespace std::chrono_literals;

struct ChildOutcome {
    bool ended = false; // false: killed after the time limit
    int exitCode = -1;  // when it exited
    int signal = 0;     // when a signal ended it
    std::string out;    // standard output
    std::string err;    // standard error (or the terminal's output, on a pseudo-terminal; nothing, unread)
};

class ChildProcess {
public:
    struct Setup {
        std::vector<std::string> argv;                                      // the program (found on PATH) first
        std::map<std::string, std::optional<std::string>> environment = {}; // set, or removed by nullopt
        std::filesystem::path folder = {};                                  // the working folder
        bool terminal = false;                                              // standard error on a pseudo-terminal
        bool errorUnread = false;           // standard error on a pipe that is full and that nobody reads
        std::function<void()> inChild = {}; // runs in the child, before exec
        std::function<int()> instead = {};  // runs in the child instead of a program: its exit code
    };
    explicit ChildProcess(Setup setup);
    ~ChildProcess(); // kills it when it still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return m_pid; }
    // Collects everything it writes until it ends, within 'limit' (then kills it).
    ChildOutcome finish(std::chrono::milliseconds limit = 20s);

private:
    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
    bool m_errorUnread = false;
};

// Runs a program to its end.
ChildOutcome runChild(ChildProcess::Setup setup, std::chrono::milliseconds limit = 20s);

// Runs body in a forked copy of this test process, to its end: for what must
// not change the test's own process (its limits, its user). body's return is
// the exit code; a signal that ends it is in the outcome's signal.
ChildOutcome runForked(std::function<int()> body, std::chrono::milliseconds limit = 20s);

// In a child before it starts its program, or in a program of the tests':
// root keeps its user but loses, for good and across exec, the powers that
// let it past a file's permission bits (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH,
// CAP_FOWNER), so that a file of mode 000 or a folder of mode r-x refuses it
// as it refuses anyone. Unlike a change of user, it can still start programs
// and read files in a folder only root may enter (a clone in /root, the
// build's font configuration). Another user stays as it is. False when it
// could not.
bool loseFileAccessOverride();

} // namespace testsupport
