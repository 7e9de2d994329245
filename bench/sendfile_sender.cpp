// bench-sendfile FILE: serves FILE once as a file stream with sendfile(2), the
// kernel copying straight from the page cache: the most this loopback can carry.
#include "bench/sockets.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>

int main(int argc, char** argv)
{
    const char* program = "bench-sendfile";
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", program);
        return 2;
    }
    os::Fd connection = bench::acceptOne(program);
    int file = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat status{};
    if (file < 0 || ::fstat(file, &status) < 0)
        bench::fail(program, argv[1]);

    auto header = filestream::encodeLength(std::uint32_t(status.st_size));
    bench::orFail(program, bench::sendAll(connection.get(), header.data(), header.size()));

    off_t left = status.st_size;
    while (left > 0) {
        ssize_t sent = ::sendfile(connection.get(), file, nullptr, std::size_t(left));
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            bench::fail(program, "sendfile");
        left -= sent;
    }
    ::close(file);
    return 0;
}
