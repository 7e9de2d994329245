// The sender's address as it is typed, read once for every front.
#include "receiver/engine.h"

#include <string>

namespace receiver {
namespace {

std::string trimmed(const std::string& text)
{
    const char* const spaces = " \t\r\n";
    const std::size_t first = text.find_first_not_of(spaces);
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(spaces) - first + 1);
}

} // namespace

SenderText parseSender(const std::string& text)
{
    SenderText sender;
    sender.host = trimmed(text);
    if (sender.host.empty())
        return sender;
    // "[ADDR]:PORT" and bare IPv6 stay whole: what they name is no IPv4 host.
    const std::size_t colon = sender.host.find(':');
    if (colon == std::string::npos || sender.host[0] == '[' || sender.host.find(':', colon + 1) != std::string::npos)
        return sender;
    sender.portText = trimmed(sender.host.substr(colon + 1));
    sender.host = trimmed(sender.host.substr(0, colon));
    const std::string& digits = sender.portText;
    unsigned long value = 0;
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos ||
        (value = std::stoul(digits)) < 1 || value > 65535) {
        sender.kind = SenderText::Kind::BadPort;
        return sender;
    }
    sender.port = std::uint16_t(value);
    return sender;
}

} // namespace receiver
