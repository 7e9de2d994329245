/*
 * Runs one receive on its own thread and passes the engine's reports to the window. run() turns
 * the window's request into the engine's and stays in receiver::receive() until the end, while
 * Engine turns connection steps into signals and stores byte counts and arrival times in atomics
 * for the window to poll. cancel() reaches the running receive through the cancellation that
 * Engine owns.
 */
#include "receivethread.h"

#include "receiver/engine.h"

#include <QFile>

#include <chrono>

namespace {

qint64 monotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// The engine's side: its reports turned into the thread's signals and counter.
struct ReceiveThread::Engine : receiver::Observer {
    Engine(ReceiveThread& thread, std::unique_ptr<receiver::Cancellation> cancellation)
        : thread(thread), cancellation(std::move(cancellation))
    {
    }

    void connecting() override { emit thread.waiting(); }
    void unanswered() override { emit thread.unanswered(); }
    void answered() override { emit thread.answered(); }
    void started(std::uint64_t length) override
    {
        // Set before the signal goes out: the window asks silentFor() once it has it, and a time
        // still at 0 would read as a huge silence.
        thread.m_lastDataMs.store(monotonicMs(), std::memory_order_relaxed);
        emit thread.started(length);
    }
    // Every read: only counted here; the window looks at its own pace.
    void advanced(std::uint64_t received) override
    {
        // Relaxed order is enough, as each number is read by itself and guards no other data.
        thread.m_received.store(received, std::memory_order_relaxed);
        thread.m_lastDataMs.store(monotonicMs(), std::memory_order_relaxed);
    }

    ReceiveThread& thread;
    std::unique_ptr<receiver::Cancellation> cancellation;
};

ReceiveThread::ReceiveThread(Request request, std::unique_ptr<receiver::Cancellation> cancellation,
                             receiver::Hasher& hasher, QObject* parent)
    : QThread(parent), m_request(std::move(request)),
      m_engine(std::make_unique<Engine>(*this, std::move(cancellation))), m_hasher(hasher)
{
    // A queued signal copies its arguments between threads, which needs the type registered before
    // ended is emitted.
    qRegisterMetaType<receiver::Outcome>();
}

ReceiveThread::~ReceiveThread()
{
    // Cancelled first, or the wait would last as long as the transfer; awaited before the members
    // go, since run() uses them.
    cancel();
    wait();
}

void ReceiveThread::cancel()
{
    m_engine->cancellation->cancel();
}

qint64 ReceiveThread::silentFor() const
{
    return monotonicMs() - m_lastDataMs.load(std::memory_order_relaxed);
}

void ReceiveThread::run()
{
    receiver::Request request;
    request.host = m_request.sender.toStdString();
    request.port = m_request.port;
    request.output = QFile::encodeName(m_request.path).toStdString();
    request.replace = m_request.replace;
    request.wait = m_request.wait;
    // Zero or less leaves the silence limit as the engine's request has it by default.
    if (m_request.silenceMs > 0)
        request.silence = receiver::Milliseconds(m_request.silenceMs);
    request.unansweredNotice = receiver::Milliseconds(m_request.unansweredMs);
    request.connectLimit = receiver::Milliseconds(m_request.connectLimitMs);
    request.sha256 = true;
    request.expectSha256 = m_request.expectedSha256.toStdString();
    // A whole file is never thrown away for want of its name.
    request.keepBesideIfTaken = true;
    // The thread is still running when this is emitted, so whoever handles it must wait() before
    // letting the object go.
    emit ended(receiver::receive(request, *m_engine, *m_engine->cancellation, m_hasher));
}
