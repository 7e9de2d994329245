// One receive on a thread of its own: the engine runs there, and what it
// reports comes to the window as queued signals. The window may cancel it at
// any moment; destroying it cancels it and waits for its end.
#pragma once

#include "receiver/engine.h"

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
        bool wait = true;              // keep trying while the sender refuses (isn't listening yet)
        qint64 silenceMs = 60000;      // a sender silent this long has failed
        qint64 unansweredMs = 5000;    // a host that hasn't answered this long is said not to
        qint64 connectLimitMs = 30000; // and one that hasn't this long has failed
        QString expectedSha256 = {};   // lowercase hex; empty: anything is kept
    };

    // The receive stops when 'cancellation' is cancelled; the thread owns it.
    // It hashes with 'hasher', which must outlive it.
    ReceiveThread(Request request, std::unique_ptr<receiver::Cancellation> cancellation, receiver::Hasher& hasher,
                  QObject* parent = nullptr);
    ~ReceiveThread() override;

    // From any thread; the engine stops at its next look (within a second).
    void cancel();
    // Bytes received so far, for a window that redraws at its own pace.
    quint64 received() const { return m_received.load(std::memory_order_relaxed); }
    // How long since the last bytes arrived (or since the header did), in ms.
    qint64 silentFor() const;

signals:
    void waiting();               // connecting, or connected and waiting for the header
    void unanswered();            // the host has not answered for Request::unansweredMs
    void answered();              // it has since, with a refusal: a sender not listening yet
    void started(quint64 length); // the header arrived
    // How the receive ended, as the engine found it: the window words it.
    void ended(receiver::Outcome outcome);

protected:
    void run() override;

private:
    struct Engine;
    Request m_request;
    std::unique_ptr<Engine> m_engine;
    receiver::Hasher& m_hasher;
    std::atomic<quint64> m_received{0};
    std::atomic<qint64> m_lastDataMs{0}; // on the monotonic clock
};

Q_DECLARE_METATYPE(receiver::Outcome)
