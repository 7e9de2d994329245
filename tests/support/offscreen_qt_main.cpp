// The entry of the tests of the dialog edition's framework and transfer: they
// run inside a real (offscreen) Qt application, as the socket waits dispatch
// its events. SIGPIPE keeps its default action here, so that a send that could
// raise it ends the test run.
#include <QApplication>
#include <cstdio>
#include <gtest/gtest.h>

// Qt's own warnings go to standard output, so that standard error holds only
// the traces the tests read.
static void toStandardOutput(QtMsgType, const QMessageLogContext&, const QString& message)
{
    std::printf("%s\n", qPrintable(message));
    std::fflush(stdout);
}

int main(int argc, char** argv)
{
    // Nothing here needs a real display, listing the tests included.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(toStandardOutput);
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
