// bench-copy-pages: loads a whole file into memory the way the form edition
// loads its copy, or did, under a storage and page policy given on the command
// line, and times it; with --serve it first takes a receiver on the editions' port
// and then sends the copy as the form edition does (4-byte header, then pieces
// of 4096 bytes copied out of the copy and sent). It compares page policies on
// one machine without building the edition twice (see bench/page_policy.sh).
//
//   bench-copy-pages [--pages ordinary|huge|memfd] [--no-populate] [--read-window] [--serve] FILE
//
// ordinary: an anonymous mapping as the system gives it, no advice (4 KiB
// pages where transparent huge pages are "madvise" or "never"), filled by
// read(). huge: the same, aligned to 2 MiB and advised MADV_HUGEPAGE. Unless
// --no-populate, the range is faulted in at once with MADV_POPULATE_WRITE
// before it is read into. memfd: a memory file (memfd_create) filled from the
// file by sendfile(2), then mapped read-only and shared; unless --no-populate,
// mapped with MAP_POPULATE. With --read-window, a memory file's pieces are
// read from it through a 64 KiB window, its mapping filled ahead (the form
// layer's reading); otherwise they are copied out of the mapping.
//
// Prints one line: "LOAD_SECONDS POPULATE_SECONDS ANON_HUGE_PAGES_KIB
// LOAD_CPU_SECONDS SEND_CPU_SECONDS", the load timed from the mapping to the
// last byte read, the share of it spent populating, the process's AnonHugePages
// once the copy is loaded, and the CPU time the load and the sending took: on a
// busy machine the wall time also counts the waits for a core, the CPU time
// only the work (the host's page faults included, which run on the same core).
#include "bench/sockets.h"

#include <chrono>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t HugePage = std::size_t(2) << 20;

long anonHugePagesKib()
{
    std::FILE* summary = std::fopen("/proc/self/smaps_rollup", "r");
    if (!summary)
        return -1;
    long kib = -1;
    char line[256];
    while (std::fgets(line, sizeof line, summary))
        if (std::strncmp(line, "AnonHugePages:", 14) == 0)
            kib = std::strtol(line + 14, nullptr, 10);
    std::fclose(summary);
    return kib;
}

double cpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double secondsSince(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

constexpr const char* Program = "bench-copy-pages";

// Today's earlier copy: anonymous memory, filled by read().
const unsigned char* anonymousCopy(int file, std::size_t size, bool huge, bool populate, double& populating)
{
    std::size_t mapped = size;
    if (huge)
        mapped = (size + HugePage - 1) / HugePage * HugePage + HugePage;
    void* area = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED)
        bench::fail(Program, "mmap");
    auto* copy = static_cast<unsigned char*>(area);
    std::size_t kept = size;
    if (huge) {
        auto start = reinterpret_cast<std::uintptr_t>(area);
        copy = reinterpret_cast<unsigned char*>((start + HugePage - 1) / HugePage * HugePage);
        kept = mapped - HugePage;
        ::madvise(copy, kept, MADV_HUGEPAGE);
    }
    if (populate) {
        const auto from = Clock::now();
        if (::madvise(copy, kept, MADV_POPULATE_WRITE) != 0)
            bench::fail(Program, "MADV_POPULATE_WRITE");
        populating = secondsSince(from);
    }
    for (std::size_t done = 0; done < size;) {
        ssize_t got = ::read(file, copy + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            bench::fail(Program, "read");
        done += std::size_t(got);
    }
    return copy;
}

// The form layer's copy: a memory file filled within the kernel, mapped read-only.
// Its descriptor stays open in memory, for --read-window.
const unsigned char* memoryFileCopy(int file, std::size_t size, bool populate, double& populating, int& memory)
{
    memory = ::memfd_create("copy", MFD_CLOEXEC);
    if (memory < 0)
        bench::fail(Program, "memfd_create");
    for (std::size_t done = 0; done < size;) {
        ssize_t got = ::sendfile(memory, file, nullptr, std::min<std::size_t>(size - done, 1u << 30));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            bench::fail(Program, "sendfile");
        done += std::size_t(got);
    }
    const auto from = Clock::now();
    void* area = ::mmap(nullptr, size, PROT_READ, MAP_SHARED | (populate ? MAP_POPULATE : 0), memory, 0);
    if (area == MAP_FAILED)
        bench::fail(Program, "mmap");
    if (populate)
        populating = secondsSince(from);
    return static_cast<const unsigned char*>(area);
}

// The form layer's reading: the pieces from the memory file through a window of
// 64 KiB read with pread(2), the mapping populated 2 MiB at a time ahead of it
// (MADV_POPULATE_READ), so that the process's memory shows the copy.
bool sendThroughWindow(int connection, int memory, const unsigned char* copy, std::size_t size, unsigned char* piece)
{
    constexpr std::size_t Window = 64 << 10, Step = 2 << 20;
    std::vector<unsigned char> window(Window);
    std::size_t mappedTo = 0;
    for (std::size_t start = 0; start < size; start += Window) {
        const std::size_t end = std::min(size, start + Window);
        for (; mappedTo < end; mappedTo += Step)
            if (::madvise(const_cast<unsigned char*>(copy) + mappedTo, std::min(Step, size - mappedTo),
                          MADV_POPULATE_READ) != 0)
                bench::fail(Program, "MADV_POPULATE_READ");
        if (::pread(memory, window.data(), end - start, off_t(start)) != ssize_t(end - start))
            bench::fail(Program, "pread");
        for (std::size_t done = start; done < end;) {
            std::size_t count = std::min(end - done, filestream::PieceSize);
            std::memcpy(piece, window.data() + (done - start), count);
            if (!bench::sendAll(connection, piece, count).ok())
                return false;
            done += count;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const char* program = Program;
    bool huge = false, memfd = false, populate = true, serve = false, readWindow = false;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--pages" && i + 1 < argc) {
            std::string pages = argv[++i];
            if (pages != "ordinary" && pages != "huge" && pages != "memfd")
                path = nullptr, i = argc;
            huge = pages == "huge";
            memfd = pages == "memfd";
        } else if (arg == "--no-populate")
            populate = false;
        else if (arg == "--serve")
            serve = true;
        else if (arg == "--read-window")
            readWindow = true;
        else if (!path && arg[0] != '-')
            path = argv[i];
        else
            path = nullptr, i = argc;
    }
    if (!path) {
        std::fprintf(stderr, "usage: %s [--pages ordinary|huge|memfd] [--no-populate] [--read-window] [--serve] FILE\n",
                     program);
        return 2;
    }

    os::Fd connection;
    if (serve)
        connection = bench::acceptOne(program);
    int file = ::open(path, O_RDONLY | O_CLOEXEC);
    struct stat status{};
    if (file < 0 || ::fstat(file, &status) < 0)
        bench::fail(program, path);
    const std::size_t size = std::size_t(status.st_size);

    const auto started = Clock::now();
    const double cpuStarted = cpuSeconds();
    const unsigned char* copy = nullptr;
    double populating = 0;
    int memory = -1;
    if (memfd)
        copy = memoryFileCopy(file, size, populate, populating, memory);
    else
        copy = anonymousCopy(file, size, huge, populate, populating);
    const double loading = secondsSince(started);
    const double loadingCpu = cpuSeconds() - cpuStarted;
    const long hugeKib = anonHugePagesKib();
    ::close(file);

    const double cpuSending = cpuSeconds();
    if (serve) {
        auto header = filestream::encodeLength(std::uint32_t(size));
        auto piece = std::make_unique<unsigned char[]>(filestream::PieceSize);
        bool sent = bench::sendAll(connection.get(), header.data(), header.size()).ok();
        if (sent && memfd && readWindow)
            sent = sendThroughWindow(connection.get(), memory, copy, size, piece.get());
        else
            for (std::size_t done = 0; sent && done < size;) {
                std::size_t count = std::min(size - done, filestream::PieceSize);
                std::memcpy(piece.get(), copy + done, count);
                sent = bench::sendAll(connection.get(), piece.get(), count).ok();
                done += count;
            }
        if (!sent)
            bench::fail(program, "send");
        connection.reset();
    }
    std::printf("%.6f %.6f %ld %.6f %.6f\n", loading, populating, hugeKib, loadingCpu, cpuSeconds() - cpuSending);
    return 0;
}
