#include "vcl/detail/qt_start.h"

#include "os/trace.h"
#include "qtshared/qt_start.h"

#include <QApplication>

#include <cerrno> // program_invocation_name, program_invocation_short_name
#include <cstdlib>
#include <string>

namespace vcl::detail {

void startQtApplication()
{
    if (QCoreApplication::instance())
        return;
    const qtshared::StartReport report{
        [](const std::string& reason) {
            os::writeTraceLine(program_invocation_short_name, reason);
            std::_Exit(1);
        },
        [](const QByteArray& warning) { os::writeTrace(warning.constData(), std::size_t(warning.size())); }};
    // Qt keeps these for the application's life and names it after argv[0];
    // the application lives as long as the process.
    static int argc = 1;
    static char* argv[] = {program_invocation_name, nullptr};
    qtshared::startApplication(argc, argv, report).release();
}

} // namespace vcl::detail
