// The receiving window's texts at the moments a user reads them, one a line on
// standard output, for a test that starts this program in a language: it
// starts as the window's program does (its translations installed for the
// system's locale), then shows the window ready, with an empty sender refused
// beside its field, and finished receiving from a sender on loopback; last,
// the words of one of Qt's own standard buttons.
#include "event_loop.h"
#include "files.h"
#include "receive_window_input.h"
#include "receiver_harness.h"
#include "receivewindow.h"
#include "translations.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <iostream>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    installTranslations(application);
    QApplication::setOrganizationName(QStringLiteral("FileHand"));

    testsupport::TempDir dir;
    receivertest::Sender sender({{receivertest::streamBytes(3, {1, 2, 3})}});
    ReceiveWindow window;
    window.show();
    auto* status = window.findChild<QLabel*>("status");
    auto* receive = window.findChild<QPushButton*>("receive");
    auto say = [](const QString& text) { std::cout << text.toStdString() << '\n'; };

    say(status->text());

    windowtest::fillRequest(window, QString(), sender.port(), dir / "received.bin");
    window.receive();
    say(window.findChild<QLabel*>("senderProblem")->text());

    window.findChild<QComboBox*>("sender")->setCurrentText(QStringLiteral("127.0.0.1"));
    window.receive();
    if (!testsupport::pumpUntil([&] { return receive->isEnabled(); }))
        return 1;
    say(status->text());

    QDialogButtonBox buttons(QDialogButtonBox::Cancel);
    say(buttons.button(QDialogButtonBox::Cancel)->text());
    return 0;
}
