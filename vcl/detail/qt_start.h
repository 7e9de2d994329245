// Starting Qt's GUI for a program of the form framework, and saying plainly
// when there is no display to start it on.
#pragma once

namespace vcl::detail {

// Creates the process's QApplication, unless one exists. Qt aborts the process
// when it can't reach a display; instead, the program's name and the reason go
// to standard error in one line, and the process ends with exit code 1.
void startQtApplication();

} // namespace vcl::detail
