#include "vcl/detail/qt_start.h"

#include "os/trace.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QStringList>

#include <cerrno> // program_invocation_name, program_invocation_short_name
#include <cstdlib>
#include <cstring>
#include <string>

namespace vcl::detail {

namespace {

constexpr const char* NoDisplay = "no display to show its window on (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                                  "start it from a desktop session, or under a virtual display such as xvfb-run";

// What Qt says while it starts; kept back until it is known whether it started.
QStringList startMessages;
// Qt's X11 platform said it could not reach the display; any other failure
// (a platform plugin missing or that fails to load) is named by Qt's own words.
bool displayUnreachable = false;

[[noreturn]] void giveUp(const std::string& reason)
{
    os::writeTraceLine(program_invocation_short_name, reason);
    std::_Exit(1);
}

// The dialog edition's layer says the same in the same words (mfc/appmain.cpp).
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
    giveUp("cannot start its window system: " + cause.toStdString());
}

// Passes on what Qt said while it started as Qt's own handler writes a
// warning (in the pattern QT_MESSAGE_PATTERN sets, if it is set), but
// with the trace write, which never holds the program up on a standard error
// nobody reads. The dialog edition's layer does the same (mfc/appmain.cpp).
void passOn(const QString& message)
{
    if (!QLoggingCategory::defaultCategory()->isWarningEnabled())
        return;
    const QByteArray line = qFormatLogMessage(QtWarningMsg, QMessageLogContext(), message).toLocal8Bit() + '\n';
    os::writeTrace(line.constData(), std::size_t(line.size()));
}

bool isSet(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

} // namespace

void startQtApplication()
{
    if (QCoreApplication::instance())
        return;
    if (!isSet("QT_QPA_PLATFORM") && !isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY"))
        giveUp(NoDisplay);

    QtMessageHandler previous = qInstallMessageHandler(reportFatalStart);
    // Qt keeps these for the application's life and names it after argv[0].
    static int argc = 1;
    static char* argv[] = {program_invocation_name, nullptr};
    new QApplication(argc, argv);
    qInstallMessageHandler(previous);
    for (const QString& message : startMessages)
        passOn(message);
    startMessages.clear();
}

} // namespace vcl::detail
