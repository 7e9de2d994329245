// A file's sync held until the test lets it go, so that a cancel can land while
// the receiver makes the file durable (on a slow disk that takes seconds). A
// test program that links this has its own fsync resolve to the one here,
// which waits while a HeldSyncs lives and then calls the C library's.
#pragma once

namespace testsupport {

// For as long as it lives, the sync of a regular file waits until release()
// (at most ten seconds, so that a test that forgets still ends).
class HeldSyncs {
public:
    HeldSyncs();
    ~HeldSyncs(); // releases, and syncs go straight through again
    HeldSyncs(const HeldSyncs&) = delete;
    HeldSyncs& operator=(const HeldSyncs&) = delete;

    // Whether a sync has come and is waiting (or waited).
    bool held() const;
    void release();
};

} // namespace testsupport
