// The framework's own start-up steps that a test may make fail, in one
// replaceable table of the kind os::systemCalls() is: the framework starts its
// sockets, which Linux has nothing to do for. No system call stands behind the
// step, so it has no place among os/'s calls; only a test's replacement can
// make that start fail (docs/architecture.md, "The test seam").
#pragma once

#include <functional>

namespace mfc::detail {

struct FrameworkCalls {
    // Windows Sockets' start: always succeeds here.
    std::function<bool()> startSockets;
};

// The table AfxSocketInit goes through.
FrameworkCalls& frameworkCalls();
// The real steps, to restore the table.
FrameworkCalls realFrameworkCalls();

} // namespace mfc::detail
