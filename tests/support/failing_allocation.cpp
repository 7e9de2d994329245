/*
 * Keeps the armed size in an atomic that the replaced operator new[] consults; delete[] must pair
 * its malloc with free.
 */
#include "failing_allocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// 0: nothing armed.
std::atomic<std::size_t> armedSize{0};
} // namespace

namespace testsupport {

void failNextArrayOf(std::size_t size)
{
    armedSize = size;
}

void disarmAllocationFailure()
{
    armedSize = 0;
}

} // namespace testsupport

void* operator new[](std::size_t size)
{
    // A match swaps the armed size for 0 in one step, so only one call fails; a mismatch
    // overwrites this copy, not size.
    std::size_t armed = size;
    if (size != 0 && armedSize.compare_exchange_strong(armed, 0))
        throw std::bad_alloc();
    if (void* memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}

void operator delete[](void* memory) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}
