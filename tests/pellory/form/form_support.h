// What the form edition's tests share: the event loop run until something
// happened (always bounded), a look at which ports are listening, connections
// read to their end, and other programs run with their output captured.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace formsupport {

using namespace std::chrono_literals;

// Dispatches events until done() holds; false when bound ran out first.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = 20s);

// True when some socket of this network namespace listens on the IPv4 port.
// Looks at the system's socket table: it never connects.
bool listeningOn(std::uint16_t port);

// Bytes waiting on a connected socket, without taking them: -1 when none has
// arrived and the connection is still open, 0 when it has ended.
long peekAvailable(int fd);

// Reads a connected socket to its end (each wait bounded); the bytes read.
std::vector<std::uint8_t> readToEnd(int fd, std::chrono::milliseconds bound = 20s);

// A receiver for streams too big to keep: connects to the port (retrying while
// refused), keeps the header, counts the rest.
struct Counted {
    std::vector<std::uint8_t> header; // the first 4 bytes, or fewer
    std::uint64_t count = 0;          // every byte read, header included
    bool closedBySender = false;
};
Counted countStream(std::uint16_t port, std::chrono::milliseconds readWithin);

// Another program, started with the environment changed by 'environment' (a
// name mapped to nullopt is removed), its standard output and error captured.
class Program {
public:
    using Environment = std::map<std::string, std::optional<std::string>>;
    explicit Program(const std::vector<std::string>& argv, const Environment& environment = {});
    ~Program(); // kills it when it still runs
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return m_pid; }
    // Waits for its end (collecting its output); its exit code, or nullopt when
    // it did not end within bound or ended by a signal.
    std::optional<int> wait(std::chrono::milliseconds bound = 20s);
    const std::string& out() const { return m_out; }
    const std::string& err() const { return m_err; }

private:
    pid_t m_pid = -1;
    int m_outFd = -1, m_errFd = -1;
    std::string m_out, m_err;
    std::optional<int> m_exit;
};

// Runs a program to its end within bound; nullopt when it didn't end.
std::optional<int> run(const std::vector<std::string>& argv, std::string* out = nullptr,
                       std::chrono::milliseconds bound = 30s);

} // namespace formsupport
