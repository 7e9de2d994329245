// Starting Qt's GUI for a program of either framework, and saying plainly why
// when it can't start. Qt aborts the process when it finds no display or no
// platform plugin; the layers want one line on standard error instead, written
// their way (through os/'s trace write, which qtshared may not reach), so the
// layer hands in how it writes.
#pragma once

#include <QByteArray>

#include <functional>
#include <memory>
#include <string>

class QApplication;

namespace qtshared {

struct StartReport {
    // Writes one line of the program's own, "NAME: reason", and ends the
    // program with exit code 1; it never returns.
    std::function<void(const std::string& reason)> fatal;
    // What Qt said while it started, each already formatted as Qt's own
    // handler writes a warning (QT_MESSAGE_PATTERN), line feed included.
    std::function<void(const QByteArray& warning)> warning;
};

// Creates the process's QApplication on argc and argv, which Qt keeps for the
// application's life. Without a display at all, or when Qt can't start on the
// one there is, report.fatal says why (the display that can't be reached, or
// else the first thing Qt said) and the process ends; what Qt said on the way
// to a start goes to report.warning afterwards.
std::unique_ptr<QApplication> startApplication(int& argc, char** argv, const StartReport& report);

} // namespace qtshared
