// A folder that refuses to name files, as one whose permissions changed while
// a file arrived, or a file system remounted read-only, does: the table of
// system calls' rename without replacing (os/seam.h), in this process, fails
// with the error given while a RefusedRenames lives.
#pragma once

#include "seam_restorer.h"

#include <atomic>
#include <memory>

namespace testsupport {

class RefusedRenames {
public:
    explicit RefusedRenames(int error);
    ~RefusedRenames() = default; // puts the table back
    RefusedRenames(const RefusedRenames&) = delete;
    RefusedRenames& operator=(const RefusedRenames&) = delete;

    // How many renames it refused.
    int refused() const { return *m_refused; }

private:
    std::shared_ptr<std::atomic<int>> m_refused = std::make_shared<std::atomic<int>>(0);
    SeamRestorer m_restorer;
};

} // namespace testsupport
