// bench-receive-window HOST OUTPUT [STARTED]: one receive through the receiving
// window, as a user's Enter starts it: the fields filled, the check, the worker
// thread, the window's redraws, until the window shows the end. Exits 0 only
// when it shows a whole file. Runs on Qt's offscreen platform unless told
// otherwise. With STARTED, writes there the wall-clock moment of the Enter, in
// microseconds since the epoch: a user starts the window once, and a receive
// is timed from its Enter, past the toolkit's start.
#include "receivewindow.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <chrono>
#include <cstdio>

namespace {

// The window has no signal for its end: its Receive button coming back says
// so. Told by the button's own event, so that nothing wakes the window's
// thread to look while the receive runs.
class EndWatch : public QObject {
public:
    EndWatch(QPushButton* receive, QLabel* status) : m_receive(receive), m_status(status)
    {
        receive->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Read once the window has finished showing the end, which it writes
        // after it gives the button back.
        if (watched == m_receive && event->type() == QEvent::EnabledChange && m_receive->isEnabled())
            QMetaObject::invokeMethod(
                this,
                [this] { QCoreApplication::exit(m_status->text().startsWith(QLatin1String("Finished")) ? 0 : 1); },
                Qt::QueuedConnection);
        return false;
    }

private:
    QPushButton* m_receive;
    QLabel* m_status;
};

bool writeNow(const char* path)
{
    const auto now =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch());
    std::FILE* file = std::fopen(path, "w");
    if (!file)
        return false;
    const bool written = std::fprintf(file, "%lld\n", static_cast<long long>(now.count())) > 0;
    return std::fclose(file) == 0 && written;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: bench-receive-window HOST OUTPUT [STARTED]\n");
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
    EndWatch watch(window.findChild<QPushButton*>("receive"), window.findChild<QLabel*>("status"));
    // Shown and laid out first, as a window is before a user can type into it.
    QCoreApplication::processEvents();
    if (argc == 4 && !writeNow(argv[3])) {
        std::perror(argv[3]);
        return 2;
    }
    window.receive();
    // Refused before it started: the button never went away.
    const int exit = window.findChild<QPushButton*>("receive")->isEnabled() ? 1 : application.exec();
    if (exit != 0)
        std::fprintf(stderr, "bench-receive-window: %s\n", qPrintable(window.findChild<QLabel*>("status")->text()));
    return exit;
}
