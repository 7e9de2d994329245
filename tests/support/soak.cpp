/*
 * Fixes the allocator's settings before reading the run's size and seed from the environment, then
 * announces and records the seed so that a failing run can be repeated.
 */
#include "soak.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <random>
#include <string>

namespace testsupport {

namespace {

std::uint64_t fromEnvironment(const char* name, std::uint64_t otherwise)
{
    const char* text = std::getenv(name);
    // An empty variable counts as unset; text that doesn't start with a number gives 0, not the
    // default.
    return text && *text ? std::strtoull(text, nullptr, 10) : otherwise;
}

} // namespace

SoakRun startSoak()
{
    ::mallopt(M_MMAP_THRESHOLD, 64 * 1024);
    ::mallopt(M_ARENA_MAX, 1);
    const SoakRun run{fromEnvironment("FILEHAND_SOAK_TRANSFERS", 1000),
                      fromEnvironment("FILEHAND_SOAK_SEED", std::random_device()())};
    std::printf("soak: %llu transfers, seed %llu (FILEHAND_SOAK_SEED=%llu repeats this run)\n",
                static_cast<unsigned long long>(run.transfers), static_cast<unsigned long long>(run.seed),
                static_cast<unsigned long long>(run.seed));
    // Flushed now so that the seed is already out if the run later crashes.
    std::fflush(stdout);
    ::testing::Test::RecordProperty("seed", std::to_string(run.seed));
    return run;
}

} // namespace testsupport
