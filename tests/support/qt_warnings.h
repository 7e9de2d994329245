// Qt's warnings made test failures: a warning that no test said it expects
// fails the test it came in (or the program, when no test runs). A test names
// the warnings it expects with an ExpectedQtWarning, for as long as that lives,
// as QTest::ignoreMessage does.
#pragma once

#include <string>

namespace testsupport {

// Installs the handler: debug and info messages, and every warning, go to
// standard output (standard error holds only the traces the tests read).
void failOnUnexpectedQtWarnings();

// Whether a warning came while no test ran (at start-up or shutdown).
bool unexpectedQtWarningOutsideTests();

// A warning containing 'part' is expected while this lives: it is let through.
// With AtLeastOnce, a scope that ends without one fails the test, so that an
// expectation that no longer holds is noticed too.
class ExpectedQtWarning {
public:
    enum Times { AtLeastOnce, AnyNumber };
    explicit ExpectedQtWarning(std::string part, Times times = AtLeastOnce);
    ~ExpectedQtWarning();
    ExpectedQtWarning(const ExpectedQtWarning&) = delete;
    ExpectedQtWarning& operator=(const ExpectedQtWarning&) = delete;

    int seen() const;

private:
    friend struct WarningGuard;
    std::string m_part;
    Times m_times;
    int m_seen = 0;
};

} // namespace testsupport
