#include "receivethread.h"

#include "receiver/engine.h"

#include <QFile>

namespace {

// The causes the command names, in words for a window.
QString inWords(receiver::Outcome outcome)
{
    using receiver::Outcome;
    switch (outcome) {
    case Outcome::Short: return ReceiveThread::tr("the sender stopped before the whole file was sent");
    case Outcome::Silent: return ReceiveThread::tr("the sender went silent");
    case Outcome::Reset: return ReceiveThread::tr("the connection was reset");
    case Outcome::Broken: return ReceiveThread::tr("the connection broke");
    case Outcome::Long: return ReceiveThread::tr("the sender sent more than it announced");
    case Outcome::Unresolved: return ReceiveThread::tr("the sender's name was not found");
    case Outcome::HostRefused: return ReceiveThread::tr("the sender's address cannot be used");
    case Outcome::NoConnection: return ReceiveThread::tr("no connection to the sender");
    case Outcome::OutputRefused: return ReceiveThread::tr("the file cannot be saved there");
    case Outcome::NoSpace: return ReceiveThread::tr("not enough space for the file");
    case Outcome::CannotWrite: return ReceiveThread::tr("the file could not be written");
    case Outcome::Whole: return ReceiveThread::tr("received whole");
    case Outcome::Cancelled: return ReceiveThread::tr("cancelled");
    }
    return {};
}

} // namespace

// The engine's side: its reports turned into the thread's signals and counter.
struct ReceiveThread::Engine : receiver::Observer {
    explicit Engine(ReceiveThread& thread) : thread(thread) {}

    void connecting(const std::string&) override { emit thread.waiting(); }
    void started(std::uint64_t length) override { emit thread.started(length); }
    // Every read: only counted here; the window looks at its own pace.
    void advanced(std::uint64_t received) override { thread.m_received.store(received, std::memory_order_relaxed); }

    ReceiveThread& thread;
    receiver::Cancellation cancellation;
};

ReceiveThread::ReceiveThread(Request request, QObject* parent)
    : QThread(parent), m_request(std::move(request)), m_engine(std::make_unique<Engine>(*this))
{
    qRegisterMetaType<ReceiveThread::Report>();
}

ReceiveThread::~ReceiveThread()
{
    cancel();
    wait();
}

void ReceiveThread::cancel()
{
    m_engine->cancellation.cancel();
}

void ReceiveThread::run()
{
    Report report;
    if (!m_engine->cancellation.valid()) {
        report.cause = tr("the window could not prepare the transfer");
        emit ended(report);
        return;
    }
    receiver::Request request;
    request.host = m_request.sender.toStdString();
    request.port = m_request.port;
    request.output = QFile::encodeName(m_request.path).toStdString();
    request.replace = m_request.replace;
    request.wait = m_request.wait;
    request.sha256 = true;
    // A whole file is never thrown away for want of its name.
    request.keepBesideIfTaken = true;
    const receiver::Result result = receiver::receive(request, *m_engine, m_engine->cancellation);

    using Kind = Report::Kind;
    report.kind = result.outcome == receiver::Outcome::Whole           ? Kind::Whole
                  : result.outcome == receiver::Outcome::Cancelled     ? Kind::Cancelled
                  : result.outcome == receiver::Outcome::Unresolved    ? Kind::Unresolved
                  : result.outcome == receiver::Outcome::OutputRefused ? Kind::PathRefused
                                                                       : Kind::Failed;
    report.cause = inWords(result.outcome);
    report.text = QString::fromStdString(result.text);
    report.bytes = result.received;
    report.sha256 = QString::fromStdString(result.sha256);
    report.savedAs = QFile::decodeName(QByteArray::fromStdString(result.savedAs));
    emit ended(report);
}
