// One receive on a thread of its own: the engine runs there, and what it
// reports comes to the window as queued signals. The window may cancel it at
// any moment; destroying it cancels it and waits for its end.
#pragma once

#include <QString>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <memory>

class ReceiveThread : public QThread {
    Q_OBJECT

public:
    struct Request {
        QString sender;
        std::uint16_t port = 0;
        QString path;
        bool replace = false;
        bool wait = true; // keep trying until the sender listens
    };

    struct Report {
        // Unresolved and PathRefused are found before anything connects.
        enum class Kind { Whole, Failed, Cancelled, Unresolved, PathRefused } kind = Kind::Failed;
        QString cause;     // the outcome in words, for a failure
        QString text;      // the engine's one line, as the command prints it
        quint64 bytes = 0; // received
        QString sha256;    // hex, for a whole file
        QString savedAs;   // for a whole file: the path asked for, or a free name beside it when that was taken
    };

    explicit ReceiveThread(Request request, QObject* parent = nullptr);
    ~ReceiveThread() override;

    // From any thread; the engine stops at its next look (within a second).
    void cancel();
    // Bytes received so far, for a window that redraws at its own pace.
    quint64 received() const { return m_received.load(std::memory_order_relaxed); }

signals:
    void waiting();               // connecting, or connected and waiting for the header
    void started(quint64 length); // the header arrived
    void ended(ReceiveThread::Report report);

protected:
    void run() override;

private:
    struct Engine;
    Request m_request;
    std::unique_ptr<Engine> m_engine;
    std::atomic<quint64> m_received{0};
};

Q_DECLARE_METATYPE(ReceiveThread::Report)
