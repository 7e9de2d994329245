// bench-receive-window HOST OUTPUT: one receive through the receiving window,
// as a user's Enter starts it: the fields filled, the check, the worker thread,
// the window's redraws, until the window shows the end. Exits 0 only when it
// shows a whole file. Runs on Qt's offscreen platform unless told otherwise.
#include "receivewindow.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench-receive-window HOST OUTPUT\n");
        return 2;
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ReceiveWindow window;
    window.show();
    window.findChild<QComboBox*>("sender")->setCurrentText(QString::fromLocal8Bit(argv[1]));
    window.findChild<QLineEdit*>("port")->setText(QStringLiteral("8686"));
    window.findChild<QLineEdit*>("path")->setText(QString::fromLocal8Bit(argv[2]));
    window.receive();

    // The window has no signal for its end: its Receive button coming back says so.
    auto* receive = window.findChild<QPushButton*>("receive");
    auto* status = window.findChild<QLabel*>("status");
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (receive->isEnabled())
            application.exit(status->text().startsWith(QLatin1String("Finished")) ? 0 : 1);
    });
    look.start(2);
    const int exit = application.exec();
    if (exit != 0)
        std::fprintf(stderr, "bench-receive-window: %s\n", qPrintable(status->text()));
    return exit;
}
