// The process's open-file limit, lowered for as long as a test needs it: the
// way to make an open or an accept run out of descriptors for real.
#pragma once

namespace testsupport {

// The sanitizers' runtime needs descriptors of its own to check memory; with
// none left it fails before the code under test, or reports faults that
// aren't there. A real shortage of descriptors is made only without them.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool RealDescriptorShortage = false;
#else
inline constexpr bool RealDescriptorShortage = true;
#endif

// Lowers the soft limit (never raises it) and puts the old one back when it
// goes out of scope, whatever the test does: an ASSERT that returns early
// included, so that later tests of the program never run short.
class OpenFileLimit {
public:
    explicit OpenFileLimit(long soft);
    ~OpenFileLimit();
    OpenFileLimit(const OpenFileLimit&) = delete;
    OpenFileLimit& operator=(const OpenFileLimit&) = delete;

    // The limit at which exactly 'spare' descriptors are still free (the lowest
    // free ones; 0: the next open fails with EMFILE).
    static long leavingFree(int spare);

    // False when the system refused to lower it.
    bool lowered() const { return m_lowered; }

private:
    long m_saved = 0;
    bool m_lowered = false;
};

} // namespace testsupport
