// filestream-receive-qt: receives one file from a sender in a window, on the
// same engine as the command filestream-receive.
#include "receivewindow.h"
#include "translations.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    installTranslations(application);
    QApplication::setOrganizationName(QStringLiteral("FileHand"));
    QApplication::setApplicationDisplayName(ReceiveWindow::tr("Receive a file"));
    QApplication::setDesktopFileName(QStringLiteral("filestream-receive-qt"));

    ReceiveWindow window;
    window.show();
    return application.exec();
}
