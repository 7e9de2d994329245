// Running out of memory on demand, which the system won't do: the program that
// links this replaces the global operator new[] (the language's own place for
// it), and an armed size makes the next array of exactly that size fail with
// std::bad_alloc, as new does when memory is out. Every other allocation, and
// every one while nothing is armed, is the ordinary one.
#pragma once

#include <cstddef>

namespace testsupport {

// The next new[] of exactly size bytes fails; only one size is armed at a time.
void failNextArrayOf(std::size_t size);
// Nothing fails any more (for a test's tear-down).
void disarmAllocationFailure();

} // namespace testsupport
