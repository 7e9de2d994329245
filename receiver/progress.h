// What the receiver shows on a terminal while it works: one line, redrawn in
// place at most ten times a second, ended by a final line. Silent when
// standard error is not a terminal or when asked to be quiet.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace receiver {

class Progress {
public:
    explicit Progress(bool shown);

    void waitingToConnect(const std::string& host, std::uint16_t port);
    void waitingForSender();
    void started(std::uint64_t length);
    void advanced(std::uint64_t received);
    void finished(std::uint64_t received);
    // Ends the line in progress, so that an error line starts on a line of its own.
    void interrupted();

private:
    using Clock = std::chrono::steady_clock;
    void draw(const std::string& text);

    bool m_shown;
    bool m_lineOpen = false;
    std::uint64_t m_length = 0;
    Clock::time_point m_start;
    Clock::time_point m_lastDraw;
};

// A byte count for people: "512 B", "3.4 MiB", "1.0 GiB".
std::string humanBytes(double bytes);

} // namespace receiver
