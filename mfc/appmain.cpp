// The framework's program entry: prepares the process, starts Qt, and hands the
// program to its one application object.
#include "mfc/afxwin.h"

#include "os/process.h"
#include "os/trace.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QStringList>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string programName()
{
    CWinApp* app = AfxGetApp();
    return app && app->m_pszExeName && *app->m_pszExeName ? app->m_pszExeName : "program";
}

constexpr const char* NoDisplay = "no display to show its window on (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                                  "start it from a desktop session, or under a virtual display such as xvfb-run";

// What Qt says while it starts; kept back until it is known whether it started.
QStringList startMessages;
// Qt's X11 platform said it could not reach the display; any other failure
// (a platform plugin missing or that fails to load) is named by Qt's own words.
bool displayUnreachable = false;

[[noreturn]] void giveUp(const std::string& reason)
{
    os::writeTraceLine(programName(), reason);
    std::_Exit(1);
}

// Qt gives up with an abort when it can't start; say why plainly, in one line,
// instead: the display that can't be reached, or else the first thing Qt said
// (a platform plugin not found, or found and not loaded). The form edition's
// layer says the same in the same words (vcl/detail/qt_start.cpp).
void reportFatalStart(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg) {
        if (type != QtDebugMsg && type != QtInfoMsg)
            startMessages.append(message);
        if (context.category && std::strcmp(context.category, "qt.qpa.xcb") == 0 &&
            message.startsWith(QLatin1String("could not connect to display")))
            displayUnreachable = true;
        return;
    }
    if (const char* display = std::getenv("DISPLAY"); displayUnreachable && display && *display)
        giveUp(std::string("cannot connect to the display ") + display);
    // The first thing Qt said names the cause.
    const QString cause = (startMessages.isEmpty() ? message : startMessages.first()).section(QLatin1Char('\n'), 0, 0);
    giveUp("cannot start its window system: " + cause.toLocal8Bit().toStdString());
}

// Passes on what Qt said while it started as Qt's own handler writes a
// warning (in the pattern QT_MESSAGE_PATTERN sets, if it is set), but
// with the trace write, which never holds the program up on a standard error
// nobody reads. The form edition's layer does the same (vcl/detail/qt_start.cpp).
void passOn(const QString& message)
{
    if (!QLoggingCategory::defaultCategory()->isWarningEnabled())
        return;
    const QByteArray line = qFormatLogMessage(QtWarningMsg, QMessageLogContext(), message).toLocal8Bit() + '\n';
    os::writeTrace(line.constData(), std::size_t(line.size()));
}

bool hasDisplay()
{
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY");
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
    if (!hasDisplay())
        giveUp(NoDisplay);
    QtMessageHandler previous = qInstallMessageHandler(reportFatalStart);
    QApplication application(argc, argv);
    qInstallMessageHandler(previous);
    for (const QString& message : startMessages)
        passOn(message);

    AfxWinInit();
    int exitCode;
    if (!app->InitInstance())
        exitCode = app->ExitInstance();
    else
        exitCode = app->Run();
    return exitCode;
}
