// filestream-receive-qt: receives one file from a sender in a window, on the
// same engine as the command filestream-receive.
#include "receivewindow.h"
#include "translations.h"

#include "receiver/interrupt.h"

#include <QApplication>
#include <QSocketNotifier>

#include <memory>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    installTranslations(application);
    QApplication::setOrganizationName(QStringLiteral("FileHand"));
    QApplication::setApplicationDisplayName(ReceiveWindow::tr("Receive a file"));
    QApplication::setDesktopFileName(QStringLiteral("filestream-receive-qt"));

    // SIGTERM, SIGHUP (the session's end) and SIGINT close the window as its
    // close box does, so that a receive in progress leaves nothing; then the
    // program ends as the signal would have ended it. The handlers use the
    // cancellation until the process ends.
    std::unique_ptr<QSocketNotifier> stopped;
    if (auto made = receiver::Cancellation::create()) {
        receiver::Cancellation* stop = made->release();
        receiver::catchInterrupts(*stop);
        stopped = std::make_unique<QSocketNotifier>(stop->fd(), QSocketNotifier::Read);
        QObject::connect(stopped.get(), &QSocketNotifier::activated, [&stopped] {
            stopped->setEnabled(false);
            QApplication::closeAllWindows();
        });
    }

    int exitCode = 0;
    {
        ReceiveWindow window;
        window.show();
        exitCode = application.exec();
    } // the receive, if one ran, has ended and cleaned up here
    if (int signal = receiver::interruptSignal())
        receiver::dieOfInterrupt(signal);
    return exitCode;
}
