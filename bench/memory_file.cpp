// bench-memory-file [--sendfile] FILE: the least the form edition's design can
// cost, its limit. Takes a receiver, copies FILE whole into a memory file
// within the kernel (sendfile(2), the fastest load measured: one pass over
// fresh memory, no page zeroed first, none touched through a mapping of the
// process), then sends it as a file stream in 4096-byte pieces, each sent
// straight from a 64 KiB window read from the memory file: one read for
// sixteen pieces and no copy in user space. The form edition does the same
// and more: it copies each piece out of its window and maps the copy as it
// goes, so that its resident size shows it.
//
// With --sendfile the memory file is sent by sendfile(2) instead, straight from
// its pages: over a link, the link sets the stream's pace, and what the design
// adds to the link's own cost is the load before the first byte.
//
// A second thread that only sleeps runs throughout, as every Qt program on X11
// has one (its event reader): in a process of more than one thread each read
// and send costs a little more (see bench-bare-loop --idle-thread).
#include "bench/sockets.h"
#include "os/file.h"
#include "os/memory.h"

#include <algorithm>
#include <sys/sendfile.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* Program = "bench-memory-file";
constexpr std::size_t Window = 64 << 10;

void sendByPieces(int connection, int memory, std::uint64_t size)
{
    std::vector<unsigned char> window(Window);
    for (std::uint64_t start = 0; start < size;) {
        const std::size_t got = bench::orFail(Program, os::readFileAt(memory, window.data(), window.size(), start));
        if (got == 0) {
            std::fprintf(stderr, "%s: the memory file ended early\n", Program);
            std::exit(1);
        }
        for (std::size_t done = 0; done < got; done += filestream::PieceSize)
            bench::orFail(Program, bench::sendAll(connection, window.data() + done,
                                                  std::min<std::size_t>(filestream::PieceSize, got - done)));
        start += got;
    }
}

void sendByKernel(int connection, int memory, std::uint64_t size)
{
    off_t at = 0;
    while (std::uint64_t(at) < size) {
        ssize_t sent = ::sendfile(connection, memory, &at, std::size_t(size - std::uint64_t(at)));
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            bench::fail(Program, "sendfile");
    }
}

} // namespace

int main(int argc, char** argv)
{
    const bool byKernel = argc == 3 && std::strcmp(argv[1], "--sendfile") == 0;
    if (argc != 2 && !byKernel) {
        std::fprintf(stderr, "usage: %s [--sendfile] FILE\n", Program);
        return 2;
    }
    const char* path = argv[argc - 1];
    std::thread([] {
        for (;;)
            ::pause();
    }).detach();
    os::Fd connection = bench::acceptOne(Program);
    os::OpenedFile file = bench::orFail(Program, os::openRegularFile(path));
    if (file.kind != os::FileKind::Regular) {
        std::fprintf(stderr, "%s: %s: not a regular file\n", Program, path);
        return 1;
    }
    const std::uint64_t size = file.size;

    os::Fd memory = bench::orFail(Program, os::createMemoryFile("copy"));
    for (std::uint64_t done = 0; done < size;) {
        const std::size_t got =
            bench::orFail(Program, os::copyFileToFile(memory.get(), file.fd.get(),
                                                      std::size_t(std::min<std::uint64_t>(size - done, 1u << 30))));
        if (got == 0) {
            std::fprintf(stderr, "%s: %s ended early\n", Program, path);
            return 1;
        }
        done += got;
    }

    auto header = filestream::encodeLength(std::uint32_t(size));
    bench::orFail(Program, bench::sendAll(connection.get(), header.data(), header.size()));
    if (byKernel)
        sendByKernel(connection.get(), memory.get(), size);
    else
        sendByPieces(connection.get(), memory.get(), size);
    return 0;
}
