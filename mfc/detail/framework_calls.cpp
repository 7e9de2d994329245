/*
 * Keeps one process-wide table of start-up calls, built from the real ones on first use and handed
 * out by reference, so a replacement stays in force.
 */
#include "mfc/detail/framework_calls.h"

namespace mfc::detail {

FrameworkCalls realFrameworkCalls()
{
    FrameworkCalls calls;
    calls.startSockets = [] { return true; };
    return calls;
}

FrameworkCalls& frameworkCalls()
{
    static FrameworkCalls calls = realFrameworkCalls();
    return calls;
}

} // namespace mfc::detail
