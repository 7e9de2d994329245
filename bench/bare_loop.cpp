// bench-bare-loop FILE: the floor of this design. Serves FILE once as a file
// stream with nothing but read(4096) and send(4096) in a loop: no framework, no
// event processing, the same 4096-byte reads the editions must make.
#include "bench/serve_once.h"

#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

int main(int argc, char** argv)
{
    const char* program = "bench-bare-loop";
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", program);
        return 2;
    }
    int connection = bench::acceptOne(program);
    int file = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat status{};
    if (file < 0 || ::fstat(file, &status) < 0)
        bench::fail(program, argv[1]);

    auto header = filestream::encodeLength(std::uint32_t(status.st_size));
    if (!bench::sendAll(connection, header.data(), header.size()))
        bench::fail(program, "send");

    auto piece = std::make_unique<unsigned char[]>(filestream::PieceSize);
    for (;;) {
        ssize_t got = ::read(file, piece.get(), filestream::PieceSize);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            bench::fail(program, "read");
        if (got == 0)
            break;
        if (!bench::sendAll(connection, piece.get(), std::size_t(got)))
            bench::fail(program, "send");
    }
    ::close(file);
    ::close(connection);
    return 0;
}
