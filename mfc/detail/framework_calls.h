// The framework's own start-up steps that a test may make fail, in one
// replaceable table, as os::systemCalls() holds the system's calls: the
// framework starts its sockets, which Linux has nothing to do for, so only a
// test's replacement can make that start fail.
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
