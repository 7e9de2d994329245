/*
 * Draws the progress of a receive as one line on standard error, rewritten in place by each draw.
 * started() sets the length and the start time that advanced() and finished() work from, so it has
 * to come first. draw() notes when it wrote and that a line stands open: advanced() uses the time
 * to skip redraws, and finished() and interrupted() close the line.
 */
#include "progress.h"

#include "translation.h"

#include <cstdio>

namespace receiver {
namespace {

constexpr auto RedrawInterval = std::chrono::milliseconds(100);

// Through the catalogue like the words around them, so that a language says
// its own units; the figures keep the C form (LC_NUMERIC stays "C").
std::string humanDuration(double seconds)
{
    if (seconds < 10)
        return format(_("%.1f s"), seconds);
    // Rounded before it is split, so that the seconds never read 60: 59.6 becomes 60 and shows as
    // "1:00".
    long long total = (long long)(seconds + 0.5);
    if (total >= 3600)
        // TRANSLATORS: hours:minutes:seconds.
        return format(_("%lld:%02lld:%02lld"), total / 3600, total / 60 % 60, total % 60);
    // TRANSLATORS: minutes:seconds.
    return format(_("%lld:%02lld"), total / 60, total % 60);
}

} // namespace

std::string humanBytes(double bytes)
{
    int unit = 0;
    // Stops at the fourth division, so larger counts stay in TiB. 3565158 is divided twice and
    // gives "3.4 MiB".
    while (bytes >= 1024 && unit < 4) {
        bytes /= 1024;
        ++unit;
    }
    switch (unit) {
    case 0: return format(_("%.0f B"), bytes);
    case 1: return format(_("%.1f KiB"), bytes);
    case 2: return format(_("%.1f MiB"), bytes);
    case 3: return format(_("%.1f GiB"), bytes);
    default: return format(_("%.1f TiB"), bytes);
    }
}

Progress::Progress(bool shown) : m_shown(shown) {}

void Progress::draw(const std::string& text)
{
    // Back to the line's start and clear it: the new text may be shorter.
    std::fprintf(stderr, "\r%s\033[K", text.c_str());
    std::fflush(stderr);
    m_lineOpen = true;
    m_lastDraw = Clock::now();
}

void Progress::waitingToConnect(const std::string& host, std::uint16_t port)
{
    if (m_shown)
        draw(format(_("waiting for a sender on %s port %u (Ctrl-C stops)"), host.c_str(), unsigned(port)));
}

void Progress::waitingForSender()
{
    if (m_shown)
        draw(_("connected, waiting for the sender"));
}

void Progress::started(std::uint64_t length)
{
    m_length = length;
    m_start = Clock::now();
    if (m_shown)
        advanced(0);
}

void Progress::advanced(std::uint64_t received)
{
    if (!m_shown)
        return;
    auto now = Clock::now();
    // The first and the last report pass whatever the time, so the line appears at once and ends
    // on 100%.
    if (received != 0 && received != m_length && now - m_lastDraw < RedrawInterval)
        return;
    double seconds = std::chrono::duration<double>(now - m_start).count();
    // An empty file counts as complete; dividing by its length would give no number.
    double percent = m_length ? 100.0 * double(received) / double(m_length) : 100.0;
    // A rate needs some time behind it, and at least one byte, since the time left is divided by
    // it. 50 of 100 MiB after 5 s gives 10 MiB/s and "5.0 s" left.
    if (seconds > 0.2 && received > 0) {
        double rate = double(received) / seconds;
        draw(format(_("%s of %s  %3.0f%%  %s/s  %s left"), humanBytes(double(received)).c_str(),
                    humanBytes(double(m_length)).c_str(), percent, humanBytes(rate).c_str(),
                    humanDuration(double(m_length - received) / rate).c_str()));
    } else {
        draw(format(_("%s of %s  %3.0f%%"), humanBytes(double(received)).c_str(), humanBytes(double(m_length)).c_str(),
                    percent));
    }
}

void Progress::finished(std::uint64_t received)
{
    if (!m_shown)
        return;
    double seconds = std::chrono::duration<double>(Clock::now() - m_start).count();
    std::string text = format(_n("received %s (%llu byte) in %s", "received %s (%llu bytes) in %s", received),
                              humanBytes(double(received)).c_str(), static_cast<unsigned long long>(received),
                              humanDuration(seconds).c_str());
    if (seconds > 0)
        text += format(_(", %s/s"), humanBytes(double(received) / seconds).c_str());
    draw(text);
    std::fputc('\n', stderr);
    m_lineOpen = false;
}

void Progress::interrupted()
{
    // Only draw() opens a line, so a hidden progress, or one already ended, writes nothing here.
    if (m_lineOpen)
        std::fputc('\n', stderr);
    m_lineOpen = false;
}

} // namespace receiver
