/*
 * Replaces an entry of the shared os::systemCalls() table with a lambda that fails once with EINTR
 * and otherwise forwards to the entry it captured. The flag is shared by lambda and caller, so a
 * test sees it change. Putting the old entry back is left to the caller.
 */
#include "interruptions.h"

#include "os/seam.h"

#include <cerrno>
#include <cstddef>

namespace testsupport {

InterruptedOnce interruptOneSendMidStream()
{
    auto interrupted = std::make_shared<bool>(false);
    auto sent = std::make_shared<std::size_t>(0);
    auto before = os::systemCalls().send;
    os::systemCalls().send = [interrupted, sent, before](int fd, const void* data, std::size_t size,
                                                         int flags) -> ssize_t {
        // The total is checked before forwarding: a send that takes it from 90,000 to 130,000 goes
        // through, and the next one fails.
        if (!*interrupted && *sent >= 100000) {
            *interrupted = true;
            errno = EINTR;
            return -1;
        }
        const ssize_t taken = before(fd, data, size, flags);
        if (taken > 0)
            *sent += std::size_t(taken);
        return taken;
    };
    return interrupted;
}

InterruptedOnce interruptOneAccept()
{
    auto interrupted = std::make_shared<bool>(false);
    auto before = os::systemCalls().accept;
    os::systemCalls().accept = [interrupted, before](int listeningFd, int flags) {
        if (!*interrupted) {
            *interrupted = true;
            errno = EINTR;
            return -1;
        }
        return before(listeningFd, flags);
    };
    return interrupted;
}

} // namespace testsupport
