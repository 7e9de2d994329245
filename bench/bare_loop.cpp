// bench-bare-loop [--idle-thread] FILE: the floor of this design. Serves FILE
// once as a file stream with nothing but read(4096) and send(4096) in a loop: no
// framework, no event processing, the same 4096-byte reads the editions must make.
//
// --idle-thread starts a second thread that only sleeps, as every Qt program on
// X11 has one (its event reader): in a process of more than one thread each
// read and send costs a little more (the kernel counts references on the shared
// descriptor table, the C library guards each call for thread cancellation).
#include "bench/sockets.h"

#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

int main(int argc, char** argv)
{
    const char* program = "bench-bare-loop";
    const bool idleThread = argc == 3 && std::strcmp(argv[1], "--idle-thread") == 0;
    if (argc != 2 && !idleThread) {
        std::fprintf(stderr, "usage: %s [--idle-thread] FILE\n", program);
        return 2;
    }
    const char* path = argv[argc - 1];
    if (idleThread)
        std::thread([] {
            for (;;)
                ::pause();
        }).detach();
    os::Fd connection = bench::acceptOne(program);
    int file = ::open(path, O_RDONLY | O_CLOEXEC);
    struct stat status{};
    if (file < 0 || ::fstat(file, &status) < 0)
        bench::fail(program, path);

    auto header = filestream::encodeLength(std::uint32_t(status.st_size));
    bench::orFail(program, bench::sendAll(connection.get(), header.data(), header.size()));

    auto piece = std::make_unique<unsigned char[]>(filestream::PieceSize);
    for (;;) {
        ssize_t got = ::read(file, piece.get(), filestream::PieceSize);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            bench::fail(program, "read");
        if (got == 0)
            break;
        bench::orFail(program, bench::sendAll(connection.get(), piece.get(), std::size_t(got)));
    }
    ::close(file);
    return 0;
}
