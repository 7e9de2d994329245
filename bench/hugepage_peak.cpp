// bench-hugepage-peak PID: how much of a process's anonymous memory the kernel
// backed with transparent huge pages while it ran. Reads AnonHugePages from
// /proc/PID/smaps_rollup every 50 ms until SIGTERM or SIGINT arrives, the
// process is gone, or 10 minutes have passed; then prints the largest value
// seen, in KiB, or -1 when the process could not be read even once.
//
// A program that loads a file into memory and sends it holds that memory only
// while it sends, so the largest value seen is what tells two machines apart.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// The AnonHugePages line of a process's memory summary, in KiB; -1 when the
// summary cannot be read (the process is gone, or the kernel has no such file).
long anonHugePagesKib(const std::string& path)
{
    std::FILE* summary = std::fopen(path.c_str(), "r");
    if (!summary)
        return -1;
    long kib = -1;
    char line[256];
    while (std::fgets(line, sizeof line, summary)) {
        if (std::strncmp(line, "AnonHugePages:", 14) == 0) {
            kib = std::strtol(line + 14, nullptr, 10);
            break;
        }
    }
    std::fclose(summary);
    return kib;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || std::atoi(argv[1]) <= 0) {
        std::fprintf(stderr, "usage: bench-hugepage-peak PID\n");
        return 2;
    }
    // The stop signal is waited for, never delivered: it ends the pause between
    // two samples, so the largest value is printed however early it comes.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    sigprocmask(SIG_BLOCK, &stop, nullptr);

    const std::string path = std::string("/proc/") + argv[1] + "/smaps_rollup";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    const timespec interval{0, 50'000'000};
    long peak = -1;
    while (std::chrono::steady_clock::now() < deadline) {
        long kib = anonHugePagesKib(path);
        if (kib < 0 && peak >= 0)
            break; // the process has ended
        if (kib > peak)
            peak = kib;
        int caught = sigtimedwait(&stop, nullptr, &interval);
        if (caught > 0)
            break;
        if (caught < 0 && errno != EAGAIN && errno != EINTR)
            break;
    }
    std::printf("%ld\n", peak);
    return 0;
}
