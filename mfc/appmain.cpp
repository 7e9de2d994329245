// The framework's program entry: prepares the process, starts Qt, and hands the
// program to its one application object.
#include "mfc/afxwin.h"

#include "os/process.h"
#include "os/trace.h"
#include "qtshared/qt_start.h"

#include <QApplication>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

std::string programName()
{
    CWinApp* app = AfxGetApp();
    return app && app->m_pszExeName && *app->m_pszExeName ? app->m_pszExeName : "program";
}

} // namespace

int main(int argc, char** argv)
{
    os::prepareProcess();
    CWinApp* app = AfxGetApp();
    if (!app) {
        os::writeTraceLine(programName(), "the program has no application object");
        return 1;
    }
    const qtshared::StartReport report{
        [](const std::string& reason) {
            os::writeTraceLine(programName(), reason);
            std::_Exit(1);
        },
        [](const QByteArray& warning) { os::writeTrace(warning.constData(), std::size_t(warning.size())); }};
    const std::unique_ptr<QApplication> application = qtshared::startApplication(argc, argv, report);

    AfxWinInit();
    int exitCode;
    if (!app->InitInstance())
        exitCode = app->ExitInstance();
    else
        exitCode = app->Run();
    return exitCode;
}
