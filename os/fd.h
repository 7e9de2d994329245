// Owns one file descriptor and closes it when it goes out of scope.
#pragma once

#include "os/error.h"

namespace os {

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : m_fd(other.release()) {}
    Fd& operator=(Fd&& other) noexcept;
    ~Fd() { reset(); }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    explicit operator bool() const { return valid(); }

    int release();
    // Closes the descriptor held now (keeping errno as it was) and takes fd.
    void reset(int fd = -1);

private:
    int m_fd = -1;
};

struct Pipe {
    Fd read;
    Fd write;
};

// A pipe, both ends close-on-exec and non-blocking ("pipe2"): what a signal
// handler or another thread writes a byte into to wake a poll.
Result<Pipe> openPipe();

} // namespace os
