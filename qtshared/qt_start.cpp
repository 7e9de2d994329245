#include "qt_start.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QStringList>

#include <cstring>

namespace qtshared {

namespace {

constexpr const char* NoDisplay = "no display to show its window on (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                                  "start it from a desktop session, or under a virtual display such as xvfb-run";

// Qt's message handler is a plain function: what it needs lives here for the
// one start of the process.
const StartReport* report = nullptr;
// What Qt says while it starts; kept back until it is known whether it started.
QStringList startMessages;
// Qt's X11 platform said it could not reach the display; any other failure
// (a platform plugin missing or that fails to load) is named by Qt's own words.
bool displayUnreachable = false;

[[noreturn]] void giveUp(const std::string& reason)
{
    report->fatal(reason);
    Q_UNREACHABLE();
}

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
    if (const QByteArray display = qgetenv("DISPLAY"); displayUnreachable && !display.isEmpty())
        giveUp("cannot connect to the display " + display.toStdString());
    // The first thing Qt said names the cause.
    const QString cause = (startMessages.isEmpty() ? message : startMessages.first()).section(QLatin1Char('\n'), 0, 0);
    giveUp("cannot start its window system: " + cause.toLocal8Bit().toStdString());
}

bool isSet(const char* name)
{
    return !qEnvironmentVariableIsEmpty(name);
}

} // namespace

std::unique_ptr<QApplication> startApplication(int& argc, char** argv, const StartReport& startReport)
{
    report = &startReport;
    if (!isSet("QT_QPA_PLATFORM") && !isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY"))
        giveUp(NoDisplay);
    QtMessageHandler previous = qInstallMessageHandler(reportFatalStart);
    auto application = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(previous);
    // Passed on as Qt's own handler would have written them, but the layer's
    // way, which never holds the program up on a standard error nobody reads.
    if (QLoggingCategory::defaultCategory()->isWarningEnabled())
        for (const QString& message : startMessages)
            report->warning(qFormatLogMessage(QtWarningMsg, QMessageLogContext(), message).toLocal8Bit() + '\n');
    startMessages.clear();
    report = nullptr;
    return application;
}

} // namespace qtshared
