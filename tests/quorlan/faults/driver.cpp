// quorlan-faults-driver [--without-root-access] [--spare-descriptors N] -- NAME
// Runs one transfer of NAME through the dialog edition's real routine, in a
// process of its own, for conditions a test process must not take on itself:
// root without its power over permissions (they then hold for root's files
// too; root stays root, so that what the process reads of the build is still
// its own) and
// a tight limit on open files (the test's own receiver needs descriptors).
// Traces go to standard error as in the program; standard output gets one line
// "box HEX" per message box (caption, line feed, text; hex-encoded), which is
// dismissed at once, and "returned" once the routine has returned. SIGPIPE
// keeps its default action, so that a send that raised it kills the driver.
#include "SendFileToRemoteRecipient.h"
#include "child_process.h"
#include "open_file_limit.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

void toStandardOutput(QtMsgType, const QMessageLogContext&, const QString& message)
{
    QString line = message;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    std::printf("qt: %s\n", qPrintable(line));
    std::fflush(stdout);
}

std::string hex(const QString& text)
{
    static const char digits[] = "0123456789abcdef";
    std::string encoded;
    for (unsigned char byte : text.toStdString()) {
        encoded.push_back(digits[byte >> 4]);
        encoded.push_back(digits[byte & 15]);
    }
    return encoded;
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(toStandardOutput);
    QApplication application(argc, argv);

    bool withoutRootAccess = false;
    int spare = -1;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--without-root-access") == 0)
            withoutRootAccess = true;
        else if (std::strcmp(argv[i], "--spare-descriptors") == 0 && i + 1 < argc)
            spare = std::atoi(argv[++i]);
        else
            return 2;
    }
    if (i + 1 >= argc)
        return 2;
    const char* name = argv[i + 1];

    QTimer boxWatch;
    QObject::connect(&boxWatch, &QTimer::timeout, [] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (!box || !box->isVisible() || box->property("noted").toBool())
                continue;
            box->setProperty("noted", true);
            std::printf("box %s\n", hex(box->windowTitle() + QLatin1Char('\n') + box->text()).c_str());
            std::fflush(stdout);
            box->done(QMessageBox::Ok);
        }
    });
    boxWatch.start(20);

    if (withoutRootAccess && !testsupport::loseFileAccessOverride()) {
        std::printf("cannot give up root's access to every file\n");
        return 3;
    }
    std::optional<testsupport::OpenFileLimit> limit;
    if (spare >= 0 && !limit.emplace(testsupport::OpenFileLimit::leavingFree(spare)).lowered()) {
        std::printf("cannot lower the open-file limit\n");
        return 3;
    }

    SendFileToRemoteRecipient(CString(name));

    // Descriptors again for whatever runs at exit.
    limit.reset();
    std::printf("returned\n");
    std::fflush(stdout);
    return 0;
}
