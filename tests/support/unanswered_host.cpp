/*
 * Builds a network namespace inside a child process and lets threads step into it. The constructor
 * waits for the child's ready file, then opens the namespace through the child's /proc entry; if a
 * step fails, it leaves the reason in m_whyNot. Inside needs that open descriptor, so check
 * whyNot() before making one.
 */
#include "unanswered_host.h"

#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <thread>
#include <unistd.h>

namespace testsupport {

UnansweredHost::UnansweredHost()
{
    if (::geteuid() != 0) {
        m_whyNot = "needs root, for a network namespace of its own";
        return;
    }
    // The script creates this file, its $1, last in a chain of &&, so its presence means every
    // earlier command succeeded.
    const std::string ready = (m_dir / "ready").string();
    // Made in the namespace, which lives as long as the shell that ends as sleep.
    const std::string script = "ip link set lo up && ip link add v0 type veth peer name v1 && "
                               "ip addr add 192.0.2.1/24 dev v0 && ip link set v0 up && "
                               "ip neigh add " +
                               std::string(Address) +
                               " lladdr 02:00:00:00:00:02 dev v0 nud permanent && : > \"$1\" && exec sleep 600";
    m_holder = std::make_unique<ChildProcess>(
        ChildProcess::Setup{.argv = {"unshare", "--net", "--", "sh", "-c", script, "sh", ready}});
    // At most 1000 sleeps of 10 ms, about 10 seconds in all.
    for (int i = 0; i < 1000 && ::access(ready.c_str(), F_OK) != 0; ++i) {
        if (::kill(m_holder->pid(), 0) != 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (::access(ready.c_str(), F_OK) != 0) {
        const ChildOutcome outcome = m_holder->finish(std::chrono::seconds(1));
        m_whyNot = "cannot make a network namespace with unshare and ip: " +
                   (outcome.err.empty() ? "exit " + std::to_string(outcome.exitCode) : outcome.err);
        m_holder.reset();
        return;
    }
    const std::string path = "/proc/" + std::to_string(m_holder->pid()) + "/ns/net";
    m_namespace = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_namespace < 0)
        m_whyNot = "cannot open " + path;
}

UnansweredHost::~UnansweredHost()
{
    if (m_namespace >= 0)
        ::close(m_namespace);
}

bool UnansweredHost::startRefusing() const
{
    // The child inherits the calling thread's namespace, so this must live until runChild()
    // returns.
    Inside inside(*this);
    return runChild({.argv = {"ip", "addr", "add", std::string(Address) + "/32", "dev", "lo"}}).exitCode == 0;
}

UnansweredHost::Inside::Inside(const UnansweredHost& host)
{
    // A namespace belongs to a thread, and /proc/self would show the main thread's, so thread-self
    // is what gives the caller's own to return to.
    m_previous = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    EXPECT_GE(m_previous, 0);
    EXPECT_EQ(::setns(host.m_namespace, CLONE_NEWNET), 0) << "cannot enter the namespace";
}

UnansweredHost::Inside::~Inside()
{
    if (m_previous >= 0) {
        EXPECT_EQ(::setns(m_previous, CLONE_NEWNET), 0) << "cannot leave the namespace";
        ::close(m_previous);
    }
}

} // namespace testsupport
