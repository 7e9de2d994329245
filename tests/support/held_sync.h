// A file's sync held until the test lets it go, so that a cancel can land while
// the receiver makes the file durable (on a slow disk that takes seconds): the
// table of system calls' sync (os/seam.h), in this process.
#pragma once

#include "seam_restorer.h"

#include <atomic>
#include <memory>

namespace testsupport {

// For as long as it lives, the sync of a regular file waits until release()
// (at most ten seconds, so that a test that forgets still ends).
class HeldSyncs {
public:
    HeldSyncs();
    ~HeldSyncs(); // releases, and puts the table back
    HeldSyncs(const HeldSyncs&) = delete;
    HeldSyncs& operator=(const HeldSyncs&) = delete;

    // Whether a sync has come and is waiting (or waited).
    bool held() const;
    void release();

private:
    struct State {
        std::atomic<bool> held{false};
        std::atomic<bool> released{false};
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
    SeamRestorer m_restorer;
};

} // namespace testsupport
