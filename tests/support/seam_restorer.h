// Puts the table of system calls back as it was, whatever a test replaced in
// it, when the test's scope ends (an ASSERT that returns early included).
#pragma once

#include "os/seam.h"

namespace testsupport {

class SeamRestorer {
public:
    SeamRestorer() : m_saved(os::systemCalls()) {}
    ~SeamRestorer() { os::systemCalls() = m_saved; }
    SeamRestorer(const SeamRestorer&) = delete;
    SeamRestorer& operator=(const SeamRestorer&) = delete;

private:
    os::SystemCalls m_saved;
};

} // namespace testsupport
