/*
 * Wraps the sync entry of the system call table, so that a regular file's sync polls a shared flag
 * every 10 ms before the real sync runs.
 */
#include "held_sync.h"

#include <chrono>
#include <sys/stat.h>
#include <thread>

namespace testsupport {

HeldSyncs::HeldSyncs()
{
    auto real = os::systemCalls().sync;
    // The lambda shares ownership of the state, so a sync still waiting can read it after this
    // object is gone.
    os::systemCalls().sync = [real, state = m_state](int fd) {
        struct stat status{};
        if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
            state->held = true;
            for (int i = 0; i < 1000 && !state->released; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return real(fd);
    };
}

HeldSyncs::~HeldSyncs()
{
    release();
}

bool HeldSyncs::held() const
{
    return m_state->held;
}

void HeldSyncs::release()
{
    m_state->released = true;
}

} // namespace testsupport
