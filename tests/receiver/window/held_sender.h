// A sender on loopback that stops in the middle of a file: it announces a
// length, sends part of it, and then holds the connection open, sending nothing
// more, until the test lets it go or the receiver closes. A receiver can be
// caught mid-transfer with it for as long as a test needs.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

class HeldSender {
public:
    // Listens on 127.0.0.1 at a free port and serves the first receiver that
    // connects (within 30 seconds); holds the connection for at most a minute.
    HeldSender(std::uint64_t announced, std::size_t sent);
    ~HeldSender(); // lets go and waits
    HeldSender(const HeldSender&) = delete;
    HeldSender& operator=(const HeldSender&) = delete;

    std::uint16_t port() const { return m_port; }
    // The header and the part went out.
    bool sentPart() const { return m_sentPart.load(); }
    // The receiver closed its end (seen as its close or a reset).
    bool receiverClosed() const { return m_receiverClosed.load(); }

private:
    void serve(std::uint64_t announced, std::size_t sent);

    int m_listening = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_sentPart{false};
    std::atomic<bool> m_receiverClosed{false};
    std::atomic<bool> m_release{false};
    std::thread m_thread;
};
