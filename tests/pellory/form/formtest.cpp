/*
 * Gives tests a bounded way to run the Qt event loop, dismiss message boxes and observe TCP
 * connections. The box timer fires only while events are dispatched, by pumpUntil or by a modal
 * box's own loop. The two stream readers block in poll and dispatch no Qt events, so a sender that
 * needs the calling thread's event loop makes no progress while they wait.
 */
#include "formtest.h"

#include "receiver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace formtest {

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds bound)
{
    auto deadline = std::chrono::steady_clock::now() + bound;
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // bound of zero.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents();
    }
    return true;
}

BoxWatcher::BoxWatcher() : m_timer(new QTimer)
{
    QObject::connect(m_timer, &QTimer::timeout, [this] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        texts.push_back(box->text().toStdString());
        titles.push_back(box->windowTitle().toStdString());
        box->button(QMessageBox::Ok)->click();
    });
    m_timer->start(10);
}

BoxWatcher::~BoxWatcher()
{
    delete m_timer;
}

bool listeningOn(std::uint16_t port)
{
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        // The local field is address:port in hexadecimal, so a port of 21EE reads as 8686.
        unsigned localPort = std::stoul(local.substr(local.find(':') + 1), nullptr, 16);
        if (localPort == port && state == "0A")  // TCP_LISTEN
            return true;
    }
    return false;
}

long peekAvailable(int fd)
{
    char byte;
    ssize_t got = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    // An error other than "nothing to read yet", such as a reset, counts as an ended connection.
    if (got < 0)
        return (errno == EAGAIN || errno == EWOULDBLOCK) ? -1 : 0;
    if (got == 0)
        return 0;
    int waiting = 0;
    ::ioctl(fd, FIONREAD, &waiting);
    return waiting;
}

std::vector<std::uint8_t> readToEnd(int fd, std::chrono::milliseconds bound)
{
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[65536];
    for (;;) {
        pollfd watched{fd, POLLIN, 0};
        // The bound starts afresh for each wait; a timeout returns what has arrived so far, just
        // as the end does.
        if (::poll(&watched, 1, int(bound.count())) <= 0)
            return bytes;
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            return bytes;
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
}

Counted countStream(std::uint16_t port, std::chrono::milliseconds readWithin)
{
    Counted counted;
    int fd = testsupport::connectTo(port);
    if (fd < 0)
        return counted;
    std::vector<std::uint8_t> buffer(1 << 20);
    for (;;) {
        pollfd watched{fd, POLLIN, 0};
        if (::poll(&watched, 1, int(readWithin.count())) <= 0)
            break;
        ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got <= 0) {
            // Only a read of 0 is an orderly end; a timeout or an error leaves this false.
            counted.closedBySender = got == 0;
            break;
        }
        // The header may arrive split: reads of 3 and 10 bytes give it 3 bytes, then 1, and a
        // count of 13.
        for (ssize_t i = 0; i < got && counted.header.size() < 4; ++i)
            counted.header.push_back(buffer[std::size_t(i)]);
        counted.count += std::uint64_t(got);
    }
    ::close(fd);
    return counted;
}

} // namespace formtest
