// A host whose packets go unanswered, as one that is off, or on no network
// that reaches it, while the system can still route to it: a network namespace
// of its own, held by a child process, whose one link is a veth pair with its
// far end down and a permanent neighbour entry for the host's address. Every
// packet to the host is dropped there without an answer, and nothing leaves
// the namespace. Needs root and the unshare and ip commands: when it can't be
// made, whyNot() says why, for the test to say it skipped.
#pragma once

#include "child_process.h"
#include "files.h"

#include <memory>
#include <string>

namespace testsupport {

class UnansweredHost {
public:
    // TEST-NET-1, which no host anywhere has.
    static constexpr const char* Address = "192.0.2.2";

    UnansweredHost();
    ~UnansweredHost();
    UnansweredHost(const UnansweredHost&) = delete;
    UnansweredHost& operator=(const UnansweredHost&) = delete;

    // Empty when the namespace is there.
    const std::string& whyNot() const { return m_whyNot; }

    // The host is there after all, and nothing listens on it: from now on
    // every connection to it is refused (its address is the namespace's own).
    // True when that could be done.
    bool startRefusing() const;

    // While it lives, the calling thread is in the namespace, and so are the
    // threads it starts meanwhile (they keep it after it goes).
    class Inside {
    public:
        explicit Inside(const UnansweredHost& host);
        ~Inside();
        Inside(const Inside&) = delete;
        Inside& operator=(const Inside&) = delete;

    private:
        int m_previous = -1;
    };

private:
    TempDir m_dir;
    std::unique_ptr<ChildProcess> m_holder;
    int m_namespace = -1;
    std::string m_whyNot;
};

} // namespace testsupport
